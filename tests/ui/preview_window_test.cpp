// The floating window a running task shows its frames in: made on the user-interface thread
// for the worker that asks, sized and captioned by the frame, silent once the user closes
// it, and never made where no program installed it.
#include <QApplication>
#include <QTest>

#include <atomic>
#include <thread>

#include "engine/previewer.h"
#include "media/synccall.h"
#include "ui/preview_window.h"

namespace {

QList<TPreviewWidget *> previewWindows() {
  QList<TPreviewWidget *> found;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *p = dynamic_cast<TPreviewWidget *>(w)) found << p;
  return found;
}

// Shows the frame from a worker, as a task's video path does, while this thread serves it.
bool showFromWorker(TPreviewWindow &owner, const QImage &frame, int64_t pts) {
  std::atomic<bool> done{false};
  bool shown = false;
  std::thread worker([&] {
    shown = owner.Show(frame, pts);
    done = true;
  });
  const bool served = WaitPumping([&] { return done.load(); }, std::chrono::seconds(20));
  worker.join();
  return served && shown;
}

QImage filled(int w, int h, Qt::GlobalColor colour) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(colour);
  return image;
}

} // namespace

class PreviewWindowTest : public QObject {
  Q_OBJECT

private slots:
  void cleanup() { PreviewerFactory() = nullptr; }

  void nothingIsMadeUntilInstalled() {
    PreviewerFactory() = nullptr;
    TPreviewWindow owner;
    QVERIFY(!showFromWorker(owner, filled(64, 48, Qt::red), 0));
    QVERIFY(!owner.Exists());
    QVERIFY(previewWindows().isEmpty());
  }

  void framesShowInOneWindowUntilTheUserClosesIt() {
    InstallPreviewWindow();
    TPreviewWindow owner;
    QImage frame = filled(320, 240, Qt::red);
    QVERIFY(showFromWorker(owner, frame, 1'500'000));
    QVERIFY(owner.Exists());
    QCOMPARE(previewWindows().size(), 1);
    TPreviewWidget *window = previewWindows().first();
    QVERIFY(window->isVisible());
    QVERIFY(window->windowFlags().testFlags(Qt::Tool | Qt::WindowStaysOnTopHint));
    QCOMPARE(window->size(), QSize(320, 240));
    QCOMPARE(window->windowTitle(), QString("00:00:01.500"));
    // The engine paints its next frame into the same bitmap: the window keeps its copy.
    frame.fill(Qt::blue);
    QCOMPARE(window->Frame().pixelColor(5, 5), QColor(Qt::red));

    // A frame of another size resizes the same window.
    QVERIFY(showFromWorker(owner, filled(160, 120, Qt::green), 61'000'000));
    QCOMPARE(previewWindows().size(), 1);
    QCOMPARE(window->size(), QSize(160, 120));
    QCOMPARE(window->windowTitle(), QString("00:01:01.000"));

    // Closed by the user: the next frame is refused and shown nowhere.
    window->close();
    QVERIFY(!showFromWorker(owner, filled(160, 120, Qt::yellow), 62'000'000));
    QCOMPARE(window->windowTitle(), QString("00:01:01.000"));
    QCOMPARE(window->Frame().pixelColor(5, 5), QColor(Qt::green));

    owner.Free();
    QVERIFY(!owner.Exists());
    QVERIFY(previewWindows().isEmpty());
  }
};

QTEST_MAIN(PreviewWindowTest)
#include "preview_window_test.moc"
