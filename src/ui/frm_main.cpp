// The main window's frame: the tool bar, the panels in their layout, menus, skins, creation,
// showing and closing, and the update check. The file list and the run have files of their own.
#include "ui/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "formats/global.h"
#include "formats/settings.h"
#include "media/loader.h"
#include "media/signal_stop.h"
#include "player/ffplayer.h"
#include "ui/app_exception.h"
#include "ui/file_list_panel.h"
#include "ui/formats_panel.h"
#include "ui/format_picker.h"
#include "ui/frm_about.h"
#include "ui/frm_progress.h"
#include "ui/preview_panel.h"
#include "ui/services.h"
#include "ui/skins.h"

namespace {

// Set at the start of the constructor and cleared in the destructor, so frmMain() gives null when
// no main window exists.
TfrmMain *mainWindow = nullptr;

// The smallest client area: the layout was made for this size; the window may grow.
constexpr int ClientWidth = 770;
// The client area alone; FormShow adds the heights of the menu bar and the status bar for the
// window's minimum.
constexpr int ClientHeight = 510;

QToolButton *toolButton(QWidget *parent, const char *name, const QString &text,
                        QStyle::StandardPixmap icon) {
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setIconSize(QSize(22, 22));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setMinimumSize(66, 47);
  return b;
}

// Pages of the maker's other products.
struct TRelatedPage {
  const char *Text;
  const char *Url;
};
constexpr TRelatedPage relatedPages[] = {
    {"Marlo DVD Ripper", "https://marlo-video-converter.example/dvd-ripper.html"},
    {"Marlo Audio Converter", "https://marlo-video-converter.example/audio-converter.html"},
    {"Marlo Video Joiner", "https://marlo-video-converter.example/video-joiner.html"},
    {"Marlo Video Splitter", "https://marlo-video-converter.example/video-splitter.html"},
};
constexpr const char *contactUrl = "https://marlo-video-converter.example/contact.html";

} // namespace

TfrmMain *frmMain() { return mainWindow; }

// The steps depend on their order: the global pointer is set first so that code called from here
// can use frmMain(), and FormCreate comes last because it may write to mmoLog, which buildControls
// makes.
TfrmMain::TfrmMain(TOptions options) : options_(options) {
  mainWindow = this;
  setObjectName("frmMain");
  ccavc_ = std::make_unique<TMediaConverter>();
  News = BuiltInNews(); // until an update check brings its own
  buildControls();
  buildMenus();
  connectControls();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // The run reaches into this window: it stops and lets go before the window goes.
  batch_.reset();
  // The batch is gone by now, so the converter is stopped before it is released; the signal
  // watcher and the progress window follow. The explicit resets fix this order, independent of how
  // the members are declared.
  ccavc_->Stop(true);
  ccavc_.reset();
  signalStop_.reset();
  progress_.reset();
  // Cleared only if it still points here: a window made later has put its own address in.
  if (mainWindow == this) mainWindow = nullptr;
}

