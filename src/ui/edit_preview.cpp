// The editing dialogs' preview: opening and playing a file into the panel, seeking on release,
// the labels, the end of the file, and the drawing on each picture through the renderer.
#include "ui/edit_preview.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "formats/global.h"
#include "formats/settings.h"
#include "media/ffutils.h"
#include "player/ffplayer.h"
#include "render/renderer.h"

TEditPreview::TEditPreview(QWidget *parent)
    : QWidget(parent), player_(std::make_unique<TFFPlayer>()) {
  setObjectName("EditPreview");
  imgPreview = new QFrame(this);
  imgPreview->setObjectName("imgPreview");
  imgPreview->setMinimumSize(372, 260);
  imgPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  imgPreview->setAutoFillBackground(true);
  imgPreview->setStyleSheet("background: black;");
  trcPreview = new TSeekBar(this);
  trcPreview->setObjectName("trcPreview");
  trcPreview->setTickPosition(QSlider::NoTicks);
  // Room under the handle for the marked range.
  trcPreview->setMinimumHeight(trcPreview->sizeHint().height() + 8);
  lblPTS = new QLabel(this);
  lblPTS->setObjectName("lblPTS");
  lblLength = new QLabel(this);
  lblLength->setObjectName("lblLength");
  lblLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  imgbtnPlay = PreviewButton(this, "imgbtnPlay", "play", QStyle::SP_MediaPlay);
  imgbtnpause = PreviewButton(this, "imgbtnpause", "pause", QStyle::SP_MediaPause);

  auto *row = new QHBoxLayout;
  row->setSpacing(2);
  row->addWidget(imgbtnPlay);
  row->addWidget(imgbtnpause);
  row->addSpacing(6);
  row->addWidget(lblPTS);
  row->addStretch();
  row->addWidget(lblLength);
  box_ = new QVBoxLayout(this);
  box_->setContentsMargins(0, 0, 0, 0);
  box_->setSpacing(2);
  box_->addWidget(imgPreview, 1);
  box_->addWidget(trcPreview);
  box_->addLayout(row);

  positionText_ = [](int64_t us) { return QString::fromStdString(FormatPlayTime(us)); };
  durationText_ = positionText_;

  player_->SetHook(true);
  player_->OnFileOpen = [this](TCustomPlayer *, int64_t d, int w, int h, int &sw, int &sh) {
    FFPlayerFileOpen(d, w, h, sw, sh);
  };
  player_->OnPosition = [this](TCustomPlayer *, int64_t pts) { FFPlayerPosition(pts); };
  player_->OnState = [this](TCustomPlayer *s, TPlayState st) { FFPlayerState(s, st); };
  player_->OnHook = [this](TCustomPlayer *, QImage &bitmap, int64_t) { FFPlayerHook(bitmap); };

  connect(imgbtnPlay, &QToolButton::clicked, this, [this] { imgbtnPlayClick(); });
  connect(imgbtnpause, &QToolButton::clicked, this, [this] { imgbtnPauseClick(); });
  connect(trcPreview, &TSeekBar::Released, this, [this] { trcPreviewMouseUp(); });
  imgbtnPlay->setEnabled(false);
  imgbtnpause->setEnabled(false);
  trcPreview->setEnabled(false);
}

TEditPreview::~TEditPreview() {
  // Events that arrive while the player closes still find every label alive; after it has
  // closed nothing calls back.
  player_->Close(true);
  player_->OnHook = nullptr;
  player_->OnFileOpen = nullptr;
  player_->OnPosition = nullptr;
  player_->OnState = nullptr;
}

void TEditPreview::SetTimeTexts(TTimeText position, TTimeText duration) {
  positionText_ = std::move(position);
  durationText_ = std::move(duration);
}

bool QueueDoneWhileShowing(QDialog *dialog, bool showing, int result) {
  if (!showing) return false;
  QMetaObject::invokeMethod(dialog, [dialog, result] { dialog->done(result); }, Qt::QueuedConnection);
  return true;
}

bool TEditPreview::Opened() const { return player_->FileOpened(); }

int64_t TEditPreview::Position() const { return std::max<int64_t>(player_->Position(), 0); }

bool TEditPreview::Open(const std::string &file) {
  if (player_->FileOpened()) player_->Close(true);
  file_ = file;
  lastError_.clear();
  duration_ = 0;
  if (!player_->AVLibLoaded() && !player_->LoadAVLib(LibraryFolder())) {
    lastError_ = QString::fromStdString(player_->LastErrMsg());
    imgbtnPlay->setEnabled(false);
    imgbtnpause->setEnabled(false);
    return false;
  }
  const TAppSettings settings;
  player_->SetAudioVolume(settings.PreviewVolume());
  player_->SetMute(settings.Mute());
  // A new opening shows the drawing again, whatever ended before.
  stopped_ = false;
  paused_ = false;
  opening_ = true;
  closeAsked_ = false;
  const bool opened = player_->Open(file, imgPreview);
  opening_ = false;
  if (opened && closeAsked_) {
    // The dialog closed while the file was opening.
    closeAsked_ = false;
    Close();
    lastError_ = "Closed while opening";
    return false;
  }
  if (!opened) {
    lastError_ = QString::fromStdString(player_->LastErrMsg());
    stopped_ = true;
    imgbtnPlay->setEnabled(false);
    imgbtnpause->setEnabled(false);
    trcPreview->setEnabled(false);
    return false;
  }
  setPlaying(true);
  trcPreview->setEnabled(true);
  return true;
}

