// The crop dialog's controls and handlers: the picture box fed from the preview's hook, the
// rubber band and the spin boxes that follow each other, Reset, and storing the margins.
#include "ui/frm_crop.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "formats/edit_rules.h"
#include "formats/file_list_model.h"
#include "media/ffutils.h"
#include "player/ffplayer.h"
#include "ui/controls.h"
#include "ui/edit_preview.h"
#include "ui/frm_main.h"
#include "ui/frm_progress.h"
#include "ui/rect_tracker.h"

// The picture box: the latest drawn picture fitted into it, sky blue around. The video thread
// hands pictures in; the dialog's timer asks for a repaint.
class TCropBox : public QWidget {
public:
  explicit TCropBox(QWidget *parent) : QWidget(parent) {
    setObjectName("imgPreview");
    // The size is fixed because FormShow works out the fitted rectangle and the tracker's limits
    // once, in this box's coordinates; a resize would leave both stale.
    setFixedSize(TfrmCrop::BoxWidth, TfrmCrop::BoxHeight);
  }
  // From the video thread.
  void Take(const QImage &picture) {
    std::lock_guard g(lock_);
    // A deep copy, so the picture no longer depends on the caller's buffer once the hook returns.
    picture_ = picture.copy();
    // Raised after the picture is in place: a Refresh that sees the flag repaints with this
    // picture or a newer one.
    fresh_ = true;
  }
  // From the timer: repaints when a new picture came.
  void Refresh() {
    // Reading and clearing are one step, so a picture arriving right after it raises the flag
    // again for the next tick. Several pictures between two ticks cost one repaint.
    if (fresh_.exchange(false)) update();
  }
  // The returned image shares its pixels with picture_, which is fine outside the lock: Take
  // replaces picture_ as a whole and does not write into it.
  QImage Picture() const {
    std::lock_guard g(lock_);
    return picture_;
  }
  void SetFitted(const QRect &fitted) { fitted_ = fitted; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), PreviewSkyBlue);
    // Fetched before drawing, so the lock is not held during the scaling and the video thread does
    // not wait for a paint.
    const QImage picture = Picture();
    if (!picture.isNull() && fitted_.isValid())
      p.drawImage(fitted_, picture);
  }

private:
  mutable std::mutex lock_;
  QImage picture_;
  std::atomic<bool> fresh_{false};
  QRect fitted_;
};

namespace {

QSpinBox *marginSpin(QWidget *parent, const char *name) {
  auto *s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setSingleStep(1);
  // Zero is the sole value until FormShow knows the frame and sets the real range.
  s->setRange(0, 0);
  // Only the arrows change a margin: the tracker and the box never disagree mid-typing.
  if (auto *text = s->findChild<QLineEdit *>()) text->setReadOnly(true);
  return s;
}

} // namespace

