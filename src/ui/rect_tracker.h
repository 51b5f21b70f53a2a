// The crop dialog's rubber band: a dotted rectangle with eight square grips over a picture;
// a grip resizes it, the body moves it, and it never leaves its bounds or gets smaller than
// 10 x 10. It says when it is pressed and moved; what the rectangle means is the dialog's.
#pragma once

#include <QRect>
#include <QWidget>

enum class TGrip { None, Body, Left, Top, Right, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// Where a rectangle goes when `grip` is dragged by `delta` from `start`: the dragged edges
// follow the mouse but stop at the edges of `bounds` and short of `minimum`; the body keeps
// its size and stays inside `bounds`. Edges that are not dragged stay where they were.
QRect DraggedRect(const QRect &start, TGrip grip, const QPoint &delta, const QRect &bounds,
                  const QSize &minimum);

class TRectTracker : public QWidget {
  Q_OBJECT
public:
  static constexpr int MinSize = 10;
  static constexpr int GripSize = 7;

  explicit TRectTracker(QWidget *parent);
  // Where the rectangle may go, in the parent's coordinates.
  void SetLimits(const QRect &limits) { limits_ = limits; }
  const QRect &Limits() const { return limits_; }
  // The grip under a point of the tracker (its own coordinates).
  TGrip GripAt(const QPoint &pos) const;

signals:
  void Pressed();
  // After the tracker has followed a drag.
  void Moved();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  QRect limits_;
  TGrip grip_ = TGrip::None;
  QPoint pressAt_; // in the parent's coordinates
  QRect pressRect_;
};
