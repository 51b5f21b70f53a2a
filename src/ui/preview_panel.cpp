// The preview box: playing a file into the video panel, the seek bar that follows the play
// position, time labels, volume, mute and snapshots.
#include "ui/preview_panel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

#include "formats/global.h"
#include "formats/settings.h"
#include "formats/snapshot.h"
#include "media/ffutils.h"
#include "player/ffplayer.h"
#include "ui/services.h"

// Plays a file into pan1 and keeps the bar, labels and buttons in step with the player. Play asks
// the host for a source and opens it; the player then reports back through three callbacks, for
// the opening, the position and the state, which update the controls. PreviewStopped and
// PreviewPaused hold the box's own view of the play: the button handlers and callbacks share them
// to choose between resuming and opening anew, and to ignore late positions.
TPreviewPanel::TPreviewPanel(QWidget *parent, TPreviewHost host)
    : QGroupBox(parent), host_(std::move(host)), player_(std::make_unique<TFFPlayer>()) {
  setObjectName("grpPreview");
  pan1 = new QFrame(this);
  pan1->setObjectName("pan1");
  pan1->setMinimumSize(243, 171);
  pan1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  pan1->setAutoFillBackground(true);
  pan1->setStyleSheet("background: #808080;");
  trcPreview = new TSeekBar(this);
  trcPreview->setObjectName("trcPreview");
  trcPreview->setTickPosition(QSlider::NoTicks);
  trcPreview->setEnabled(false);
  lblTime = new QLabel("00:00:00", this);
  lblTime->setObjectName("lblTime");
  lblPTS = new QLabel("00:00:00", this);
  lblPTS->setObjectName("lblPTS");
  lblPTS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  imgbtnPlay = PreviewButton(this, "imgbtnPlay", "play", QStyle::SP_MediaPlay);
  imgbtnPAuse = PreviewButton(this, "imgbtnPAuse", "pause", QStyle::SP_MediaPause);
  imgbtnStop = PreviewButton(this, "imgbtnStop", "stop", QStyle::SP_MediaStop);
  imgbtnSnap = PreviewButton(this, "imgbtnSnap", "capture image", QStyle::SP_DialogSaveButton);
  ckMute = new QCheckBox("Mute", this);
  ckMute->setObjectName("ckMute");
  trcVolume = new TSeekBar(this);
  trcVolume->setObjectName("trcVolume");
  // The bar's value goes to SetAudioVolume as it stands, so this range is also the range of
  // volumes the player is given.
  trcVolume->setRange(0, 128);
  trcVolume->setMinimumWidth(60);

  auto *times = new QHBoxLayout;
  times->addWidget(lblTime);
  times->addStretch();
  times->addWidget(lblPTS);
  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(1);
  for (QWidget *w : std::initializer_list<QWidget *>{imgbtnPlay, imgbtnPAuse, imgbtnStop, imgbtnSnap})
    buttons->addWidget(w);
  buttons->addSpacing(4);
  buttons->addWidget(ckMute);
  buttons->addWidget(trcVolume, 1);
  auto *box = new QVBoxLayout(this);
  box->setContentsMargins(5, 8, 5, 4);
  box->setSpacing(2);
  box->addWidget(pan1, 1);
  box->addWidget(trcPreview);
  box->addLayout(times);
  box->addLayout(buttons);

  player_->OnFileOpen = [this](TCustomPlayer *s, int64_t d, int w, int h, int &sw, int &sh) {
    FFPlayerFileOpen(s, d, w, h, sw, sh);
  };
  player_->OnPosition = [this](TCustomPlayer *s, int64_t pts) { FFPlayerPosition(s, pts); };
  player_->OnState = [this](TCustomPlayer *s, TPlayState st) { FFPlayerState(s, st); };

  connect(imgbtnPlay, &QToolButton::clicked, this, [this] { imgbtnPlayClick(); });
  connect(imgbtnPAuse, &QToolButton::clicked, this, [this] { imgbtnPauseClick(); });
  connect(imgbtnStop, &QToolButton::clicked, this, [this] { StopPreview(); });
  connect(imgbtnSnap, &QToolButton::clicked, this, [this] { imgbtnSnapClick(); });
  // The player follows every change, start-up's included; only the user's choice is stored.
  connect(ckMute, &QCheckBox::toggled, this, [this](bool on) { player_->SetMute(on); });
  // setChecked emits toggled but not clicked, so LoadSoundSettings reaches the player without
  // writing the setting back.
  connect(ckMute, &QCheckBox::clicked, this, [this] { ckMuteClick(); });
  connect(trcVolume, &QSlider::valueChanged, this, [this] { trcVolumeChange(); });
  connect(trcVolume, &TSeekBar::Released, this, [this] { trcVolumeMouseUp(); });
  connect(trcPreview, &TSeekBar::Released, this, [this] { trcPreviewMouseUp(); });
  Reset();
}