// Builds and connects the controls; the file is opened later, by FormShow on the first showing.
// The model is held by reference and must outlive the dialog.
TfrmCrop::TfrmCrop(QWidget *parent, TFileListModel &files, int row)
    : QDialog(parent), files_(files), row_(row) {
  setObjectName("frmCrop");
  setWindowTitle("Crop");
  Preview = new TEditPreview(this);
  Preview->SetTimeTexts(
      [](int64_t us) {
        // Rounds to the nearest whole second: 1500000 microseconds become 1.5 and show as 2
        // seconds.
        return QString::fromStdString(FormatClock(std::llround(us / 1000000.0)));
      },
      [](int64_t us) { return QString::fromStdString(FormatSeconds(us)) + " Second"; });
  imgPreview = new TCropBox(this);
  Preview->SetPictureWidget(imgPreview);
  // A child of the picture box, so its geometry and frame_ use the same coordinates and can be
  // subtracted directly.
  RectTracker = new TRectTracker(imgPreview);
  RectTracker->hide();
  lblPTS = Preview->lblPTS;
  lblLength = Preview->lblLength;
  lblSourceName = new QLabel(this);
  lblSourceName->setObjectName("lblSourceName");
  lblError = ErrorLabel(this);

  spedUp = marginSpin(this, "spedUp");
  spedDown = marginSpin(this, "spedDown");
  spedLeft = marginSpin(this, "spedLeft");
  spedRight = marginSpin(this, "spedRight");
  btnReset = NamedButton(this, "btnReset", "Reset");
  btnDefault = NamedButton(this, "btnDefault", "&Default");
  btnOk = NamedButton(this, "btnOk", "Ok");
  btnCancel = NamedButton(this, "btnCancel", "Cancel");
  // No button becomes the default by having the focus: Enter always means Ok.
  for (QPushButton *b : {btnReset, btnDefault, btnOk, btnCancel}) b->setAutoDefault(false);

  auto *size = new QGroupBox("Crop Size", this);
  size->setObjectName("grpCropSize");
  auto *grid = new QGridLayout(size);
  int r = 0;
  for (auto [caption, spin] : {std::pair{"Up:", spedUp}, std::pair{"Down:", spedDown},
                               std::pair{"Left:", spedLeft}, std::pair{"Right:", spedRight}}) {
    grid->addWidget(new QLabel(caption, size), r, 0);
    grid->addWidget(spin, r++, 1);
  }
  grid->addWidget(btnReset, r++, 0, 1, 2);
  // The four spin boxes take rows 0 to 3 and Reset row 4, so r is 5 here: an empty row that takes
  // up the spare height.
  grid->setRowStretch(r, 1);

  auto *middle = new QHBoxLayout;
  middle->addLayout(PreviewColumn(this, lblSourceName, Preview, lblError), 1);
  middle->addWidget(size);
  auto *column = new QVBoxLayout(this);
  column->addLayout(middle, 1);
  column->addLayout(DialogButtons(btnDefault, btnOk, btnCancel));

  Timer = new QTimer(this);
  // However fast pictures arrive, the timer asks for about ten repaints a second at most.
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { imgPreview->Refresh(); });
  Preview->SetFrameObserver([box = imgPreview](const QImage &frame) { box->Take(frame); });

  // The tracker sets the spin boxes and the spin boxes place the tracker; moving_ keeps the two
  // connections from calling each other in a circle.
  connect(RectTracker, &TRectTracker::Moved, this, [this] { RectTrackerMoved(); });
  for (QSpinBox *spin : {spedUp, spedDown, spedLeft, spedRight})
    connect(spin, &QSpinBox::valueChanged, this, [this, spin] { SpinChanged(spin); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmCrop::~TfrmCrop() {
  // The hook hands pictures to the box: it stops before the box goes.
  Preview->Close();
  Preview->SetFrameObserver(nullptr);
}

void TfrmCrop::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore after minimizing. Running
  // FormShow then would throw away margins the user has not stored yet.
  if (event->spontaneous()) return;
  // FormShow serves events while it waits, so done can be called in the middle of it; this flag is
  // how done finds out.
  showing_ = true;
  FormShow();
  showing_ = false;
}

// Ok, Cancel and closing the window all end here, so the timer and the player stop on every way
// out.
void TfrmCrop::done(int result) {
  if (QueueDoneWhileShowing(this, showing_, result)) return;
  Timer->stop();
  Preview->Close();
  QDialog::done(result);
}

QImage TfrmCrop::DisplayPicture() const { return imgPreview->Picture(); }

TCropMargins TfrmCrop::ViewMargins() const {
  TCropMargins m;
  m.Top = spedUp->value();
  m.Bottom = spedDown->value();
  m.Left = spedLeft->value();
  m.Right = spedRight->value();
  return m;
}

void TfrmCrop::enableMargins(bool on) {
  for (QSpinBox *spin : {spedUp, spedDown, spedLeft, spedRight}) spin->setEnabled(on);
  btnReset->setEnabled(on);
  btnDefault->setEnabled(on);
}

// Clears the old state, opens the file, measures the picture, then enables the controls. It ends
// early in three cases: no such row or a file that does not open, both with Ok disabled, and a
// file without a usable video stream, with Ok enabled.
void TfrmCrop::FormShow() {
  setMinimumSize(minimumSizeHint());
  resize(std::max(615, minimumSizeHint().width()), std::max(435, minimumSizeHint().height()));
  lblSourceName->clear();
  lblPTS->clear();
  lblLength->clear();
  opened_ = false;
  {
    QSignalBlocker a(spedUp), b(spedDown), c(spedLeft), d(spedRight);
    for (QSpinBox *spin : {spedUp, spedDown, spedLeft, spedRight}) spin->setValue(0);
  }
  last_ = {};
  // Until the picture is measured, Ok would store margins measured on nothing over the
  // stored crop; the waits below serve events, so it could be pressed meanwhile.
  enableMargins(false);
  btnOk->setEnabled(false);
  if (row_ < 0 || row_ >= files_.Count()) return;
  const TlvFilesRecord &rec = files_.At(row_).Record;
  Preview->SetRenderJob(RenderJobOf(rec));
  if (!Preview->Open(rec.SourceFile)) {
    // The stored crop stays as it is: there is nothing here to measure a new one on.
    lblError->setText(Preview->LastError());
    lblError->show();
    return;
  }
  // Set before the stream check, because Ok also stores for a file without video: zero margins.
  opened_ = true;
  const std::string shown = ProgressFileText(rec.SourceFile);
  lblSourceName->setText(QString::fromStdString(shown == rec.SourceFile ? shown : shown + "  "));
  lblSourceName->setToolTip(QString::fromStdString(rec.SourceFile));
  lblLength->setText(QString::fromStdString(FormatSeconds(Preview->Duration())) + " Second");

  TAVProbe &probe = Preview->FFPlayer().AVProbe();
  TVideoStreamInfo video;
  if (probe.VideoStreamCount() <= 0 ||
      !probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), video) || video.Width <= 0 ||
      video.Height <= 0) {
    // Nothing to crop: Ok stores no margins.
    RectTracker->hide();
    // An invalid frame is the mark for nothing to crop: the tracker and spin handlers return at
    // once, and btnOkClick takes zero margins.
    frame_ = QRect();
    btnOk->setEnabled(true);
    Timer->start();
    return;
  }
  sourceWidth_ = video.Width;
  sourceHeight_ = video.Height;
  QImage first = Preview->FFPlayer().CurrentFrame().copy();
  if (first.isNull()) {
    // With no frame from the player yet, a black picture of the source size still gives the fit
    // its right shape.
    first = QImage(sourceWidth_, sourceHeight_, QImage::Format_BGR888);
    first.fill(Qt::black);
  }
  const QRect fitted = FitRect(first.width(), first.height(), BoxWidth, BoxHeight);
  imgPreview->SetFitted(fitted);
  imgPreview->Take(first);
  // The timer does not run yet, so the first repaint is asked for here.
  imgPreview->update();
  // Margins count from this inner frame, not from the fitted picture: a fit of 370 by 208 gives a
  // frame of 368 by 206.
  frame_ = fitted.adjusted(1, 1, -1, -1);
  RectTracker->SetLimits(frame_);
  // A range limits one margin on its own; that two opposite margins together leave MinSize is
  // checked below and in SpinChanged.
  spedUp->setRange(0, frame_.height() - TRectTracker::MinSize);
  spedDown->setRange(0, frame_.height() - TRectTracker::MinSize);
  spedLeft->setRange(0, frame_.width() - TRectTracker::MinSize);
  spedRight->setRange(0, frame_.width() - TRectTracker::MinSize);
  {
    // The view values restore the rectangle as the user left it on this file.
    QSignalBlocker a(spedUp), b(spedDown), c(spedLeft), d(spedRight);
    // The ranges have to be set first: setValue clamps, and under the initial range of 0 to 0
    // every stored view would become 0.
    spedUp->setValue(rec.CropUpView);
    spedDown->setValue(rec.CropDownView);
    spedLeft->setValue(rec.CropLeftView);
    spedRight->setValue(rec.CropRightView);
  }
  // Stored views that no longer fit (another box size) fall back to the whole picture.
  if (frame_.height() - spedUp->value() - spedDown->value() < TRectTracker::MinSize ||
      frame_.width() - spedLeft->value() - spedRight->value() < TRectTracker::MinSize) {
    QSignalBlocker a(spedUp), b(spedDown), c(spedLeft), d(spedRight);
    for (QSpinBox *spin : {spedUp, spedDown, spedLeft, spedRight}) spin->setValue(0);
  }
  // The signals were blocked, so SpinChanged did not record these values; without this a refused
  // change would fall back to zeros.
  last_ = ViewMargins();
  placeTracker();
  RectTracker->show();
  enableMargins(true);
  btnOk->setEnabled(true);
  Timer->start();
}

