// The editing dialogs' preview driven headless: the drawing on every previewed picture, the
// end of the file and Play after it, seeking on release, and a file that cannot be opened.
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include "fixtures/fixtures.h"
#include "player/ffplayer.h"
#include "ui/edit_preview.h"
#include "ui_testing.h"

using namespace ui_test;

namespace {

bool isGreen(const QImage &f, int x, int y) { return f.pixelColor(x, y) == QColor(0, 128, 0); }

} // namespace

class EditPreviewTest : public QObject {
  Q_OBJECT
private slots:
  void everyPictureShowsTheRowsCropFrame() {
    Scratch scratch;
    Seen seen; // outlives the preview, whose hook writes into it until it closes
    TEditPreview preview(nullptr);
    preview.show();
    TRenderJob job;
    job.Crop = {20, 10, 30, 40}; // top, bottom, left, right
    job.Brightness = 256;        // an effect runs too, and leaves the outline alone
    job.Saturation = 256;
    preview.SetRenderJob(job);
    preview.SetFrameObserver(seen.Observer());
    QVERIFY(preview.Open(fixtures::Path("av.avi")));
    QVERIFY(std::llabs(preview.Duration() - 2000000) < 100000);
    QVERIFY(preview.imgbtnpause->isEnabled());
    QVERIFY(!preview.imgbtnPlay->isEnabled());
    QVERIFY(WaitFor([&] { return seen.count > 0; }, 10000));
    const QImage f = seen.Last();
    QCOMPARE(f.size(), QSize(320, 240));
    // The outline's columns and rows in the middle of each side; nothing green inside.
    QVERIFY(isGreen(f, 30, 120));
    QVERIFY(isGreen(f, 320 - 40, 120));
    QVERIFY(isGreen(f, 160, 20));
    QVERIFY(isGreen(f, 160, 240 - 10));
    QVERIFY(!isGreen(f, 160, 120));
    QVERIFY(!isGreen(f, 10, 120));
  }

  void theEndHoldsAtTheStartUndrawnAndPlayDrawsAgain() {
    Scratch scratch;
    Seen seen;
    TEditPreview preview(nullptr);
    preview.show();
    preview.SetFrameObserver(seen.Observer());
    QSignalSpy ended(&preview, &TEditPreview::Ended);
    QVERIFY(preview.Open(fixtures::Path("av.avi")));
    QVERIFY(WaitFor([&] { return preview.Stopped(); }, 15000));
    QCOMPARE(ended.count(), 1);
    QVERIFY(preview.imgbtnPlay->isEnabled());
    QVERIFY(!preview.imgbtnpause->isEnabled());
    QVERIFY(preview.Opened()); // held paused at the start, not closed
    const int drawn = seen.count;
    QTest::qWait(300);
    QCOMPARE(int(seen.count), drawn);

    // Play lowers the flag: the pictures are drawn on again.
    preview.imgbtnPlayClick();
    QVERIFY(!preview.Stopped());
    QVERIFY(WaitFor([&] { return seen.count > drawn + 3; }, 10000));
    QVERIFY(!preview.imgbtnPlay->isEnabled());

    // So does a new opening after another end.
    QVERIFY(WaitFor([&] { return preview.Stopped(); }, 15000));
    QVERIFY(preview.Open(fixtures::Path("av.avi")));
    QVERIFY(!preview.Stopped());
  }

  void releasingTheBarSeeksToItsShareOfTheDuration() {
    Scratch scratch;
    TEditPreview preview(nullptr);
    preview.show();
    QVERIFY(preview.Open(LongSource()));
    preview.imgbtnPauseClick();
    QVERIFY(preview.Paused());
    preview.trcPreview->setValue(preview.trcPreview->maximum() / 2);
    emit preview.trcPreview->Released();
    // The held player shows the picture at the new place.
    QVERIFY(WaitFor([&] { return std::llabs(preview.Position() - 6000000) < 600000; }, 10000));
  }

  void aFileThatCannotBeOpenedLeavesBothButtonsOff() {
    Scratch scratch;
    TEditPreview preview(nullptr);
    QVERIFY(!preview.Open(fixtures::Path("random.bin")));
    QVERIFY(!preview.LastError().isEmpty());
    QVERIFY(!preview.imgbtnPlay->isEnabled());
    QVERIFY(!preview.imgbtnpause->isEnabled());
    QVERIFY(!preview.Opened());
  }
};

QTEST_MAIN(EditPreviewTest)
#include "edit_preview_test.moc"