void TfrmMain::buildControls() {
  auto *client = new QWidget(this);
  client->setObjectName("client");
  client->setMinimumSize(ClientWidth, ClientHeight);
  QFont small = client->font();
  small.setPointSize(8); // the layout's sizes are made for this size
  client->setFont(small);
  setCentralWidget(client);

  btnAdd = toolButton(client, "btnAdd", "&Add", QStyle::SP_FileDialogNewFolder);
  btnRemove = toolButton(client, "btnRemove", "&Remove", QStyle::SP_DialogDiscardButton);
  btnClear = toolButton(client, "btnClear", "&Clear", QStyle::SP_TrashIcon);
  BtnEdit = toolButton(client, "BtnEdit", "&Edit", QStyle::SP_FileDialogDetailedView);
  btnStart = toolButton(client, "btnStart", "&Start", QStyle::SP_MediaPlay);
  btnExit = toolButton(client, "btnExit", "&Exit", QStyle::SP_DialogCloseButton);
  btnSettings = toolButton(client, "btnSettings", "&Settings", QStyle::SP_FileDialogInfoView);
  auto *tools = new QHBoxLayout;
  tools->setSpacing(2);
  for (QWidget *w : std::initializer_list<QWidget *>{btnAdd, btnRemove, btnClear, BtnEdit,
                                                     btnStart, btnExit, btnSettings})
    tools->addWidget(w);
  tools->addStretch();

  auto *banner = new QLabel(client);
  banner->setObjectName("lblBanner");
  banner->setText("<span style='font-size:17pt; font-weight:bold;'>Marlo Video Converter</span>"
                  "<br><span>Add files, choose a format, press Start.</span>");
  banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  banner->setMinimumHeight(56);

  lvFiles = new TFileListView(client, &files_);
  lvFiles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  // The preview panel knows nothing of the file list; through these four callbacks it asks for a
  // file, has files added, and reports to the log and the status bar.
  TPreviewHost host;
  // An empty string tells the panel that the list has nothing to play. Asking can also select the
  // first row, as rowToPlay does.
  host.SourceToPlay = [this]() -> std::string {
    const int row = rowToPlay();
    return row < 0 ? std::string() : files_.At(row).Record.SourceFile;
  };
  host.AddThenPlay = [this] {
    // Raised before the files are added, so it already stands while they come in.
    PlayAfterAdd = true;
    btnAddClick();
  };
  // mmoLog is made near the end of this method and the callback reads the member when it runs, so
  // no line may be logged before then.
  host.Log = [this](const QString &line) { mmoLog->appendPlainText(line); };
  host.Status = [this](const QString &text) { statusBar()->showMessage(text, 15000); };
  Preview = new TPreviewPanel(client, host);
  Preview->setMinimumWidth(253);
  // The panel made these controls; the window's members are second pointers to the same objects
  // and do not own them.
  pan1 = Preview->pan1;
  trcPreview = Preview->trcPreview;
  trcVolume = Preview->trcVolume;
  lblTime = Preview->lblTime;
  lblPTS = Preview->lblPTS;
  imgbtnPlay = Preview->imgbtnPlay;
  imgbtnPAuse = Preview->imgbtnPAuse;
  imgbtnStop = Preview->imgbtnStop;
  imgbtnSnap = Preview->imgbtnSnap;
  ckMute = Preview->ckMute;

  // As with the preview, the members below point at controls that belong to the formats panel.
  Formats = new TFormatsPanel(client, client);
  grpbxVideo = Formats->grpbxVideo;
  grpbxAudio = Formats->grpbxAudio;
  grpOutput = Formats->grpOutput;
  cmbVideoSize = Formats->cmbVideoSize;
  cmbVideoEncoder = Formats->cmbVideoEncoder;
  cmbVideoBitRate = Formats->cmbVideoBitRate;
  cmbFrameRate = Formats->cmbFrameRate;
  cmbZoom = Formats->cmbZoom;
  cmbSamplerate = Formats->cmbSamplerate;
  cmbAudioEncoder = Formats->cmbAudioEncoder;
  cmbAudioBitRate = Formats->cmbAudioBitRate;
  cmbChannel = Formats->cmbChannel;
  cmbVolume = Formats->cmbVolume;
  edt1 = Formats->edt1;
  edDirectory = Formats->edDirectory;
  imgbtn1 = Formats->imgbtn1;
  btnDefault = Formats->btnDefault;
  btnBrows = Formats->btnBrows;
  btnOpen = Formats->btnOpen;
  SpeedButton1 = Formats->SpeedButton1;
  lst1 = Formats->lst1;

  // The list and the preview share the growth of the window; the parameter boxes keep
  // their height.
  auto *listColumn = new QVBoxLayout;
  listColumn->setSpacing(4);
  listColumn->addWidget(banner);
  listColumn->addWidget(lvFiles, 1);
  auto *middle = new QHBoxLayout;
  middle->setSpacing(6);
  // The list column takes two parts of the width and the preview one, as far as their minimum
  // sizes allow.
  middle->addLayout(listColumn, 2);
  middle->addWidget(Preview, 1);
  auto *column = new QVBoxLayout(client);
  column->setContentsMargins(7, 4, 7, 4);
  column->setSpacing(4);
  column->addLayout(tools);
  column->addLayout(middle, 1);
  column->addWidget(Formats);

  // Never shown: they carry the run's enabled states and its actions.
  btnStop = new QPushButton("Stop", client);
  btnStop->setObjectName("btnStop");
  btnPause = new QPushButton("Pause", client);
  btnPause->setObjectName("btnPause");
  btnResume = new QPushButton("Resume", client);
  btnResume->setObjectName("btnResume");
  mmoLog = new QPlainTextEdit(client);
  mmoLog->setObjectName("mmoLog");
  mmoLog->setReadOnly(true);
  for (QWidget *w : std::initializer_list<QWidget *>{btnStop, btnPause, btnResume, mmoLog})
    w->hide();
  btnStop->setEnabled(false);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  statusBar()->setObjectName("stbMain");
}

