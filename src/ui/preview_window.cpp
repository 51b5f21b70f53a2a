// The Qt window of a task's preview and its registration with the engine.
#include "ui/preview_window.h"

#include "media/ffutils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

TPreviewWidget::TPreviewWidget()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
  // Closing only hides the window: whoever called the factory owns the widget through a unique_ptr
  // and can still ask Closed() afterwards.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Qt skips clearing the background, which works because ShowFrame makes the window exactly as
  // large as the frame that paintEvent draws.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewWidget::ShowFrame(const QImage &bitmap, int64_t pts) {
  if (closed_) return;
  // The engine reuses its bitmap for the next frame: keep a copy of our own.
  frame_ = bitmap.copy();
  setWindowTitle(QString::fromStdString(FormatMediaTime(pts)));
  if (size() != frame_.size()) setFixedSize(frame_.size());
  if (!isVisible()) {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.center() - QPoint(frame_.width() / 2, frame_.height() / 2));
    }
    show();
  }
  update();
}

void TPreviewWidget::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawImage(0, 0, frame_);
}

void TPreviewWidget::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

void TPreviewWidget::closeEvent(QCloseEvent *event) {
  // Set once and never reset, so ShowFrame ignores every later frame and the window cannot pop up
  // again.
  closed_ = true;
  QWidget::closeEvent(event);
}

void InstallPreviewWindow() {
  PreviewerFactory() = []() -> std::unique_ptr<TPreviewer> {
    // A QWidget cannot exist without a QApplication, so a console program gets null here; the
    // check runs at each request, not at installation.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<TPreviewWidget>();
  };
}
