// The main window's preview box driven as a user drives it, headless: playing a row, pausing,
// the end of the file, the seek bar, volume and mute settings, and snapshots on disk.
#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QRegularExpression>
#include <QStatusBar>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>
#include "ui/file_list_panel.h"
#include "ui/preview_panel.h"

#include <filesystem>

#include "fixtures/fixtures.h"
#include "formats/inifile.h"
#include "formats/settings.h"
#include "player/ffplayer.h"
#include "ui/frm_main.h"
#include "ui_testing.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

std::string longSource() {
  fixtures::MediaRecipe recipe;
  recipe.container = "avi";
  recipe.vcodec = "mpeg4";
  recipe.acodec = "libmp3lame";
  recipe.seconds = 6;
  return fixtures::Make("preview.avi", recipe);
}

std::unique_ptr<TfrmMain> openWindow(const Scratch &scratch) {
  TIniFile ini(scratch.Settings());
  ini.WriteString(SettingsSection, "OutPutDir", scratch.File("out"));
  ini.WriteString(SettingsSection, "SnapOutPutDir", scratch.File("snaps"));
  return ::openWindow();
}

void doubleClickFirstRow(TfrmMain &frm) {
  frm.lvFiles->SelectRow(0);
  const QRect r = frm.lvFiles->visualRect(frm.Files().index(0, 0));
  // A double-click counts on the row the press before it chose, as a real one does.
  QTest::mouseClick(frm.lvFiles->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(frm.lvFiles->viewport(), Qt::LeftButton, {}, r.center());
}

} // namespace

class PreviewPaneTest : public QObject {
  Q_OBJECT
private slots:
  void doubleClickPlaysAndPauseHolds() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow(scratch);
    frm->AddFiles({QString::fromStdString(longSource())});
    QCOMPARE(frm->RowCount(), 1);

    doubleClickFirstRow(*frm);
    QVERIFY(!frm->Preview->PreviewStopped);
    QVERIFY(!frm->imgbtnPlay->isEnabled());
    QVERIFY(frm->imgbtnPAuse->isEnabled());
    // The duration arrives with the opening, the position while it plays.
    QVERIFY(WaitFor([&] { return frm->lblPTS->text() == "0:00:06"; }, 10000));
    QVERIFY(WaitFor([&] { return frm->lblTime->text() > "00:00:00.500"; }, 10000));
    QVERIFY(frm->mmoLog->toPlainText().contains("duration: 6.0"));
    // The probe report of the previewed file goes to the hidden log with it.
    QVERIFY(frm->mmoLog->toPlainText().contains(
        QString::fromStdString("File Name: " + frm->Files().At(0).Record.SourceFile)));

    QTest::mouseClick(frm->imgbtnPAuse, Qt::LeftButton);
    QVERIFY(frm->Preview->PreviewPaused);
    QTest::qWait(300); // a position already on its way may still land
    const QString held = frm->lblTime->text();
    QTest::qWait(700);
    QCOMPARE(frm->lblTime->text(), held);

    // Play resumes the same file where it stood.
    QTest::mouseClick(frm->imgbtnPlay, Qt::LeftButton);
    QVERIFY(!frm->Preview->PreviewPaused);
    QVERIFY(WaitFor([&] { return frm->lblTime->text() > held; }, 10000));

