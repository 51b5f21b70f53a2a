// The main window's conversion run: Start hands the checked rows to one conversion batch (the
// same the command line runs), and shows its progress, each file's outcome and the end of it;
// pause, resume and stop steer it.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>

#include "batch/conversion_batch.h"
#include "formats/global.h"
#include "formats/settings.h"
#include "media/synccall.h"
#include "ui/frm_main.h"
#include "ui/frm_progress.h"
#include "ui/services.h"

// Carries one conversion batch from the Start click to its end. btnStartClick builds the batch
// from the checked rows, connects its events, then stays in the progress dialog's event loop until
// the run is over. CCAVCProgress and CCAVCTerminate copy each report into the file list and the
// dialog, and finishBatch restores the buttons and shows the summary. The run hinges on
// batchEnded_: it is cleared before queueing, set by finishBatch and awaited before btnStartClick
// returns. While StopConversion is inside the batch's Stop, stopping_ makes finishBatch wait its
// turn.
int ProgressPercent(int64_t current, int64_t total) {
  // A source of unknown length has no percentage: the bar stays at its start.
  if (total <= 0 || current <= 0) return 0;
  // Multiplies before dividing, because dividing first would give 0 until the very end: 30000000
  // of 120000000 gives 3000000000 / 120000000 = 25. A position past the total is held at 100.
  return static_cast<int>(std::min<int64_t>(current * 100 / total, 100));
}

// Paths of 51 characters or more keep their first 44, then ".." and the extension: 60 characters
// ending in ".mp4" become 44 + 2 + 4 = 50. Lengths count QString's UTF-16 units, not bytes.
std::string ProgressFileText(const std::string &path) {
  const QString p = QString::fromStdString(path);
  if (p.size() < 51) return path;
  const qsizetype dot = p.lastIndexOf('.');
  const qsizetype slash = p.lastIndexOf('/');
  // A dot before the last slash belongs to a folder: "/a.b/movie" has its dot at 2 and its slash
  // at 4, so there is no extension to keep.
  const QString ext = dot > slash ? p.mid(dot) : QString();
  return (p.left(44) + ".." + ext).toStdString();
}

namespace {

// "priority": 0 idle, 1 normal, 2 lower, 3 lowest.
bool threadPriorityOf(int setting, TThreadPriority &priority) {
  static constexpr TThreadPriority byValue[] = {tpIdle, tpNormal, tpLower, tpLowest};
  // On false the output is left unset, so the caller may read it only after true.
  if (setting < 0 || setting > 3) return false;
  priority = byValue[setting];
  return true;
}

// The list tells a Short file from a fully finished one. Waiting leaves the switch together with
// NotStarted, so a file whose turn never came reads as not started.
TRowOutcome rowOutcomeOf(const TFileResult &result) {
  switch (result.Outcome) {
  case TFileOutcome::Finished:
    return result.Short ? TRowOutcome::Short : TRowOutcome::Finished;
  case TFileOutcome::Failed:
    return TRowOutcome::Failed;
  case TFileOutcome::Stopped:
    return TRowOutcome::Stopped;
  case TFileOutcome::NotStarted:
  case TFileOutcome::Waiting:
    break;
  }
  return TRowOutcome::NotStarted;
}

} // namespace

