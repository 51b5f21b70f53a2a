// The preview of the editing dialogs (trim, crop, effects): a panel the player draws into, the
// seek bar that seeks on release, the time labels, play and pause, the end of the file, and the
// hook that draws the row's effects, watermarks and crop frame on every previewed picture.
// The dialogs add their own controls around it; what a dialog stores is the dialog's business.
#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "render/render_job.h"
#include "ui/seek_bar.h"

class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QImage;
class TCustomPlayer;
class TFFPlayer;

class QDialog;

// An editing dialog opens its file while it shows, serving events. A close asked for then
// comes before the dialog's own event loop runs and would leave that loop waiting with the
// dialog hidden. True when the close was queued to run once the loop runs: `done` returns.
bool QueueDoneWhileShowing(QDialog *dialog, bool showing, int result);

class TEditPreview : public QWidget {
  Q_OBJECT
public:
  explicit TEditPreview(QWidget *parent);
  // Closes the player, waiting for its threads: no hook runs on a preview that is gone.
  ~TEditPreview() override;

  QFrame *imgPreview; // the panel the player draws into (black)
  TSeekBar *trcPreview;
  QLabel *lblPTS, *lblLength;
  QToolButton *imgbtnPlay, *imgbtnpause;

  TFFPlayer &FFPlayer() { return *player_; }

  // How the labels show a play position and the file's duration (microseconds).
  using TTimeText = std::function<QString(int64_t)>;
  void SetTimeTexts(TTimeText position, TTimeText duration);

  // Loads the player's libraries when needed and opens the file into the panel, playing, at
  // the main window's volume and mute. False with LastError() when the libraries or the file
  // fail; the buttons are then both disabled.
  bool Open(const std::string &file);
  const QString &LastError() const { return lastError_; }
  // Closes the file, waiting for the player's threads (after the opening, when one runs).
  void Close();
  bool Opened() const;

  // The end of the file was reached: the player waits paused at the start and the pictures
  // are shown as decoded, until Play or a new opening.
  bool Stopped() const { return stopped_; }
  bool Paused() const { return paused_; }
  int64_t Duration() const { return duration_; }
  // The player's play position in microseconds; 0 when nothing has played.
  int64_t Position() const;

  // What the hook draws: a row's effects and watermarks, then its crop margins as the exact
  // green outline. Safe to call while the file plays.
  void SetRenderJob(const TRenderJob &job);
  // Or a drawing of the caller's own (the effects dialog's live controls). Runs on the
  // player's video thread; an exception ends that picture's drawing and is logged.
  using TFrameRenderer = std::function<void(QImage &frame)>;
  void SetFrameRenderer(TFrameRenderer renderer);
  // Sees every drawn picture after the drawing, on the video thread (the crop dialog keeps a
  // copy to show in a box of its own).
  using TFrameObserver = std::function<void(const QImage &frame)>;
  void SetFrameObserver(TFrameObserver observer);

  // Shows `picture` where the panel was; the panel stays, hidden, as the player's host.
  void SetPictureWidget(QWidget *picture);

  void imgbtnPlayClick();
  void imgbtnPauseClick();
  void trcPreviewMouseUp();

signals:
  // The file opened (before Open returns): its duration in microseconds and picture size.
  void FileOpened(qint64 duration, int frameWidth, int frameHeight);
  void PositionChanged(qint64 pts);
  // The end of the file was handled (Stopped() is true).
  void Ended();

private:
  void FFPlayerFileOpen(int64_t ADuration, int AFrameWidth, int AFrameHeight, int &AScreenWidth,
                        int &AScreenHeight);
  void FFPlayerPosition(int64_t APTS);
  void FFPlayerState(TCustomPlayer *Sender, int AState);
  void FFPlayerHook(QImage &ABitmap);
  void setPlaying(bool playing);

  std::unique_ptr<TFFPlayer> player_;
  QVBoxLayout *box_;
  TTimeText positionText_, durationText_;
  std::string file_;
  QString lastError_;
  int64_t duration_ = 0;
  std::atomic<bool> stopped_{true}, paused_{false};
  // Opening waits for the player while serving events; a close asked for meanwhile is done
  // once the opening has returned.
  bool opening_ = false, closeAsked_ = false;
  std::mutex drawLock_; // the renderer and observer, swapped while the video thread reads them
  TFrameRenderer renderer_;
  TFrameObserver observer_;
};
