// The crop dialog: margins cut off one row's picture, chosen with a rubber band over the
// playing preview or with four spin boxes. Writes the row's crop fields (source pixels and the
// dialog's own view values) and its zoom mode on Ok; made anew for every opening.
#pragma once

#include <QDialog>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "render/render_job.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class TCropBox;
class TEditPreview;
class TFileListModel;
class TRectTracker;

class TfrmCrop : public QDialog {
  Q_OBJECT
public:
  // The box the picture is fitted into.
  static constexpr int BoxWidth = 370, BoxHeight = 253;

  TfrmCrop(QWidget *parent, TFileListModel &files, int row);
  ~TfrmCrop() override;

  TEditPreview *Preview;
  TCropBox *imgPreview;
  TRectTracker *RectTracker;
  QSpinBox *spedUp, *spedDown, *spedLeft, *spedRight;
  QLabel *lblSourceName, *lblPTS, *lblLength, *lblError;
  QPushButton *btnReset, *btnDefault, *btnOk, *btnCancel;
  QTimer *Timer;

  // The picture frame in the box's coordinates: the fitted picture less a pixel each side.
  QRect Frame() const { return frame_; }
  int SourceWidth() const { return sourceWidth_; }
  int SourceHeight() const { return sourceHeight_; }
  // The latest drawn picture the box shows (source size).
  QImage DisplayPicture() const;
  // The margins as the spin boxes show them, in preview pixels.
  TCropMargins ViewMargins() const;

  void FormShow();
  void btnResetClick();
  void btnOkClick();
  // The tracker was dragged: the spin boxes follow it.
  void RectTrackerMoved();
  // A spin box changed: the tracker follows, unless the rectangle would get too small.
  void SpinChanged(QSpinBox *spin);

protected:
  void showEvent(QShowEvent *event) override;
  void done(int result) override;
  bool showing_ = false; // inside the showing, before the dialog's event loop runs

private:
  void placeTracker();
  void enableMargins(bool on);

  TFileListModel &files_;
  int row_;
  bool opened_ = false; // the row's file plays: Ok may store
  bool moving_ = false; // the tracker sets the spin boxes
  QRect frame_;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  TCropMargins last_; // the last accepted value of each spin box
};