// Turns margins into the tracker's rectangle. With a frame of 368 by 206 at (1, 23) and margins
// left 20, right 40, top 10, bottom 30, the tracker lies at (21, 33) and measures 308 by 166.
void TfrmCrop::placeTracker() {
  const TCropMargins m = ViewMargins();
  RectTracker->setGeometry(frame_.left() + m.Left, frame_.top() + m.Top,
                           frame_.width() - m.Left - m.Right, frame_.height() - m.Top - m.Bottom);
  RectTracker->update();
}

void TfrmCrop::RectTrackerMoved() {
  if (!frame_.isValid()) return;
  // The four setValue calls signal one by one. Without the flag SpinChanged would see new and old
  // margins mixed after the first and move the tracker under the user's drag.
  moving_ = true;
  const QRect r = RectTracker->geometry();
  TCropMargins m;
  m.Top = std::max(0, r.top() - frame_.top());
  // Worked out from heights, since QRect::bottom() is one less than top plus height. In
  // placeTracker's example: 206 - 166 - 10 = 30. The max keeps a rectangle past the edge from
  // giving a negative margin.
  m.Bottom = std::max(0, frame_.height() - r.height() - (r.top() - frame_.top()));
  m.Left = std::max(0, r.left() - frame_.left());
  m.Right = std::max(0, frame_.width() - r.width() - (r.left() - frame_.left()));
  spedUp->setValue(m.Top);
  spedDown->setValue(m.Bottom);
  spedLeft->setValue(m.Left);
  spedRight->setValue(m.Right);
  last_ = m;
  moving_ = false;
}

