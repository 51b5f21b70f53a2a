// The main window's file list: adding files (probing each through a short-lived task),
// the destination column, removing, clearing, the check commands and the tool bar's wiring.
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "batch/conversion_batch.h"
#include "formats/catalogue.h"
#include "formats/global.h"
#include "formats/settings.h"
#include "media/loader.h"
#include "ui/file_list_panel.h"
#include "ui/formats_panel.h"
#include "ui/frm_main.h"
#include "ui/services.h"

namespace {

// A row of the filter. Patterns is split at ';', and a null Patterns stands for the first two rows
// of openFilter joined with moreMediaPatterns. Description may end in a bracketed pattern list,
// which OpenDialogFilter replaces with its own.
struct TFilterRow {
  const char *Description;
  const char *Patterns;
};

// OpenDialogFilter reads rows 0 and 1 by index as the video and the audio list, so new rows belong
// after them. Both end in ';' because their texts are joined without a separator.
constexpr TFilterRow openFilter[] = {
    {"All Supported Video Formats",
     "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;"
     "*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;"},
    {"All Supported Audio Formats",
     "*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;"
     "*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;"},
    {"AVI files (*.avi)", "*.avi"},
    {"MPEG4 files (*.mp4)", "*.mp4"},
    {"MPEG files (*.mpg,*.mpeg)", "*.mpg;*.mpeg"},
    {"3GP files (*.3gp,*.3g2)", "*.3gp;*.3g2"},
    {"Itunes Video files (*.m4v)", "*.m4v"},
    {"Windows Media files (*.wmv,*.asf)", "*.wmv;*.asf"},
    {"Real Media files (*.rm,*.rmvb)", "*.rm;*.rmvb"},
    {"Video CD files (*.dat)", "*.dat"},
    {"Quick Time files (*.mov)", "*.mov"},
    {"Flash Video files (*.flv)", "*.flv"},
    {"Matroska Video files (*.mkv)", "*.mkv"},
    {"MJPEG Video files (*.mjpg,*.mjpeg)", "*.mjpg;*.mjpeg"},
    {"Animated GIF files (*.gif)", "*.gif"},
    {"H.264/MPEG4 AVC Video files (*.mts,*.m2ts)", "*.mts;*.m2ts"},
    {"DVD video object files (*.vob)", "*.vob"},
    {"MPEG-1 Video files (*.mpv)", "*.mpv"},
    {"Video Transport Stream files (*.ts)", "*.ts"},
    {"TP Video files (*.tp)", "*.tp"},
    {"Maceomeida Flash files (*.swf)", "*.swf"},
    {"MP3 Audio files (*.mp3)", "*.mp3"},
    {"Advanced Audio Coding files (*.aac)", "*.aac"},
    {"Monkey's Audio files (*.ape)", "*.ape"},
    {"Ogg Vorbis Audio files (*.ogg)", "*.ogg"},
    {"Windows Media Audio files (*.wma)", "*.wma"},
    {"MusePack Audio files (*.mpc)", "*.mpc"},
    {"MPEG Audio files (*.mpa)", "*.mpa"},
    {"MPEG-4 Audio files (*.m4a)", "*.m4a"},
    {"Matroska Audio files (*.mka)", "*.mka"},
    {"DTS Audio files (*.dts)", "*.dts"},
    {"Audio Codec 3 files (*.ac3)", "*.ac3"},
    {"Speex Audio files (*.spx)", "*.spx"},
    {"Real Audio files (*.ra,*.ram)", "*.ra;*.ram"},
    {"MPEG Layer II Compressed Audio files (*.mp2)", "*.mp2"},
    {"All files (*.*)", "*"},
};

} // namespace

// What the libraries read beyond the two lists of the filter; the first entry offers all.
constexpr const char *moreMediaPatterns =
    "*.WEBM;*.DV;*.M2TS;*.MTS;*.M2V;*.MPV;*.MJPG;*.MJPEG;*.GIF;*.SPX;*.OPUS;*.OGV;*.OGA;*.AIFF;"
    "*.AIF;*.AU;*.AMR;*.Y4M;*.H264;*.264;*.HEVC;*.M1V;*.MXF;*.NUT;*.F4V;*.WV;*.CAF;";