void TfrmMain::btnStartClick() {
  cmbVideoSizeExit();
  TThreadPriority priority;
  // A setting outside 0..3 leaves the priority ccavc_ already has; the batch takes its own from
  // there below.
  if (threadPriorityOf(TAppSettings().Priority(), priority)) ccavc_->ThreadPriority = priority;

  const std::vector<int> checked = files_.CheckedRows();
  if (checked.empty()) {
    message("Please select a file by clicking the check box!", "Warning", int(TMsgIcon::Warning));
    return;
  }
  // Only a real try tells: permissions, a read-only mount and root all answer it the same way.
  const QString folder = QString::fromStdString(TAppSettings().OutPutDir());
  // The temporary file lives only for this condition: QTemporaryFile deletes it again when the
  // unnamed object goes.
  if (QDir().mkpath(folder) && !QTemporaryFile(folder + "/.marlo-write-test-XXXXXX").open()) {
    message("Cannot write into the output folder " + folder + ". Choose another one with Brows.",
            "Warning", int(TMsgIcon::Warning));
    return;
  }

  StopPreview();
  files_.ResetRunState();
  // A null picture is skipped by the dialog's redraw, so the last run's final frame does not show
  // up in this one.
  ConversionPreview = QImage();
  // The old batch goes before the new one is built; assigning alone would have both alive for a
  // moment.
  batch_.reset();

  TBatchSettings settings;
  settings.FormatCode = std::atoi(CurrentFormatCode().c_str());
  settings.Priority = ccavc_->ThreadPriority;
  settings.Warn = [this](const std::string &text, const std::string &caption) {
    message(QString::fromStdString(text), QString::fromStdString(caption), int(TMsgIcon::Warning));
  };
  settings.Ask = [this](const std::string &text, const std::string &caption) {
    return UiServices().Message(this, QString::fromStdString(text), QString::fromStdString(caption),
                                TMsgIcon::Question, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  batch_ = std::make_unique<TConversionBatch>(settings);
  if (!batch_->LoadAVLib(LibraryFolder())) {
    message("The media libraries cannot be loaded: " + QString::fromStdString(batch_->LastErrMsg()),
            "Warning", int(TMsgIcon::Warning));
    // The error text is read before the batch is dropped. No button has changed yet, so returning
    // leaves the window ready for another Start.
    batch_.reset();
    return;
  }

  // Every event ends up on this thread; the handlers reach the window only while it lives.
  batch_->OnFileProgress = [this](const TFileProgressInfo &info) { CCAVCProgress(info); };
  // The posted call runs later, so it carries its own copy of the result, and the QPointer turns
  // null if the window has gone by then.
  batch_->OnFileEnded = [self = QPointer<TfrmMain>(this)](const TFileResult &result) {
    PostToUIThread([self, result] {
      if (self) self->CCAVCTerminate(result);
    });
  };
  batch_->OnBatchEnded = [self = QPointer<TfrmMain>(this)](const std::vector<TFileResult> &) {
    PostToUIThread([self] {
      if (self) self->finishBatch();
    });
  };
  TMediaConverter &converter = batch_->Converter();
  converter.SetPreviewBitmap(true);
  converter.OnPreviewBitmap = [this](TCustomMediaConverter *s, const TPreviewInfo &p) {
    CCAVCPreviewBitmap(s, p);
  };

  std::vector<TBatchFile> batchFiles;
  TaskRows.clear();
  for (int row : checked) {
    // The row number travels as the file's index and comes back in each result, which is how the
    // handlers find the row.
    batchFiles.push_back({row, files_.At(row).Record});
    files_.SetOutcome(row, TRowOutcome::NotStarted);
  }
  // Must be cleared before the batch can end: left true from an earlier run, finishBatch would
  // ignore this run's end and the wait below would return at once.
  batchEnded_ = false;
  batch_->Queue(batchFiles);
  // Only files still Waiting after Queue will run. If rows 2, 5 and 7 are checked and 7 is not
  // Waiting, TaskRows is 2, 5, and row 5 counts as the last task.
  for (const TFileResult &r : batch_->Results())
    if (r.Outcome == TFileOutcome::Waiting) TaskRows.push_back(r.Index);

  btnAdd->setEnabled(false);
  // Results name rows by number, so removing rows during the run would make them point at other
  // files.
  btnRemove->setEnabled(false);
  btnClear->setEnabled(false);
  btnStart->setEnabled(false);
  btnStop->setEnabled(true);
  btnPause->setEnabled(true);
  btnResume->setEnabled(false);

  // The dialog is built once and used again for later runs, so its callbacks read the window's
  // current state and BeginRun resets it each time.
  if (!progress_) {
    TProgressHost host;
    host.Pause = [this] { btnPauseClick(); };
    host.Resume = [this] { btnResumeClick(); };
    host.Stop = [this] { StopConversion(); };
    host.ConfirmStop = [this] { return ConfirmStop(); };
    host.Preview = [this]() -> const QImage * { return &ConversionPreview; };
    host.News = [this] { return News; };
    progress_ = std::make_unique<TfrmProgress>(this, host);
  }
  progress_->BeginRun();
  batch_->Start();
  // If the end was already handled during Start, EndRun found no visible dialog to close; opening
  // it now would leave it standing with no run behind it.
  if (!batchEnded_ && !progress_->RunEnded()) progress_->exec();
  // A window closed by the user stops the run; its final event may still be on its way.
  WaitPumping([this] { return batchEnded_; });
}

void TfrmMain::CCAVCProgress(const TFileProgressInfo &info) {
  const int row = info.Index;
  if (row < 0 || row >= files_.Count()) return;
  const int percent = ProgressPercent(info.Progress.CurrentDuration, info.Progress.TotalDuration);
  // The first report takes away the "not started" mark; an outcome set since then is left alone.
  if (files_.At(row).Outcome == TRowOutcome::NotStarted) files_.SetOutcome(row, TRowOutcome::None);
  files_.SetProgress(row, percent);
  if (progress_) {
    progress_->SetBar(percent);
    progress_->ShowProgress(info.Progress.CurrentDuration, info.Progress.TotalDuration,
                            info.Progress.CurrentSize, info.Position, info.TaskCount,
                            ProgressFileText(info.Source));
  }
}

void TfrmMain::CCAVCTerminate(const TFileResult &result) {
  const int row = result.Index;
  if (row < 0 || row >= files_.Count()) return;
  // A failed or stopped file keeps its last percentage and says what happened.
  files_.SetOutcome(row, rowOutcomeOf(result), result.Reason);
  if (result.Outcome != TFileOutcome::Finished) return;
  if (progress_) progress_->SetBar(100);
  // The end-of-run choices are acted on only when the last queued row finishes, not when it fails
  // or is stopped.
  if (!TaskRows.empty() && row == TaskRows.back()) lastTaskDone();
}

void TfrmMain::finishBatch() {
  if (batchEnded_) return;
  if (stopping_) {
    finishAfterStop_ = true;
    return;
  }
  // Set before EndRun, which closes the dialog and so calls StopConversion; that call then returns
  // at once.
  batchEnded_ = true;
  btnAdd->setEnabled(true);
  btnRemove->setEnabled(true);
  btnClear->setEnabled(true);
  btnStart->setEnabled(true);
  btnStop->setEnabled(false);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  if (progress_) progress_->EndRun();
  std::vector<TFileResult> results;
  if (batch_) {
    // Kept in a local vector because the summary is built after Release.
    results = batch_->Results();
    for (const TFileResult &r : results) files_.SetOutcome(r.Index, rowOutcomeOf(r), r.Reason);
    // Lets go of the tasks and removes the outputs that were claimed and never written.
    batch_->Release();
  }
  RefreshDestinations(); // the files just written take their names
  if (closeAfterRun_) {
    // A signal asked to leave: the stopped run has finished its files, now the window goes.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return;
  }
  const std::string summary = BatchSummaryText(results);
  if (!summary.empty()) message(QString::fromStdString(summary), "Conversion", int(TMsgIcon::Warning));
}

// The boxes are read now, not at the start, so the user can change them during the run. The folder
// is opened before the shutdown is asked for.
void TfrmMain::lastTaskDone() {
  if (!progress_) return;
  if (progress_->ckOpen->isChecked()) btnOpenClick();
  if (progress_->ckShutDown->isChecked()) ShutDownComputer();
}

void TfrmMain::ShutDownComputer() {
  QString reason;
  if (!UiServices().PowerOff(reason))
    message("Cannot shut down the computer: " + reason, "Warning", int(TMsgIcon::Warning));
}

void TfrmMain::CCAVCPreviewBitmap(TCustomMediaConverter *, const TPreviewInfo &APreviewInfo) {
  // An empty frame keeps the last good picture; copy() detaches the kept one from the converter's
  // bitmap.
  if (APreviewInfo.Bitmap && APreviewInfo.Bitmap->width() > 0 && APreviewInfo.Bitmap->height() > 0)
    ConversionPreview = APreviewInfo.Bitmap->copy();
}

// The dialog's Pause button comes here too through TProgressHost, so both windows' buttons stay in
// step.
void TfrmMain::btnPauseClick() {
  btnPause->setEnabled(false);
  btnResume->setEnabled(true);
  if (progress_) progress_->SetPaused(true);
  if (batch_) batch_->Pause();
}

void TfrmMain::btnResumeClick() {
  btnPause->setEnabled(true);
  btnResume->setEnabled(false);
  if (progress_) progress_->SetPaused(false);
  if (batch_) batch_->Resume();
}

void TfrmMain::btnStopClick() {
  // The buttons are set before StopConversion, since that call may run finishBatch, whose button
  // states must be the last word.
  btnStop->setEnabled(false);
  btnAdd->setEnabled(true);
  btnRemove->setEnabled(false);
  btnClear->setEnabled(false);
  btnStart->setEnabled(false);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  StopConversion();
}

void TfrmMain::StopConversion() {
  if (!batch_ || batchEnded_ || stopping_) return;
  stopping_ = true;
  // Stop may let the batch's end event through before it returns. finishBatch releases the batch,
  // which must not happen under a running Stop, so it only leaves a note in finishAfterStop_.
  batch_->Stop(true);
  // Cleared before finishBatch is called, or that call would put itself off again.
  stopping_ = false;
  if (finishAfterStop_) {
    finishAfterStop_ = false;
    finishBatch();
  }
}