// Builds the menu bar and the file list's popup menu. The enabled states are not kept up to date
// here: updateEditMenu works them out each time one of those two menus opens.
void TfrmMain::buildMenus() {
  // Makes an action and connects it with the window as context, so the connection ends with the
  // window.
  auto add = [this](QMenu *menu, const QString &text, auto slot) {
    QAction *a = menu->addAction(text);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  mnuFile = menuBar()->addMenu("&File");
  add(mnuFile, "&Add", [this] { btnAddClick(); });
  add(mnuFile, "&Remove", [this] { btnRemoveClick(); });
  add(mnuFile, "&Clear", [this] { btnClearClick(); });
  add(mnuFile, "&Start", [this] { btnStartClick(); });
  mnuFile->addSeparator();
  add(mnuFile, "Se&ttings", [this] { btnSettingsClick(); });
  add(mnuFile, "&Exit", [this] { close(); });

  // The editing dialogs take the first row when none is selected.
  auto anyRow = [&](QMenu *menu, const QString &text, auto slot) {
    QAction *a = add(menu, text, slot);
    // A mark that updateEditMenu reads: the action needs a list with files in it, not a selected
    // row.
    a->setProperty("anyRow", true);
    return a;
  };
  mnuEdit = menuBar()->addMenu("&Edit");
  anyRow(mnuEdit, "&Crop", [this] { OpenCrop(); });
  anyRow(mnuEdit, "&Trim", [this] { OpenTrim(); });
  actVideoEffect = anyRow(mnuEdit, "&Video Effect && Water Mark", [this] { VideoEffectClick(); });
  mnuEdit->addSeparator();
  // The argument is a mode, not a flag: 1 checks, 0 unchecks and 2 reverses.
  add(mnuEdit, "&Check All", [this] { CheckAll(1); });
  add(mnuEdit, "&Uncheck All", [this] { CheckAll(0); });
  add(mnuEdit, "&Reverse Check", [this] { CheckAll(2); });
  mnuEdit->addSeparator();
  add(mnuEdit, "C&heck", [this] { CheckSelected(true); });
  add(mnuEdit, "U&ncheck", [this] { CheckSelected(false); });
  connect(mnuEdit, &QMenu::aboutToShow, this, [this] { updateEditMenu(mnuEdit, false); });

  mnuTools = menuBar()->addMenu("&Tools");
  add(mnuTools, "&Preference", [this] { mnuPreferenceClick(); });
  mnuSkin = mnuTools->addMenu("&Skin");
  for (int i = 0; i < SkinCount; ++i) {
    QAction *a = add(mnuSkin, Skin(i).Name, [this, i] { ChooseSkin(i); });
    a->setCheckable(true);
    // An action's place in this vector is its skin's index; the ticks here and in ChooseSkin rely
    // on that.
    SkinActions.push_back(a);
  }
  // The tick is on the skin that shows: a stored index no skin has shows the default one.
  connect(mnuSkin, &QMenu::aboutToShow, this, [this] {
    for (int i = 0; i < SkinCount; ++i) SkinActions[i]->setChecked(i == CurrentSkin());
  });

  mnuRelated = menuBar()->addMenu("Related Software");
  // The handler copies just the pointer to the address, which stays valid after the loop because
  // it points at a string literal.
  for (const auto &page : relatedPages)
    add(mnuRelated, page.Text, [url = page.Url] { UiServices().OpenUrl(url); });

  mnuHelp = menuBar()->addMenu("&Help");
  add(mnuHelp, "&Help",
      [] { UiServices().OpenUrl(QString::fromStdString(GlobalObject().HelpUrl())); });
  mnuHelp->addSeparator();
  add(mnuHelp, "&Web Site",
      [] { UiServices().OpenUrl(QString::fromStdString(GlobalObject().HomeUrl())); });
  add(mnuHelp, "&Support and Contact", [] { UiServices().OpenUrl(contactUrl); });
  add(mnuHelp, "&About", [this] {
    TfrmAbout about(this);
    about.exec();
  });

  popFiles = new QMenu(this);
  popFiles->setObjectName("popFiles");
  anyRow(popFiles, "&Crop", [this] { OpenCrop(); });
  anyRow(popFiles, "&Trim", [this] { OpenTrim(); });
  anyRow(popFiles, "&Video Effect && Water Mark", [this] { VideoEffectClick(); });
  popFiles->addSeparator();
  QAction *popAdd = add(popFiles, "Add", [this] { btnAddClick(); });
  // Add has to work on an empty list too, where the other entries of the popup are disabled.
  popAdd->setProperty("always", true);
  add(popFiles, "Remove", [this] { btnRemoveClick(); });
  add(popFiles, "Clear", [this] { btnClearClick(); });
  add(popFiles, "Start", [this] { btnStartClick(); });
  popFiles->addSeparator();
  add(popFiles, "Video Infomation", [this] { mnuVideoInfoClick(); });
  connect(popFiles, &QMenu::aboutToShow, this, [this] { updateEditMenu(popFiles, true); });
}

// Applies one of three rules to each action: "always" counts in the popup alone, "anyRow" needs a
// list that is not empty, the rest need a selected row. With three files and none selected, Crop
// is enabled and Remove in the popup is not. A property that was not set reads as false, so new
// actions fall under the strictest rule.
void TfrmMain::updateEditMenu(QMenu *menu, bool popup) {
  if (!popup && actVideoEffect) actVideoEffect->setVisible(true);
  const bool rowSelected = files_.Count() > 0 && lvFiles->SelectedRow() >= 0;
  for (QAction *a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (popup && a->property("always").toBool()) {
      a->setEnabled(true);
      continue;
    }
    if (a->property("anyRow").toBool()) {
      a->setEnabled(files_.Count() > 0);
      continue;
    }
    a->setEnabled(rowSelected);
  }
}

void TfrmMain::FormCreate() {
  TGlobalObject &global = GlobalObject();
  QApplication::setApplicationName(QString::fromStdString(global.AppTitle()));
  const int skin = TAppSettings().SkinIndex(0);
  // A stored index without a skin falls back to skin 0 but is not rewritten in the settings, so
  // the stored index and the skin on show can differ.
  ApplySkin(ValidSkinIndex(skin) ? skin : 0);

  // The preview player's libraries; a failure is noted for the curious and start-up goes on.
  if (!FFLoader().LibsLoaded(PlayerLibs)) {
    // The folder has to be set before LoadLibs; libraries that are already loaded skip both steps.
    FFLoader().SetLibraryPath(LibraryFolder());
    if (!FFLoader().LoadLibs(PlayerLibs))
      mmoLog->appendPlainText(QString::fromStdString(FFLoader().LastError()));
  }
  if (options_.CatchSignals) {
    // The handler goes through stopBySignal, which ends a run before closing. If the watcher
    // cannot be set up, the reason is logged and the window works without it.
    signalStop_ = std::make_unique<TSignalStop>([this] { stopBySignal(); });
    if (!signalStop_->Ok()) mmoLog->appendPlainText(QString::fromStdString(signalStop_->Error()));
  }
}

void TfrmMain::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // Queued, so FormShow runs from the event loop after the show event is done, not inside it. A
  // restore by the window system is spontaneous and does not load the settings again.
  if (!event->spontaneous()) QMetaObject::invokeMethod(this, [this] { FormShow(); },
                                                       Qt::QueuedConnection);
}

