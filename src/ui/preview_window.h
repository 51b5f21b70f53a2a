// The floating window a running task shows its frames in, and the start-up call that lets
// the engine make it. Only shows what the engine hands it; never reads media itself.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

#include "engine/previewer.h"

// A tool window that stays on top with only a close box; dragging anywhere moves it,
// since it shows nothing that could take a click.
class TPreviewWidget final : public QWidget, public TPreviewer {
public:
  TPreviewWidget();
  // Sizes the client area to the bitmap, shows it (centred on the screen the first time)
  // with the time as caption. Nothing once the user has closed the window.
  void ShowFrame(const QImage &bitmap, int64_t pts) override;
  bool Closed() const override { return closed_; }
  const QImage &Frame() const { return frame_; }

protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

private:
  QImage frame_;
  bool closed_ = false;
};

// Makes the engine's preview windows this widget from now on. Called once at start-up
// by a program with windows; the window is only made while a widget application runs.
void InstallPreviewWindow();