// The callbacks are dropped before Close, so that nothing it does can reach the handlers of a
// panel being torn down. The child widgets are deleted later, by the QWidget base, so pan1 is
// still there while the player closes.
TPreviewPanel::~TPreviewPanel() {
  player_->OnFileOpen = nullptr;
  player_->OnPosition = nullptr;
  player_->OnState = nullptr;
  player_->Close(true);
}

// Sets only the controls and flags: a file the player holds stays open, and closing it is left to
// StopPreview.
void TPreviewPanel::Reset() {
  setButtons(false);
  trcPreview->setEnabled(false);
  PreviewStopped = true;
  PreviewPaused = false;
}

void TPreviewPanel::LoadSoundSettings() {
  const TAppSettings settings;
  trcVolume->setValue(settings.PreviewVolume());
  ckMute->setChecked(settings.Mute());
  // The bar may already stand at the stored value: the player hears it either way.
  player_->SetAudioVolume(trcVolume->value());
  player_->SetMute(ckMute->isChecked());
}

// Covers playing and stopped only. Paused has both Play and Stop enabled, so imgbtnPauseClick sets
// the buttons itself.
void TPreviewPanel::setButtons(bool playing) {
  imgbtnPlay->setEnabled(!playing);
  imgbtnPAuse->setEnabled(playing);
  imgbtnStop->setEnabled(playing);
  imgbtnSnap->setEnabled(playing);
}

void TPreviewPanel::imgbtnPlayClick() {
  if (PreviewPaused) {
    PreviewPaused = false;
    PreviewStopped = false;
    imgbtnPAuse->setEnabled(true);
    imgbtnSnap->setEnabled(true);
    imgbtnPlay->setEnabled(false);
    player_->Resume();
    return;
  }
  // The libraries are loaded at the first Play that needs them. A failed load is only logged and
  // leaves the box stopped, so the next click tries again.
  if (!player_->AVLibLoaded() && !player_->LoadAVLib(LibraryFolder())) {
    if (host_.Log) host_.Log(QString::fromStdString(player_->LastErrMsg()));
    return;
  }
  const std::string source = host_.SourceToPlay ? host_.SourceToPlay() : std::string();
  if (source.empty()) {
    // With nothing to play, the whole request passes to the host, and this click opens nothing
    // itself.
    if (host_.AddThenPlay) host_.AddThenPlay();
    return;
  }
  open(source);
}

void TPreviewPanel::open(const std::string &source) {
  // A file the player cannot open leaves the box as if it played: the player's error text
  // is the report, kept with the rest in the hidden log.
  source_ = source;
  if (!player_->Open(source, pan1) && host_.Log)
    host_.Log(QString::fromStdString(player_->LastErrMsg()));
  // When opening from the stopped state, FFPlayerPosition drops positions until this flag falls.
  PreviewStopped = false;
  PreviewPaused = false;
  trcPreview->setEnabled(true);
  setButtons(true);
}

void TPreviewPanel::imgbtnPauseClick() {
  if (PreviewPaused) return;
  player_->Pause();
  // While this is set the bar stands still in FFPlayerPosition, though the time label still
  // follows any position that arrives, and the next Play resumes instead of opening the file
  // again.
  PreviewPaused = true;
  PreviewStopped = false;
  imgbtnPlay->setEnabled(true);
  imgbtnStop->setEnabled(true);
  imgbtnSnap->setEnabled(true);
  imgbtnPAuse->setEnabled(false);
}

void TPreviewPanel::StopPreview() {
  // After the end of a file the player still holds it, paused at the start: let it go too,
  // so that a run or a dialog that stops the preview finds the file free.
  if (PreviewStopped) {
    if (player_->FileOpened()) player_->Close(true);
    return;
  }
  player_->Close(true);
  // Moving the bar from code seeks nothing, because the seek hangs on Released and not on
  // valueChanged.
  trcPreview->setValue(0);
  trcPreview->setEnabled(false);
  PreviewStopped = true;
  PreviewPaused = false;
  setButtons(false);
  lblTime->setText("00:00:00");
  lblPTS->setText("00:00:00");
  pan1->update();
}