// Runs after every showing the program itself causes, so it may run more than once in a window's
// life and has to set its state afresh.
void TfrmMain::FormShow() {
  // The layout's size is the smallest the window takes; the user may make it larger.
  setMinimumSize(ClientWidth, ClientHeight + menuBar()->sizeHint().height() +
                                  statusBar()->sizeHint().height());
  PlayAfterAdd = false;
  Preview->Reset();
  Preview->LoadSoundSettings();
  Formats->LoadSettings();
  RefreshDestinations();
  GlobalObject().SetVersionText(TGlobalObject::FileVersionText());
  setWindowTitle(QString::fromStdString(GlobalObject().AppTitle() + TGlobalObject::FileVersionText()));
  // Cleared before the update check, which may set it again and close the window.
  SkipExitPrompt = false;
  if (options_.UpdateCheck) RunUpdateCheck();
}

void TfrmMain::RunUpdateCheck() {
  TUpdateCheck check;
  check.Url = GlobalObject().UpdateInfoUrl();
  // Beside the settings file: a program started from a menu has no working folder of its own.
  check.Folder = QFileInfo(QString::fromStdString(GlobalObject().SettingsFile()))
                     .absolutePath()
                     .toStdString() + "/";
  // The settings folder may not exist yet on a first start; mkpath makes it with its parents and
  // does nothing if it is there.
  QDir().mkpath(QString::fromStdString(check.Folder));
  check.AppTitle = GlobalObject().AppTitle();
  check.VersionText = TGlobalObject::FileVersionText();
  check.UpgradeUrl = GlobalObject().UpdateUrl();
  check.TimeoutMs = options_.UpdateTimeoutMs;
  // The leading colons call the free function; without them the name would mean this method.
  LastUpdate = ::RunUpdateCheck(check);
  News = LastUpdate.News;
  if (LastUpdate.UpgradeAccepted) {
    // The user has already agreed to leave for the upgrade, so the exit question is dropped. A
    // running conversion is still asked about, since FormCloseQuery checks that first.
    SkipExitPrompt = true;
    close();
  }
}