void TfrmCrop::SpinChanged(QSpinBox *spin) {
  if (moving_ || !frame_.isValid()) return;
  const TCropMargins m = ViewMargins();
  // A change affects one axis, so the room left is checked for that axis alone.
  const bool vertical = spin == spedUp || spin == spedDown;
  const int kept = vertical ? frame_.height() - m.Top - m.Bottom : frame_.width() - m.Left - m.Right;
  if (kept < TRectTracker::MinSize) {
    // A margin cannot grow once the rectangle is at its smallest.
    QSignalBlocker quiet(spin);
    // The spin box already holds the refused value, so the one to go back to comes from last_.
    const int previous = spin == spedUp     ? last_.Top
                         : spin == spedDown ? last_.Bottom
                         : spin == spedLeft ? last_.Left
                                            : last_.Right;
    spin->setValue(previous);
    return;
  }
  last_ = m;
  placeTracker();
}

// Zeroes the margins silently and places the tracker once. The row keeps its stored crop until Ok.
void TfrmCrop::btnResetClick() {
  {
    QSignalBlocker a(spedUp), b(spedDown), c(spedLeft), d(spedRight);
    for (QSpinBox *spin : {spedUp, spedDown, spedLeft, spedRight}) spin->setValue(0);
  }
  last_ = {};
  if (frame_.isValid()) placeTracker();
}

void TfrmCrop::btnOkClick() {
  if (opened_ && row_ >= 0 && row_ < files_.Count()) {
    TlvFilesRecord &rec = files_.Record(row_);
    const TCropMargins view = frame_.isValid() ? ViewMargins() : TCropMargins{};
    rec.CropUpView = view.Top;
    rec.CropDownView = view.Bottom;
    rec.CropLeftView = view.Left;
    rec.CropRightView = view.Right;
    // The record keeps both forms: the view values bring the rectangle back on the next opening,
    // the source values are in the video's pixels. The scale is the frame's size because the view
    // margins were measured inside it.
    const TCropMargins source =
        CropToSource(view, sourceWidth_, sourceHeight_, frame_.width(), frame_.height());
    rec.CropTop = source.Top;
    rec.CropBottom = source.Bottom;
    rec.CropLeft = source.Left;
    rec.CropRight = source.Right;
    rec.ZoomMode = ZoomModeAfterCrop(rec.ZoomMode);
    // Announced after the last field is written, so whoever reacts reads a complete record.
    files_.RecordChanged(row_);
  }
  accept();
}