QString OpenDialogFilter() {
  QStringList rows;
  // The default entry shows every file the program can read, audio included.
  const TFilterRow all = {"All Supported Media Files", nullptr};
  std::vector<TFilterRow> table{all};
  table.insert(table.end(), std::begin(openFilter), std::end(openFilter));
  for (const auto &row : table) {
    QString description = row.Description;
    // Linux file names keep their letter case: offer each pattern in both cases.
    QStringList patterns;
    const QString patternText =
        row.Patterns ? QString(row.Patterns)
                     : QString(openFilter[0].Patterns) + openFilter[1].Patterns + moreMediaPatterns;
    // Skipping empty parts drops the piece that a closing ';' would leave behind.
    for (const QString &p : patternText.split(';', Qt::SkipEmptyParts)) {
      // The two checks keep each pattern single: "*.OGG" stands twice in the audio list but comes
      // out once per case, and "*", the same in both cases, is added once.
      if (!patterns.contains(p.toLower())) patterns << p.toLower();
      if (!patterns.contains(p.toUpper())) patterns << p.toUpper();
    }
    // "AVI files (*.avi)" is cut at its last '(' to "AVI files", then gets the full list back:
    // "AVI files (*.avi *.AVI)". Qt parts patterns with spaces and filters with ";;".
    if (description.endsWith(')')) description = description.left(description.lastIndexOf('(')).trimmed();
    rows << description + " (" + patterns.join(' ') + ")";
  }
  return rows.join(";;");
}

// Needs the controls and panels to exist already, and must run once: a second call would make
// every click act twice. The preview box has its wiring in connectPreview.
void TfrmMain::connectControls() {
  connect(btnAdd, &QToolButton::clicked, this, [this] { btnAddClick(); });
  connect(btnRemove, &QToolButton::clicked, this, [this] { btnRemoveClick(); });
  connect(btnClear, &QToolButton::clicked, this, [this] { btnClearClick(); });
  connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
  connect(Formats, &TFormatsPanel::StartClicked, this, [this] { btnStartClick(); });
  connect(btnExit, &QToolButton::clicked, this, [this] { close(); });
  connect(btnSettings, &QToolButton::clicked, this, [this] { btnSettingsClick(); });
  connect(BtnEdit, &QToolButton::clicked, this,
          [this] { popFiles->popup(BtnEdit->mapToGlobal(QPoint(0, BtnEdit->height()))); });
  // The position goes to QMenu::popup unchanged, so the view has to send it in global coordinates.
  connect(lvFiles, &TFileListView::MenuRequested, this,
          [this](const QPoint &pos) { popFiles->popup(pos); });
  connect(lvFiles, &TFileListView::RemoveRequested, this, [this] { btnRemoveClick(); });
  connect(lvFiles, &TFileListView::PlayRequested, this, [this] { imgbtnPlayClick(); });
  connect(lvFiles, &TFileListView::TrimRequested, this, [this] { OpenTrim(); });
  // AddFiles does not look at Running itself, so files dropped during a run are discarded here.
  connect(lvFiles, &TFileListView::FilesDropped, this, [this](const QStringList &paths) {
    if (!Running()) AddFiles(paths);
  });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(btnPause, &QPushButton::clicked, this, [this] { btnPauseClick(); });
  connect(btnResume, &QPushButton::clicked, this, [this] { btnResumeClick(); });
  connect(Formats, &TFormatsPanel::FormatChanged, this, [this] { RefreshDestinations(); });
  connect(Formats, &TFormatsPanel::OutputFolderChanged, this, [this] { RefreshDestinations(); });
  // A run names its files when it starts; the end of the run names the rows again.
  connect(&files_, &TFileListModel::ChecksChanged, this, [this] {
    if (!Running()) RefreshDestinations();
  });
}

// The libraries come first, so that no files are chosen that could not be probed. LoadAVLib is
// tried only while they are not loaded; a failure is both shown and logged. A cancelled dialog
// leaves the list as it was.
void TfrmMain::btnAddClick() {
  if (!FFLoader().LibsLoaded(ConverterLibs) && !ccavc_->LoadAVLib(LibraryFolder())) {
    message("The media libraries cannot be loaded: " +
                QString::fromStdString(ccavc_->LastErrMsg()),
            "Warning", int(TMsgIcon::Warning));
    mmoLog->appendPlainText(QString::fromStdString(ccavc_->LastErrMsg()));
    return;
  }
  const QStringList files = UiServices().GetOpenFileNames(this, "Open", OpenDialogFilter());
  if (files.isEmpty()) return;
  AddFiles(files);
}

