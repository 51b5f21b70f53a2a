// The rubber band's drawing, grips and drags.
#include "ui/rect_tracker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

// Works on half-open edges and clamps only the dragged ones. With start at 10,10 sized 50 x 40,
// bounds 100 x 100 at 0,0 and minimum 10 x 10, dragging Right by 100 takes r from 60 to 160, cut
// to 100, so the width is 90; dragging it by -100 stops at l + 10 = 20, width 10.
QRect DraggedRect(const QRect &start, TGrip grip, const QPoint &delta, const QRect &bounds,
                  const QSize &minimum) {
  int l = start.left(), t = start.top();
  int r = l + start.width(), b = t + start.height(); // one past the last pixel
  const int bl = bounds.left(), bt = bounds.top();
  const int br = bl + bounds.width(), bb = bt + bounds.height();
  if (grip == TGrip::Body) {
    const int w = r - l, h = b - t;
    // std::max keeps the upper limit from falling below the lower one, which std::clamp does not
    // allow; a rectangle wider than the bounds is pinned to their left edge.
    l = std::clamp(l + delta.x(), bl, std::max(bl, br - w));
    t = std::clamp(t + delta.y(), bt, std::max(bt, bb - h));
    return {l, t, w, h};
  }
  const bool left = grip == TGrip::Left || grip == TGrip::TopLeft || grip == TGrip::BottomLeft;
  const bool right = grip == TGrip::Right || grip == TGrip::TopRight || grip == TGrip::BottomRight;
  const bool top = grip == TGrip::Top || grip == TGrip::TopLeft || grip == TGrip::TopRight;
  const bool bottom = grip == TGrip::Bottom || grip == TGrip::BottomLeft || grip == TGrip::BottomRight;
  if (left) l = std::clamp(l + delta.x(), bl, std::max(bl, r - minimum.width()));
  if (right) r = std::clamp(r + delta.x(), std::min(br, l + minimum.width()), br);
  if (top) t = std::clamp(t + delta.y(), bt, std::max(bt, b - minimum.height()));
  if (bottom) b = std::clamp(b + delta.y(), std::min(bb, t + minimum.height()), bb);
  return {l, t, r - l, b - t};
}

TRectTracker::TRectTracker(QWidget *parent) : QWidget(parent) {
  setObjectName("RectTracker");
  setMouseTracking(true); // the cursor shows what a press would grab
  setMinimumSize(MinSize, MinSize);
}

namespace {

// The eight grips' squares within a tracker of the given size, in TGrip order from Left.
struct GripBox {
  TGrip Grip;
  QRect Box;
};

std::vector<GripBox> gripBoxes(const QSize &size) {
  const int g = TRectTracker::GripSize;
  const int w = size.width(), h = size.height();
  const int cx = (w - g) / 2, cy = (h - g) / 2, rx = w - g, by = h - g;
  return {{TGrip::TopLeft, {0, 0, g, g}},      {TGrip::Top, {cx, 0, g, g}},
          {TGrip::TopRight, {rx, 0, g, g}},    {TGrip::Right, {rx, cy, g, g}},
          {TGrip::BottomRight, {rx, by, g, g}}, {TGrip::Bottom, {cx, by, g, g}},
          {TGrip::BottomLeft, {0, by, g, g}},  {TGrip::Left, {0, cy, g, g}}};
}

Qt::CursorShape cursorOf(TGrip grip) {
  switch (grip) {
  case TGrip::Left:
  case TGrip::Right:
    return Qt::SizeHorCursor;
  case TGrip::Top:
  case TGrip::Bottom:
    return Qt::SizeVerCursor;
  case TGrip::TopLeft:
  case TGrip::BottomRight:
    return Qt::SizeFDiagCursor;
  case TGrip::TopRight:
  case TGrip::BottomLeft:
    return Qt::SizeBDiagCursor;
  case TGrip::Body:
    return Qt::SizeAllCursor;
  case TGrip::None:
    break;
  }
  return Qt::ArrowCursor;
}

} // namespace

// The first matching square wins, so the order in gripBoxes decides where squares overlap: at 10 x
// 10 the corner squares start at 0 and 3, and the point 5,5 gives TopLeft.
TGrip TRectTracker::GripAt(const QPoint &pos) const {
  for (const GripBox &g : gripBoxes(size()))
    if (g.Box.contains(pos)) return g.Grip;
  return rect().contains(pos) ? TGrip::Body : TGrip::None;
}

void TRectTracker::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Dotted in black over white, so that it shows on dark and light pictures alike.
  p.setPen(QPen(Qt::white, 1));
  // A one-pixel pen draws the outline one pixel past the width and height, so the rectangle is
  // shrunk to keep its right and bottom lines visible.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  for (const GripBox &g : gripBoxes(size())) {
    p.fillRect(g.Box, Qt::black);
    p.fillRect(g.Box.adjusted(1, 1, -1, -1), Qt::white);
  }
}

void TRectTracker::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  grip_ = GripAt(event->position().toPoint());
  // Kept in the parent's coordinates because the tracker itself moves during a drag, which would
  // shift its own coordinates under the mouse.
  pressAt_ = mapToParent(event->position().toPoint());
  pressRect_ = geometry();
  emit Pressed();
}

void TRectTracker::mouseMoveEvent(QMouseEvent *event) {
  if (grip_ == TGrip::None || !(event->buttons() & Qt::LeftButton)) {
    setCursor(cursorOf(GripAt(event->position().toPoint())));
    return;
  }
  const QPoint delta = mapToParent(event->position().toPoint()) - pressAt_;
  // Limits that were never set are an invalid QRect, so the parent's whole area applies.
  const QRect limits = limits_.isValid() ? limits_ : parentWidget()->rect();
  // Computed from the geometry at the press, not the current one, so when the mouse overshoots a
  // limit and comes back, the edge meets it again where it left off.
  setGeometry(DraggedRect(pressRect_, grip_, delta, limits, {MinSize, MinSize}));
  emit Moved();
}

void TRectTracker::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) grip_ = TGrip::None;
  QWidget::mouseReleaseEvent(event);
}