    QTest::mouseClick(frm->imgbtnStop, Qt::LeftButton);
    QVERIFY(frm->Preview->PreviewStopped);
    QVERIFY(!frm->FFPlayer().FileOpened());
    QCOMPARE(frm->lblTime->text(), QString("00:00:00"));
    QCOMPARE(frm->lblPTS->text(), QString("00:00:00"));
    QVERIFY(frm->imgbtnPlay->isEnabled());
    QVERIFY(!frm->imgbtnSnap->isEnabled());
    closeWindow(frm);
  }

  void endOfFileHoldsAtTheStartAsStopped() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow(scratch);
    frm->AddFiles({QString::fromStdString(fixtures::Path("av.avi"))});
    QTest::mouseClick(frm->imgbtnPlay, Qt::LeftButton);
    QVERIFY(!frm->Preview->PreviewStopped);
    QVERIFY(WaitFor([&] { return frm->Preview->PreviewStopped; }, 15000));
    QVERIFY(frm->imgbtnPlay->isEnabled());
    QVERIFY(!frm->imgbtnPAuse->isEnabled());
    QVERIFY(!frm->trcPreview->isEnabled());
    QCOMPARE(frm->lblTime->text(), QString("00:00:00"));
    // Play opens the file anew.
    QTest::mouseClick(frm->imgbtnPlay, Qt::LeftButton);
    QVERIFY(!frm->Preview->PreviewStopped);
    QVERIFY(WaitFor([&] { return frm->lblPTS->text() == "0:00:02"; }, 10000));
    closeWindow(frm);
  }

  void playOnAnEmptyListAddsThenPlays() {
    Scratch scratch;
    ServicesScope services;
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.mp4"))};
    auto frm = openWindow(scratch);
    QTest::mouseClick(frm->imgbtnPlay, Qt::LeftButton);
    QCOMPARE(frm->RowCount(), 1);
    QVERIFY(!frm->PlayAfterAdd);
    QVERIFY(!frm->Preview->PreviewStopped);
    QVERIFY(WaitFor([&] { return frm->lblPTS->text() == "0:00:02"; }, 10000));
    closeWindow(frm);
  }

  void seekBarReleaseSeeksToItsShareOfTheFile() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow(scratch);
    frm->AddFiles({QString::fromStdString(longSource())});
    doubleClickFirstRow(*frm);
    QVERIFY(WaitFor([&] { return frm->Preview->PreviewDuration > 0; }, 10000));
    QTest::mouseClick(frm->imgbtnPAuse, Qt::LeftButton);
    QCOMPARE(frm->trcPreview->maximum(), frm->trcPreview->width());
    frm->trcPreview->setValue(frm->trcPreview->maximum() * 3 / 4);
    QTest::mouseRelease(frm->trcPreview, Qt::LeftButton);
    // Three quarters of six seconds, shown while paused.
    QVERIFY(WaitFor([&] { return frm->lblTime->text().startsWith("00:00:04"); }, 10000));
    closeWindow(frm);
  }

  void volumeAndMuteReachThePlayerAndTheSettings() {
    Scratch scratch;
    ServicesScope services;
    {
      TIniFile ini(scratch.Settings());
      ini.WriteInteger(SettingsSection, "volume", 40);
      ini.WriteInteger(SettingsSection, "mute", 1);
    }
    auto frm = openWindow(scratch);
    QCOMPARE(frm->FFPlayer().AudioVolume(), 40);
    QVERIFY(frm->FFPlayer().Mute());

    QTest::mouseClick(frm->ckMute, Qt::LeftButton);
    QVERIFY(!frm->FFPlayer().Mute());
    QCOMPARE(TAppSettings().Mute(), false);
    frm->trcVolume->setValue(100);
    QCOMPARE(frm->FFPlayer().AudioVolume(), 100);
    QTest::mouseRelease(frm->trcVolume, Qt::LeftButton);
    QCOMPARE(TAppSettings().Volume(), 100);
    closeWindow(frm);
  }

  void snapshotWritesThePicturesAndOpensTheFolder() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow(scratch);
    QTest::mouseClick(frm->imgbtnSnap, Qt::LeftButton); // nothing open: nothing written
    frm->imgbtnSnapClick();
    QVERIFY(!fs::exists(scratch.File("snaps")) || fs::is_empty(scratch.File("snaps")));

    frm->AddFiles({QString::fromStdString(fixtures::Path("av.mp4"))});
    doubleClickFirstRow(*frm);
    QVERIFY(WaitFor([&] { return frm->lblTime->text() > "00:00:00.200"; }, 10000));
    QTest::mouseClick(frm->imgbtnPAuse, Qt::LeftButton);
    QTest::mouseClick(frm->imgbtnSnap, Qt::LeftButton);

    // Named after the source and the paused position, which the picture's time gives.
    const std::string folder = scratch.File("snaps") + "/";
    auto written = [&] {
      QStringList names = QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
      return names;
    };
    const QStringList names = written();
    QCOMPARE(names.size(), 4);
    const QString stem = names[0].left(names[0].indexOf("_full"));
    QVERIFY2(QRegularExpression("^av_00-00-0\\d\\.\\d{3}$").match(stem).hasMatch(), qPrintable(stem));
    const struct {
      const char *suffix;
      QSize size;
    } cases[] = {{"_full.bmp", {320, 240}},
                 {"_small.bmp", {228, 171}}, // fitted in the panel, shape kept
                 {"_full.jpg", {320, 240}},
                 {"_small.jpg", {228, 171}}};
    for (const auto &c : cases) {
      const QImage picture(QString::fromStdString(folder) + stem + c.suffix);
      QVERIFY2(!picture.isNull(), c.suffix);
      QCOMPARE(picture.size(), c.size);
    }
    QCOMPARE(services->OpenedFolders, QStringList{QString::fromStdString(folder)});
    // The status line says where they went.
    QVERIFY(frm->statusBar()->currentMessage().contains(QString::fromStdString(folder)));
    QVERIFY(frm->statusBar()->currentMessage().contains(stem + "_full.jpg"));

    // A second snapshot of the same picture takes the next name instead of overwriting;
    // only the JPEG pictures when BMP is off.
    TIniFile(scratch.Settings()).WriteInteger(SettingsSection, "snapBmp", 0);
    frm->imgbtnSnapClick();
    QCOMPARE(written().size(), 6);
    QVERIFY(written().contains(stem + "_1_small.jpg"));
    QVERIFY(!written().contains(stem + "_1_full.bmp"));

    // A picture that cannot be written is reported, and the folder is not shown as if done.
    TIniFile(scratch.Settings()).WriteString(SettingsSection, "SnapOutPutDir", "/proc/self");
    services->OpenedFolders.clear();
    frm->imgbtnSnapClick();
    QCOMPARE(services->Messages.size(), size_t(1));
    QVERIFY(services->Messages[0].Text.contains("/proc/self/av_"));
    QVERIFY(services->OpenedFolders.isEmpty());
    closeWindow(frm);
  }
};

QTEST_MAIN(PreviewPaneTest)
#include "preview_pane_test.moc"
