// The main window: a frame that composes the file list, the formats panel and the preview
// panel, with the tool bar, the menus, the skins and the conversion run. Rows live in their
// model, picks in theirs; media work, option building and naming happen below src/ui.
#pragma once

#include <QImage>
#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "batch/conversion_batch.h"
#include "engine/media_converter.h"
#include "formats/file_list_model.h"
#include "ui/update_check.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;
class TFileListView;
class TFormatPicker;
class TFormatsPanel;
class TfrmCrop;
class TfrmFileInfo;
class TfrmPreference;
class TfrmProgress;
class TfrmSettings;
class TfrmTrim;
class TCustomPlayer;
class TFFPlayer;
class TPreviewPanel;
class TSeekBar;
class TSignalStop;

// The open dialog's filter, as one ";;"-separated text of description (patterns) pairs.
QString OpenDialogFilter();

// The row's "Progress" percentage: current * 100 div total; 0 when the total is unknown.
int ProgressPercent(int64_t current, int64_t total);
// The progress window's file text: the path when shorter than 51 characters, else its first
// 44 characters, ".." and the extension with its dot.
std::string ProgressFileText(const std::string &path);

struct TMainOptions {
  bool UpdateCheck = true; // run the update check at every showing
  int UpdateTimeoutMs = ::UpdateTimeoutMs;
  bool CatchSignals = false; // SIGINT, SIGTERM and SIGHUP stop a run and close the window
};

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  using TOptions = TMainOptions;
  explicit TfrmMain(TOptions options = TOptions());
  ~TfrmMain() override;

  // The three panels.
  TFileListView *lvFiles;
  TFormatsPanel *Formats;
  TPreviewPanel *Preview;

  // Controls, named as the rest of the program knows them; the panels own most of them.
  QToolButton *btnAdd, *btnRemove, *btnClear, *BtnEdit, *btnStart, *btnExit, *btnSettings;
  QFrame *pan1;
  TSeekBar *trcPreview, *trcVolume;
  QLabel *lblTime, *lblPTS;
  QToolButton *imgbtnPlay, *imgbtnPAuse, *imgbtnStop, *imgbtnSnap;
  QCheckBox *ckMute;
  QGroupBox *grpbxVideo, *grpbxAudio, *grpOutput;
  QComboBox *cmbVideoSize, *cmbVideoEncoder, *cmbVideoBitRate, *cmbFrameRate, *cmbZoom;
  QComboBox *cmbSamplerate, *cmbAudioEncoder, *cmbAudioBitRate, *cmbChannel, *cmbVolume;
  QLineEdit *edt1, *edDirectory;
  QToolButton *imgbtn1;
  QPushButton *btnDefault, *btnBrows, *btnOpen;
  QToolButton *SpeedButton1;
  TFormatPicker *lst1;
  QPushButton *btnStop, *btnPause, *btnResume;
  QPlainTextEdit *mmoLog;
  QMenu *mnuFile, *mnuEdit, *mnuTools, *mnuSkin, *mnuRelated, *mnuHelp, *popFiles;
  std::vector<QAction *> SkinActions;
  QAction *actVideoEffect = nullptr;

  // State the other windows read.
  bool SkipExitPrompt = false;
  bool PlayAfterAdd = false;
  std::vector<int> TaskRows; // the rows of the run's tasks, in task order
  QImage ConversionPreview; // the latest preview picture of the running task
  std::vector<TAdInfo> News;
  TUpdateResult LastUpdate;

  TFileListModel &Files() { return files_; }
  const TFileListModel &Files() const { return files_; }
  TMediaConverter &CCAVC() { return *ccavc_; }
  TfrmProgress *frmProgress() const { return progress_.get(); }
  int RowCount() const { return files_.Count(); }
  const std::string &CurrentFormatCode() const;
  const std::string &CurrentFormatName() const;
  // True while Start's batch runs.
  bool Running() const { return !batchEnded_; }

  // Start-up and shutdown.
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void RunUpdateCheck();

  // The file list.
  void btnAddClick();
  void AddFiles(const QStringList &files);
  void btnRemoveClick();
  void btnClearClick();
  void CheckAll(int mode); // 0 uncheck, 1 check, 2 reverse
  void CheckSelected(bool on);
  // Names the destinations as Start will write them, for the chosen format.
  void RefreshDestinations();

  // The editing dialogs, for the selected row.
  void VideoEffectClick();

  // The conversion run.
  void btnStartClick();
  void btnPauseClick();
  void btnResumeClick();
  void btnStopClick();
  // The batch's events: the running file's progress, a file's end, the live picture.
  void CCAVCProgress(const TFileProgressInfo &info);
  void CCAVCTerminate(const TFileResult &result);
  void CCAVCPreviewBitmap(TCustomMediaConverter *Sender, const TPreviewInfo &APreviewInfo);
  // Stops the run and waits for its files; the batch's end is handled on this thread after.
  void StopConversion();
  void ShutDownComputer();
  // Asks "stop the conversion?" while a run goes on; true when there is none or on Yes.
  bool ConfirmStop();

  // Skins.
  void ChooseSkin(int index);

  // The secondary windows, made on first use and kept.
  TfrmSettings *frmSettings();
  TfrmPreference *frmPreference();
  TfrmFileInfo *frmFileInfo();
  // The profile settings dialog; after Ok the format picker shows the format chosen there.
  void btnSettingsClick();
  void mnuPreferenceClick();
  // The selected file's information; nothing without a selected row.
  void mnuVideoInfoClick();

  // Preview box, kept by its panel.
  TFFPlayer &FFPlayer();
  void imgbtnPlayClick();
  void imgbtnSnapClick();
  void StopPreview();

  // The editing dialogs, modal, for the selected row (the first when none is), after the
  // preview has stopped. The trim dialog is kept; the crop dialog is made anew each time.
  void OpenTrim();
  void OpenCrop();
  TfrmTrim *frmTrim() const { return trim_; }
  TfrmCrop *frmCrop() const { return crop_; } // while it shows

  // Format picker and parameter controls, kept by their panel.
  void FillFormatCatalogue();
  void SaveGroupStates();
  void ChooseFormat(int pickerRow);
  void ShowPicker(bool putName, bool movePointer);
  void cmbVideoSizeExit();
  void btnDefaultClick();
  void btnBrowsClick();
  void btnOpenClick();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  void buildControls();
  void buildMenus();
  void connectControls();
  void updateEditMenu(QMenu *menu, bool popup);
  void finishBatch();
  void lastTaskDone();
  void stopBySignal();
  void message(const QString &text, const QString &caption, int icon);
  // The selected row, selecting the first when none is; -1 on an empty list.
  int rowToPlay();

  TOptions options_;
  TFileListModel files_;
  std::unique_ptr<TMediaConverter> ccavc_; // probes added files; holds the run's priority
  std::unique_ptr<TfrmProgress> progress_;
  TfrmSettings *settings_ = nullptr; // children of this window
  TfrmPreference *preference_ = nullptr;
  TfrmFileInfo *fileInfo_ = nullptr;
  TfrmTrim *trim_ = nullptr; // made on first use, a child of the window
  TfrmCrop *crop_ = nullptr;
  std::unique_ptr<TSignalStop> signalStop_;
  std::unique_ptr<TConversionBatch> batch_; // the last run, until the next Start
  bool batchEnded_ = true; // the final event of the last run has been handled
  bool closeAfterRun_ = false; // a signal came during a run: close once it has stopped
  // A stop waits for the tasks while serving events; the batch's end, arriving then, is
  // handled once the stop has returned, never under the converter it releases.
  bool stopping_ = false, finishAfterStop_ = false;
  bool closed_ = false;
};

// The program's one main window, or nullptr.
TfrmMain *frmMain();
