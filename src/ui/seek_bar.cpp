// The shared seek bar: jump-to-click, one seek on release, and the marked range; the flat
// preview buttons and the player's library folder.
#include "ui/seek_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QToolButton>

#include <algorithm>

TSeekBar::TSeekBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

int TSeekBar::ValueAt(const QPoint &pos) const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const int span = groove.width() - handle.width();
  const int x = pos.x() - groove.x() - handle.width() / 2;
  return QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(span, 1),
                                         opt.upsideDown);
}

void TSeekBar::SetSelection(int start, int end) {
  if (start == selStart_ && end == selEnd_) return;
  selStart_ = start;
  selEnd_ = end;
  update();
}

void TSeekBar::mousePressEvent(QMouseEvent *event) {
  // A click on the track jumps there at once instead of paging a little toward it.
  if (event->button() == Qt::LeftButton) {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (!handle.contains(event->position().toPoint())) setValue(ValueAt(event->position().toPoint()));
  }
  QSlider::mousePressEvent(event);
}

void TSeekBar::mouseReleaseEvent(QMouseEvent *event) {
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit Released();
}

void TSeekBar::paintEvent(QPaintEvent *event) {
  if (selEnd_ > selStart_ && maximum() > minimum()) {
    // The range is a strip below the groove, from where the handle's centre stands at its
    // start to where it stands at its end; the style's own fill of the groove stays apart.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = std::max(groove.width() - handle.width(), 1);
    auto at = [&](int v) {
      return groove.x() + handle.width() / 2 +
             QStyle::sliderPositionFromValue(minimum(), maximum(), v, span, opt.upsideDown);
    };
    QSlider::paintEvent(event);
    QPainter p(this);
    const int x0 = at(std::clamp(selStart_, minimum(), maximum()));
    const int x1 = at(std::clamp(selEnd_, minimum(), maximum()));
    const int y = std::min(height() - 3, handle.bottom() + 1);
    const QColor mark = palette().color(QPalette::Highlight).darker(130);
    p.fillRect(QRect(QPoint(x0, y), QPoint(x1, y + 2)), mark);
    p.fillRect(QRect(QPoint(x0, y - 3), QPoint(x0, y + 2)), mark);
    p.fillRect(QRect(QPoint(x1, y - 3), QPoint(x1, y + 2)), mark);
    return;
  }
  QSlider::paintEvent(event);
}

QToolButton *PreviewButton(QWidget *parent, const char *name, const char *hint,
                           QStyle::StandardPixmap icon) {
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setIcon(parent->style()->standardIcon(icon));
  b->setAutoRaise(true);
  return b;
}