void TPreviewPanel::FFPlayerFileOpen(TCustomPlayer *Sender, int64_t ADuration, int AFrameWidth,
                                     int AFrameHeight, int &AScreenWidth, int &AScreenHeight) {
  if (host_.Log) {
    host_.Log(QString::fromStdString(Sender->AVProbe().GetInfoText()));
    host_.Log(QString::asprintf("duration: %f, frame size: %dx%d", ADuration / 1000000.0,
                                AFrameWidth, AFrameHeight));
  }
  // The screen size is handed back through the references: the panel's size at the moment of
  // opening.
  AScreenWidth = pan1->width();
  AScreenHeight = pan1->height();
  // Kept in microseconds, the unit in which positions are compared and seeks are made. A duration
  // of 2,500,000 shows as 2 seconds, one of 3,500,000 as 4.
  PreviewDuration = ADuration;
  // Halves go to the even second.
  lblPTS->setText(QString::fromStdString(
      FormatClock(static_cast<int64_t>(std::nearbyint(ADuration / 1000000.0)))));
  trcPreview->setPageStep(1);
  // One step for each pixel of the bar's present width. A later resize does no harm, since
  // positions are always worked out as a share of maximum().
  trcPreview->setRange(0, trcPreview->width());
  // Without a known duration no share can be computed, so the bar is hidden.
  trcPreview->setVisible(ADuration > 0);
  trcPreview->setValue(0);
}

void TPreviewPanel::FFPlayerPosition(TCustomPlayer *, int64_t APTS) {
  // The end's own position may land after the end was handled: the box shows the start.
  if (PreviewStopped) return;
  lblTime->setText(QString::fromStdString(FormatPlayTime(APTS)));
  // The bar follows the play, except while the user holds it.
  if (PreviewDuration > 0 && !trcPreview->isSliderDown() && !PreviewPaused) {
    // At 30 s of a 120 s file the share is 0.25, which puts a bar with maximum 400 at 100. The
    // clamp holds the bar at its end when a position runs past the stated duration.
    const double share = std::clamp(double(APTS) / double(PreviewDuration), 0.0, 1.0);
    QSignalBlocker quiet(trcPreview);
    trcPreview->setValue(static_cast<int>(std::lround(share * trcPreview->maximum())));
  }
}

void TPreviewPanel::FFPlayerState(TCustomPlayer *Sender, int AState) {
  if (AState != psEnd) return;
  trcPreview->setValue(0);
  // Back to the start, held there: Play opens the file anew.
  Sender->Seek(sfAny, false, 0);
  Sender->Pause();
  // The player is paused but this flag stays false, so that the next Play takes the path through
  // open() and not Resume.
  PreviewPaused = false;
  PreviewStopped = true;
  setButtons(false);
  trcPreview->setEnabled(false);
  lblTime->setText("00:00:00");
  lblPTS->setText("00:00:00");
}

void TPreviewPanel::trcPreviewMouseUp() {
  // The check on maximum() also keeps the division below from dividing by zero.
  if (!player_->FileOpened() || trcPreview->maximum() <= 0) return;
  const double share = double(trcPreview->value()) / trcPreview->maximum();
  // The reverse of the sum in FFPlayerPosition: value 100 of 400 in a 120 s file seeks to
  // 30,000,000 microseconds.
  player_->Seek(0, false, static_cast<int64_t>(std::trunc(share * PreviewDuration)));
}

void TPreviewPanel::ckMuteClick() {
  player_->SetMute(ckMute->isChecked());
  TAppSettings().SetMute(ckMute->isChecked());
}

void TPreviewPanel::trcVolumeChange() { player_->SetAudioVolume(trcVolume->value()); }

// Stored on release only, while trcVolumeChange passes every step of a drag to the player.
void TPreviewPanel::trcVolumeMouseUp() { TAppSettings().SetVolume(trcVolume->value()); }

void TPreviewPanel::imgbtnSnapClick() {
  int64_t pts = -1;
  const QImage &frame = player_->CurrentFrame(pts);
  // With no picture to save, the click does nothing and shows no message.
  if (frame.width() <= 0) return;
  // A deep copy: the frame is only a reference to the player's image, and the saving below, which
  // may stop at a message box, needs a picture that stays the same.
  const QImage full = frame.copy();
  // The small picture keeps the designed panel's box and the frame's shape, however large
  // the window has grown.
  const QImage small = MakeSmallSnapshot(full);
  TOutputNameSources sources;
  sources.Warn = [this](const std::string &text, const std::string &caption) {
    UiServices().Message(this, QString::fromStdString(text), QString::fromStdString(caption),
                         TMsgIcon::Warning, QMessageBox::Ok);
  };
  TSnapshotResult result;
  try {
    result = SaveSnapshots(full, small, source_, pts, sources);
  } catch (const std::runtime_error &e) {
    // A failed save ends here, with neither a status line nor an opened folder.
    UiServices().Message(this, QString::fromStdString(e.what()), "Error", TMsgIcon::Error,
                         QMessageBox::Ok);
    return;
  }
  if (host_.Status && !result.Written.empty()) {
    QStringList names;
    for (const std::string &path : result.Written)
      names << QFileInfo(QString::fromStdString(path)).fileName();
    host_.Status("Snapshot saved in " + QString::fromStdString(result.Folder) + ": " +
                 names.join(", "));
  }
  // Opens the folder even when Written is empty; only the status line depends on it.
  UiServices().OpenFolder(QString::fromStdString(result.Folder));
}