void TfrmMain::closeEvent(QCloseEvent *event) {
  // Once FormCloseQuery has succeeded, a further close event is accepted without asking or
  // shutting down a second time.
  if (closed_ || FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

// Asks first and acts afterwards: every refusal returns before anything has been stopped or saved,
// so the window carries on as it was.
bool TfrmMain::FormCloseQuery() {
  // During a run the question is whether to stop it; the close follows once it has stopped.
  if (Running()) {
    if (!ConfirmStop()) return false;
    // Agreeing to stop the run counts as agreeing to exit, so one question is asked, not two.
    SkipExitPrompt = true;
  }
  if (!SkipExitPrompt &&
      UiServices().Message(this, "Do you really want to exit?", "Warning", TMsgIcon::Warning,
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  // From here on the close is decided: the panel states are saved, then the run, the preview and
  // what is left of the run's data are cleared away.
  SaveGroupStates();
  StopConversion();
  if (!batchEnded_) finishBatch(); // the window goes before the run's end would arrive
  StopPreview();
  TaskRows.clear();
  ConversionPreview = QImage();
  closed_ = true;
  return true;
}

// True means the caller may go on, which is also the answer when nothing runs; the question
// appears only during a run.
bool TfrmMain::ConfirmStop() {
  if (!Running()) return true;
  return UiServices().Message(this, "Stop the conversion?", "Warning", TMsgIcon::Question,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TfrmMain::stopBySignal() {
  // A logout or a kill: stop like the command line does (the running file stays playable,
  // nothing empty is left behind), then leave without asking.
  SkipExitPrompt = true;
  if (Running()) {
    // Set before the stop is asked for, so it already stands when the run ends. The close is left
    // to that moment, and this method returns without waiting.
    closeAfterRun_ = true;
    StopConversion();
    return;
  }
  close();
}

void TfrmMain::ChooseSkin(int index) {
  // Compared with the stored index. Clicking the ticked entry has just switched its tick off, so
  // it is put back and nothing else happens.
  if (index == TAppSettings().SkinIndex(0)) {
    SkinActions[index]->setChecked(true);
    return;
  }
  hide();
  ApplySkin(index);
  for (int i = 0; i < SkinCount; ++i) SkinActions[i]->setChecked(i == index);
  // This show is not spontaneous, so showEvent queues FormShow again: the preview is reset and the
  // sound and format settings are reloaded. By then the new index has been stored by the line
  // below.
  show();
  TAppSettings().SetSkinIndex(index);
}

void TfrmMain::message(const QString &text, const QString &caption, int icon) {
  // The icon comes in as a plain int and is cast unchecked, so callers must pass a value of
  // TMsgIcon.
  UiServices().Message(this, text, caption, static_cast<TMsgIcon>(icon), QMessageBox::Ok);
}

// A reference into the formats panel, not a copy: it follows later choices and is valid as long as
// the panel lives.
const std::string &TfrmMain::CurrentFormatCode() const { return Formats->CurrentFormatCode; }
const std::string &TfrmMain::CurrentFormatName() const { return Formats->CurrentFormatName; }

// From here to btnOpenClick the methods just pass the call on. State and behaviour are in the
// panels, so changes belong there.
TFFPlayer &TfrmMain::FFPlayer() { return Preview->FFPlayer(); }
void TfrmMain::imgbtnPlayClick() { Preview->imgbtnPlayClick(); }
void TfrmMain::imgbtnSnapClick() { Preview->imgbtnSnapClick(); }
void TfrmMain::StopPreview() { Preview->StopPreview(); }

void TfrmMain::FillFormatCatalogue() { Formats->FillFormatCatalogue(); }
void TfrmMain::SaveGroupStates() { Formats->SaveGroupStates(); }
void TfrmMain::ChooseFormat(int pickerRow) { Formats->ChooseFormat(pickerRow); }
void TfrmMain::ShowPicker(bool putName, bool movePointer) { Formats->ShowPicker(putName, movePointer); }
void TfrmMain::cmbVideoSizeExit() { Formats->cmbVideoSizeExit(); }
void TfrmMain::btnDefaultClick() { Formats->btnDefaultClick(); }
void TfrmMain::btnBrowsClick() { Formats->btnBrowsClick(); }
void TfrmMain::btnOpenClick() { Formats->btnOpenClick(); }

// Gives the row to play, or -1 for an empty list. With no selection it takes row 0 and also
// selects it, so the list shows which file plays; calling it can therefore change the selection
// and the focus.
int TfrmMain::rowToPlay() {
  if (files_.Count() == 0) return -1;
  int row = lvFiles->SelectedRow();
  if (row < 0) {
    row = 0;
    lvFiles->SelectRow(0);
    lvFiles->setFocus();
  }
  return row;
}
