// The main window's preview box: plays one file with the preview player into its video panel,
// with play, pause, stop, a seek bar, time labels, volume, mute and snapshots. Which file plays
// is the host's to say; decoding and timing are the player's.
#pragma once

#include <QGroupBox>

#include <functional>
#include <memory>
#include <string>

#include "ui/seek_bar.h"

class QCheckBox;
class QFrame;
class QLabel;
class QToolButton;
class TCustomPlayer;
class TFFPlayer;

struct TPreviewHost {
  // The source to play: the selected row's, selecting the first row when none is; empty when
  // the list has no row.
  std::function<std::string()> SourceToPlay;
  // Play found the list empty: the host adds files and plays the first when any came.
  std::function<void()> AddThenPlay;
  // Lines for the hidden log (library failures, the played file's report).
  std::function<void(const QString &)> Log;
  // Where a snapshot went, for the status line.
  std::function<void(const QString &)> Status;
};

class TPreviewPanel : public QGroupBox {
  Q_OBJECT
public:
  TPreviewPanel(QWidget *parent, TPreviewHost host);
  ~TPreviewPanel() override;

  QFrame *pan1;
  TSeekBar *trcPreview, *trcVolume;
  QLabel *lblTime, *lblPTS;
  QToolButton *imgbtnPlay, *imgbtnPAuse, *imgbtnStop, *imgbtnSnap;
  QCheckBox *ckMute;

  bool PreviewStopped = true, PreviewPaused = false;
  int64_t PreviewDuration = 0; // microseconds

  TFFPlayer &FFPlayer() { return *player_; }
  // The box as the window shows it first: nothing plays, sound from the settings.
  void Reset();
  void LoadSoundSettings();

  void imgbtnPlayClick();
  void imgbtnPauseClick();
  void StopPreview();
  void imgbtnSnapClick();
  void FFPlayerFileOpen(TCustomPlayer *Sender, int64_t ADuration, int AFrameWidth,
                        int AFrameHeight, int &AScreenWidth, int &AScreenHeight);
  void FFPlayerPosition(TCustomPlayer *Sender, int64_t APTS);
  void FFPlayerState(TCustomPlayer *Sender, int AState);
  void ckMuteClick();
  void trcVolumeChange();
  void trcVolumeMouseUp();
  void trcPreviewMouseUp();

private:
  void open(const std::string &source);
  void setButtons(bool playing);

  TPreviewHost host_;
  std::unique_ptr<TFFPlayer> player_;
  std::string source_; // the file that plays, for snapshot names
};
