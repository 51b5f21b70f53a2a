// The cross-thread owner of a task's preview window and the process-wide factory slot.
// Knows the window only by its interface; no widget code lives here.
#include "engine/previewer.h"

#include "media/synccall.h"

#include <stdexcept>

TPreviewerFactory &PreviewerFactory() {
  static TPreviewerFactory factory;
  return factory;
}

std::mutex &PreviewLock() {
  static std::mutex lock;
  return lock;
}

TPreviewWindow::~TPreviewWindow() { Free(); }

// window_ is only ever touched on the user-interface thread (inside SyncCall), so it
// needs no lock, and a worker waiting in Show() can never block a Free() there.
bool TPreviewWindow::Show(const QImage &bitmap, int64_t pts) {
  bool shown = false;
  try {
    SyncCall([&] {
      if (!window_ && PreviewerFactory()) window_ = PreviewerFactory()();
      hasWindow_ = window_ != nullptr;
      if (!window_ || window_->Closed()) return;
      window_->ShowFrame(bitmap, pts);
      shown = true;
    });
  } catch (const std::runtime_error &) {
    return false; // the application is going away: no more previews
  }
  return shown;
}

void TPreviewWindow::Free() {
  // Spares the release of every task without a window a trip to the UI thread.
  if (!hasWindow_) return;
  try {
    SyncCall([&] {
      window_.reset();
      hasWindow_ = false;
    });
  } catch (const std::runtime_error &) {
    // The application is gone, and with it the thread that could free the widget;
    // leaking it beats destroying it on the wrong thread.
    (void)window_.release();
    hasWindow_ = false;
  }
}

bool TPreviewWindow::Exists() const { return hasWindow_; }
