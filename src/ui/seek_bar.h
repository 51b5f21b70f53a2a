// Pieces every preview box shares: the seek bar that seeks once on release and can mark a
// range, the flat play and pause buttons, and where the player's libraries are looked for.
// No player and no file here: the boxes that use them own those.
#pragma once

#include <QSlider>
#include <QStyle>

#include <string>

class QToolButton;

// A bar (the seek bar, the volume bar) whose click on the track jumps to the clicked place, and which tells when the
// user lets go: only then is its value final, so a drag seeks once. It may mark a range of
// its values (the trim dialog's start and end), drawn under the groove.
class TSeekBar : public QSlider {
  Q_OBJECT
public:
  explicit TSeekBar(QWidget *parent);
  // The bar's value for a point on it, as the style places the handle.
  int ValueAt(const QPoint &pos) const;

  // The marked range, in the bar's values; start == end marks nothing.
  void SetSelection(int start, int end);
  void SetSelStart(int start) { SetSelection(start, selEnd_); }
  void SetSelEnd(int end) { SetSelection(selStart_, end); }
  int SelStart() const { return selStart_; }
  int SelEnd() const { return selEnd_; }

signals:
  void Released();

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  int selStart_ = 0, selEnd_ = 0;
};

// A flat button with a standard icon and a hint, named as the windows name their controls.
QToolButton *PreviewButton(QWidget *parent, const char *name, const char *hint,
                           QStyle::StandardPixmap icon);