// Serves the dialog and dropped files alike. Drops do not pass through btnAddClick, hence the
// second library check, which only logs its failure. Files that fail are gathered and reported in
// one message, while the others stay in the list.
void TfrmMain::AddFiles(const QStringList &files) {
  if (!FFLoader().LibsLoaded(ConverterLibs) && !ccavc_->LoadAVLib(LibraryFolder())) {
    mmoLog->appendPlainText(QString::fromStdString(ccavc_->LastErrMsg()));
    return;
  }
  ccavc_->ClearTasks();
  // Each file is opened by a task of its own, only to read its length: the task goes at once.
  const TListProbe probe = [this](const std::string &path, std::string &why) -> std::optional<int64_t> {
    TInputOptions input;
    input.FileName = path;
    const int t = ccavc_->AddTask(path, &input);
    // A negative index means no task was made: the converter's error text goes out through why,
    // and nullopt takes the place of a length.
    if (t < 0) {
      why = ccavc_->LastErrMsg();
      return std::nullopt;
    }
    TFileStreamInfo info;
    if (TAVProbe *p = ccavc_->TaskProbe(t, 0)) p->GetFileStreamInfo(info);
    // The probe was obtained through this task, so its values are copied into info before the task
    // is removed.
    ccavc_->RemoveTask(t);
    ccavc_->ClearTasks();
    // A negative duration is returned as 0; any other passes unchanged.
    return std::max<int64_t>(0, info.Duration);
  };
  std::vector<std::string> paths;
  for (const QString &f : files) paths.push_back(f.toStdString());
  // Compared with the count afterwards, this tells whether anything was added, and 0 marks the
  // first filling of the list.
  const int before = files_.Count();
  const std::vector<TRejectedFile> rejected =
      AddSources(files_, paths, probe, [](const TlvFilesRecord &) { return std::string(); },
                 Formats->ReadPick("parazoom", "lbox"));
  RefreshDestinations();
  if (files_.Count() > before) {
    if (before == 0) lvFiles->SetColumns(); // in the font and style now in force
    btnStart->setEnabled(true);
    btnClear->setEnabled(true);
    btnRemove->setEnabled(true);
    lvFiles->SelectRow(0);
    lvFiles->setFocus();
  }
  if (!rejected.empty()) {
    QStringList lines;
    for (const TRejectedFile &r : rejected)
      lines << QString::fromStdString(r.Path) + ": " + QString::fromStdString(r.Reason);
    message((rejected.size() == 1 ? "This file cannot be added:\n" : "These files cannot be added:\n") +
                lines.join("\n"),
            "Warning", int(TMsgIcon::Warning));
  }
  if (PlayAfterAdd) {
    // Cleared before playing, so that a later add does not start the preview by itself. The count
    // check matters too: on an empty list imgbtnPlayClick would set the flag again and reopen the
    // dialog.
    PlayAfterAdd = false;
    if (files_.Count() > 0) imgbtnPlayClick();
  }
}

// Names all rows together rather than one at a time, because a row's name can depend on those
// queued before it. Anything that changes the rows, their checks, the format or the output folder
// has to lead here.
void TfrmMain::RefreshDestinations() {
  // Named by the batch's own rule, in the order Start queues them: the checked rows first, so
  // that each shows the name Start writes; the others as though they were checked next.
  TBatchSettings settings;
  settings.FormatCode = std::atoi(CurrentFormatCode().c_str());
  // The order must hold each row exactly once, since byRow takes its size from it and is indexed
  // by row number.
  const std::vector<int> order = files_.NamingOrder();
  std::vector<std::string> sources;
  for (int row : order) sources.push_back(files_.At(row).Record.SourceFile);
  const std::vector<std::string> names = PlannedOutputNames(settings, sources);
  std::vector<std::string> byRow(order.size());
  // Puts the names back into list order: with order {2, 0, 1}, names[0] goes to row 2, names[1] to
  // row 0 and names[2] to row 1.
  for (size_t k = 0; k < order.size(); ++k) byRow[order[k]] = names[k];
  files_.SetDestinations(byRow);
}

void TfrmMain::btnRemoveClick() {
  const int row = lvFiles->SelectedRow();
  if (row < 0) return;
  files_.Remove(row);
  // The selection stays at the same index, now the following row, or moves to the new last one:
  // removing row 4 of five selects row 3, removing row 1 keeps 1. With no rows left the preview
  // stops.
  if (files_.Count() > 0) lvFiles->SelectRow(std::min(row, files_.Count() - 1));
  else StopPreview();
  RefreshDestinations();
}

void TfrmMain::btnClearClick() {
  if (files_.Count() == 0) return;
  ccavc_->ClearTasks();
  files_.Clear();
  // Closes the previewed file, whose row is gone.
  StopPreview();
}

// Does not rename the rows itself; that hangs on the model's ChecksChanged, wired in
// connectControls.
void TfrmMain::CheckAll(int mode) { files_.CheckAll(mode); }

void TfrmMain::CheckSelected(bool on) {
  const int row = lvFiles->SelectedRow();
  // Without a selected row the index is negative and nothing changes.
  if (row >= 0) files_.SetChecked(row, on);
}