void TEditPreview::Close() {
  if (opening_) {
    closeAsked_ = true;
    return;
  }
  player_->Close(true);
  stopped_ = true;
  paused_ = false;
  imgbtnPlay->setEnabled(!file_.empty());
  imgbtnpause->setEnabled(false);
}

void TEditPreview::SetRenderJob(const TRenderJob &job) {
  SetFrameRenderer([job](QImage &frame) {
    // The outline goes on even when a watermark picture is missing: the crop is what the
    // user came to see.
    try {
      if (RenderActive(job)) RenderFrame(frame, job);
    } catch (...) {
      DrawCropFrame(frame, job.Crop, TCropFrameStyle::Exact);
      throw;
    }
    DrawCropFrame(frame, job.Crop, TCropFrameStyle::Exact);
  });
}

void TEditPreview::SetFrameRenderer(TFrameRenderer renderer) {
  std::lock_guard lock(drawLock_);
  renderer_ = std::move(renderer);
}

void TEditPreview::SetFrameObserver(TFrameObserver observer) {
  std::lock_guard lock(drawLock_);
  observer_ = std::move(observer);
}

void TEditPreview::SetPictureWidget(QWidget *picture) {
  imgPreview->hide();
  // A picture of fixed size keeps the bar and the buttons right under it.
  box_->insertWidget(0, picture, 0);
  box_->addStretch(1);
}

void TEditPreview::setPlaying(bool playing) {
  imgbtnPlay->setEnabled(!playing);
  imgbtnpause->setEnabled(playing);
}

void TEditPreview::imgbtnPlayClick() {
  if (!player_->FileOpened()) {
    if (!file_.empty()) Open(file_);
    return;
  }
  // After the end the player waits paused at the start: resuming plays the file again.
  player_->Resume();
  paused_ = false;
  stopped_ = false;
  setPlaying(true);
  trcPreview->setEnabled(true);
}

void TEditPreview::imgbtnPauseClick() {
  if (!player_->FileOpened() || paused_) return;
  player_->Pause();
  paused_ = true;
  setPlaying(false);
}

void TEditPreview::trcPreviewMouseUp() {
  if (!player_->FileOpened() || trcPreview->maximum() <= 0) return;
  const double share = double(trcPreview->value()) / trcPreview->maximum();
  player_->Seek(0, false, static_cast<int64_t>(std::trunc(share * duration_)));
}

void TEditPreview::FFPlayerFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight,
                                    int &AScreenWidth, int &AScreenHeight) {
  AScreenWidth = imgPreview->width();
  AScreenHeight = imgPreview->height();
  duration_ = ADuration;
  lblLength->setText(durationText_(ADuration));
  lblPTS->setText(positionText_(0));
  {
    QSignalBlocker quiet(trcPreview);
    trcPreview->setPageStep(1);
    trcPreview->setRange(0, std::max(trcPreview->width(), 1));
    trcPreview->SetSelection(0, 0);
    trcPreview->setVisible(ADuration > 0);
    trcPreview->setValue(0);
  }
  emit FileOpened(ADuration, AFrameWidth, AFrameHeight);
}

void TEditPreview::FFPlayerPosition(int64_t APTS) {
  // A position already on its way when the end was handled would show a time that no
  // longer stands.
  if (stopped_) return;
  lblPTS->setText(positionText_(APTS));
  // The bar follows the play, except while the user holds it.
  if (duration_ > 0 && !trcPreview->isSliderDown() && !paused_) {
    const double share = std::clamp(double(APTS) / double(duration_), 0.0, 1.0);
    QSignalBlocker quiet(trcPreview);
    trcPreview->setValue(static_cast<int>(std::lround(share * trcPreview->maximum())));
  }
  emit PositionChanged(APTS);
}

void TEditPreview::FFPlayerState(TCustomPlayer *Sender, int AState) {
  if (AState != psEnd) return;
  {
    QSignalBlocker quiet(trcPreview);
    trcPreview->setValue(0);
  }
  // Back to the start, held there: Play plays the file again.
  Sender->Seek(sfAny, false, 0);
  Sender->Pause();
  stopped_ = true;
  paused_ = false;
  imgbtnPlay->setEnabled(true);
  imgbtnpause->setEnabled(false);
  trcPreview->setEnabled(false);
  lblPTS->setText(positionText_(0));
  emit Ended();
}

void TEditPreview::FFPlayerHook(QImage &ABitmap) {
  if (stopped_) return;
  TFrameRenderer renderer;
  TFrameObserver observer;
  {
    std::lock_guard lock(drawLock_);
    renderer = renderer_;
    observer = observer_;
  }
  try {
    if (renderer) renderer(ABitmap);
  } catch (...) {
    if (observer) observer(ABitmap);
    throw;
  }
  if (observer) observer(ABitmap);
}
