// What the windows write and show besides converting: output names, the progress
// window's texts, preview and snapshot, the exception text rule and the splash picture.
// The snapshot rules themselves are tested with the formats.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/ffmpeg_exception.h"
#include "formats/inifile.h"
#include "formats/output_name.h"
#include "formats/settings.h"
#include "ui/app_exception.h"
#include "ui/frm_cover.h"
#include "ui/frm_main.h"
#include "ui/frm_progress.h"
#include "ui_testing.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

// An output stream doesn't create missing folders, so the parents are made first. The names are
// tested by existence alone, so one byte of content is enough.
void touch(const std::string &path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table, and the slot
// with the same name without that ending then runs once per row. Settings and files go into a
// Scratch made inside the test that needs it, so rows and tests don't see each other's output.
class OutputFilesTest : public QObject {
  Q_OBJECT

private slots:
  void outputNames_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList() << "/media/clip.avi" << "_ipod.mp4" << "clip_(new)_ipod.mp4";
    // Both "_(new)" and "_(new_1)" are on disk, so the count moves on to "_(new_2)". The number
    // goes inside the brackets, before the suffix.
    QTest::newRow("numbered past existing")
        << QStringList({"clip_(new)_ipod.mp4", "clip_(new_1)_ipod.mp4"}) << "/media/clip.avi"
        << "_ipod.mp4" << "clip_(new_2)_ipod.mp4";
    QTest::newRow("only the last extension goes") << QStringList() << "/m/a.b.mkv" << ".avi"
                                                  << "a.b_(new).avi";
    QTest::newRow("no extension") << QStringList() << "/m/noext" << ".mp3" << "noext_(new).mp3";
    // The whole file name is compared, suffix included: an existing "clip_(new)_ipod.mp4" doesn't
    // block "clip_(new).mp4".
    QTest::newRow("another suffix is another name") << QStringList({"clip_(new)_ipod.mp4"})
                                                    << "/m/clip.avi" << ".mp4" << "clip_(new).mp4";
  }

  void outputNames() {
    QFETCH(QStringList, existing);
    QFETCH(QString, source);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    Scratch scratch;
    const std::string out = scratch.File("out");
    // MakeOutputName isn't passed the folder, so the setting must be stored before the call. It is
    // stored without a trailing slash here, and the expected path shows that one is added.
    TAppSettings(scratch.Settings()).SetOutPutDir(out);
    for (const QString &name : existing) touch(out + "/" + name.toStdString());
    QCOMPARE(QString::fromStdString(MakeOutputName(source.toStdString(), suffix.toStdString())),
             QString::fromStdString(out + "/") + expected);
  }

  void namesPromisedToTheRunCountAsTaken() {
    Scratch scratch;
    TAppSettings(scratch.Settings()).SetOutPutDir(scratch.File("out/"));
    TOutputNameSources sources;
    std::set<std::string> promised;
    // The set is captured by reference, so the name inserted after the first call is seen by the
    // second. Neither name is ever created on disk, which leaves this callback as the only reason
    // for "_(new_1)". The two sources differ in folder and extension but share the stem "clip",
    // and so compete for one output name.
    sources.Taken = [&](const std::string &p) { return promised.count(p) > 0; };
    const std::string first = MakeOutputName("/a/clip.avi", ".mp4", sources);
    promised.insert(first);
    const std::string second = MakeOutputName("/b/clip.mkv", ".mp4", sources);
    QCOMPARE(QString::fromStdString(first), QString::fromStdString(scratch.File("out/clip_(new).mp4")));
    QCOMPARE(QString::fromStdString(second), QString::fromStdString(scratch.File("out/clip_(new_1).mp4")));
  }

  void anOutputFolderThatCannotBeMadeFallsBackWithAWarning() {
    Scratch scratch;
    // The environment is set before anything asks for a default folder, so that defaults derived
    // from it land in the scratch folder instead of the user's home.
    qputenv("HOME", QByteArray::fromStdString(scratch.Path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(scratch.File("config")));
    // A regular file standing where a parent folder is needed makes creation fail for every user,
    // even one whom permissions wouldn't stop.
    touch(scratch.File("plain-file"));
    const std::string bad = scratch.File("plain-file/sub");
    TAppSettings(scratch.Settings()).SetOutPutDir(bad);
    QStringList warnings;
    TOutputNameSources sources;
    // Caption and text are joined so that one list comparison checks both, and also that exactly
    // one warning was given.
    sources.Warn = [&](const std::string &text, const std::string &caption) {
      warnings << QString::fromStdString(caption + "|" + text);
    };
    const std::string name = MakeOutputName("/m/clip.avi", ".mp4", sources);
    const std::string fallback = DefaultOutputFolder();
    QCOMPARE(warnings, QStringList{QString::fromStdString(
                           "Warning|Cannot create output directory:" + bad +
                           ".It will create default directory " + fallback + "!")});
    QCOMPARE(name, fallback + "/clip_(new).mp4");
    QVERIFY(fs::is_directory(fallback));
    // The fallback also replaces the unusable folder in the settings, so later readers get the
    // folder that exists.
    QCOMPARE(TAppSettings(scratch.Settings()).OutPutDir(), fallback);
  }

  // A full stop is added only when the last character's code is above that of the full stop (46).
  // The digit 5 (53) gets one; a comma (44) and a closing bracket (41) sort below it and stay as
  // they are. Empty text stays empty.
  void exceptionText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Cannot open file" << "Cannot open file.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("comma sorts before the full stop") << "Stopped," << "Stopped,";
    QTest::newRow("digit") << "Error 5" << "Error 5.";
    QTest::newRow("closing bracket sorts before it") << "Bad value (x)" << "Bad value (x)";
    QTest::newRow("empty") << "" << "";
  }

  void exceptionText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(ExceptionMessageText(message.toStdString())), shown);
  }

  // The exception's type picks the icon: FFmpegException gives a warning, another standard
  // exception an error. Both texts also pass through the full stop rule, and the application
  // title, set beforehand, becomes the caption.
  void exceptionsAreShownWithTheirIcons() {
    ServicesScope services;
    GlobalObject().SetAppTitle("Marlo HD Video Converter");
    ShowAppException(std::make_exception_ptr(FFmpegException("Codec not found")));
    ShowAppException(std::make_exception_ptr(std::runtime_error("Disk full")));
    QCOMPARE(services->Texts(), QStringList({"Codec not found.", "Disk full."}));
    QCOMPARE(services->Messages[0].Icon, TMsgIcon::Warning);
    QCOMPARE(services->Messages[0].Caption, QString("Marlo HD Video Converter"));
    QCOMPARE(services->Messages[1].Icon, TMsgIcon::Error);
  }

  // The share is cut, not rounded, and held within 0 to 100: 999999 of 3000000 is 33.3 and gives
  // 33, while 5000000 of 4000000 would be 125 and gives 100. A total of zero or less gives 0, with
  // no division. The values are wrapped in qint64 because a row's types must match its columns
  // exactly.
  void progressTexts_data() {
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("half") << qint64(45500000) << qint64(91000000) << 50;
    QTest::newRow("rounded down") << qint64(999999) << qint64(3000000) << 33;
    QTest::newRow("unknown length") << qint64(5000000) << qint64(-1) << 0;
    QTest::newRow("zero length") << qint64(5000000) << qint64(0) << 0;
    QTest::newRow("past the end") << qint64(5000000) << qint64(4000000) << 100;
  }

  void progressTexts() {
    QFETCH(qint64, current);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(ProgressPercent(current, total), percent);
  }

  void progressFileText() {
    const std::string shortPath(50, 'a');
    QCOMPARE(ProgressFileText(shortPath), shortPath);
    // The path has 75 characters. The first 44 are kept, then two dots and the extension with its
    // own dot follow, which makes 50 in all.
    const std::string longPath = "/home/user/" + std::string(60, 'b') + ".mkv";
    QCOMPARE(ProgressFileText(longPath), longPath.substr(0, 44) + "...mkv");
    // The only dot is in a folder's name, so it doesn't count as an extension and the shortened
    // text ends in the two dots alone.
    QCOMPARE(ProgressFileText("/very/long/folder.name/" + std::string(40, 'c')),
             ("/very/long/folder.name/" + std::string(40, 'c')).substr(0, 44) + "..");
  }

  void progressWindowShowsReportsAndResetsOnEveryShowing() {
    ServicesScope services;
    QImage preview(320, 120, QImage::Format_BGR888);
    preview.fill(QColor(255, 0, 0));
    int stops = 0;
    // The host's callbacks refer to the picture and the counter above, which are declared before
    // the window and so outlive it.
    TProgressHost host;
    host.Preview = [&]() -> const QImage * { return &preview; };
    host.Stop = [&] { ++stops; };
    host.News = [] { return BuiltInNews(); };
    TfrmProgress w(nullptr, host);
    w.BeginRun();
    w.show();
    QCOMPARE(w.windowTitle(), QString("Progress"));
    QVERIFY(w.ckOpen->isChecked());
    // Times are in microseconds and cut to whole seconds, so 45500000 shows as 45. The size is in
    // bytes and divided by 1000, and the file index counts from zero, so 0 of 3 shows as [1/3].
    w.ShowProgress(45500000, 91000000, 1234567, 0, 3, "/m/clip.avi");
    w.SetBar(50);
    QCOMPARE(w.lblTime->text(), QString("45 Second"));
    QCOMPARE(w.lblLength->text(), QString("91 Second"));
    QCOMPARE(w.lblSize->text(), QString("1234 kb"));
    QCOMPARE(w.lblProgress->text(), QString("[1/3]"));
    QCOMPARE(w.lblOutput->text(), QString("/m/clip.avi"));
    // A path longer than the window keeps its ends, and is whole in the tool tip.
    const QString deep = "/home/user/" + QString("very long folder name/").repeated(8) + "holiday.avi";
    w.ShowProgress(0, 1, 0, 0, 1, deep.toStdString());
    // The fit is measured in pixels with the label's own font, so the number of characters kept
    // can vary; only the two ends are checked.
    QVERIFY(w.lblOutput->fontMetrics().horizontalAdvance(w.lblOutput->text()) <= w.lblOutput->width());
    QVERIFY(w.lblOutput->text().startsWith("/home/user/"));
    QVERIFY(w.lblOutput->text().endsWith("holiday.avi"));
    QCOMPARE(w.lblOutput->toolTip(), deep);
    w.ShowProgress(45500000, 91000000, 1234567, 0, 3, "/m/clip.avi");
    QCOMPARE(w.progbarFile->value(), 50);
    QCOMPARE(w.mem1->text().toStdString(), BuiltInNews()[0].Info);

    // The picture is fitted by its width and centred in sky blue.
    w.RedrawPreview();
    const QImage shown = w.imgPreview->pixmap().toImage();
    // Scaled to a width of 389, the 320 by 120 picture is about 146 high, leaving bands of some 32
    // pixels above and below. Row 5 therefore lies in the band and row 105 in the picture.
    QCOMPARE(shown.size(), QSize(389, 210));
    QCOMPARE(shown.pixelColor(194, 5), PreviewSkyBlue);
    QCOMPARE(shown.pixelColor(194, 105), QColor(255, 0, 0));

    // A snapshot: the run's picture as it is, and the fitted picture the window shows.
    Scratch scratch;
    TIniFile(scratch.Settings()).WriteString(SettingsSection, "SnapOutPutDir", scratch.File("snaps"));
    w.imgbtnSnap->click();
    // A missing file loads as a null image with an empty size, so comparing sizes also proves that
    // the file was written. The small picture includes the sky blue bands.
    QCOMPARE(QImage(QString::fromStdString(scratch.File("snaps/Snapshot_full.bmp"))).size(),
             QSize(320, 120));
    QCOMPARE(QImage(QString::fromStdString(scratch.File("snaps/Snapshot_small.jpg"))).size(),
             QSize(389, 210));
    QVERIFY(services->OpenedFolders.isEmpty()); // only the main window opens the folder

    // The title bar's close stops the run like Cancel does; the next showing starts afresh
    // but keeps the shutdown choice.
    w.ckOpen->setChecked(false);
    w.ckShutDown->setChecked(true);
    w.close();
    QCOMPARE(stops, 1);
    w.BeginRun();
    w.show();
    QVERIFY(w.ckOpen->isChecked());
    QVERIFY(w.ckShutDown->isChecked());
    QCOMPARE(w.lblTime->text(), QString());
    QCOMPARE(w.progbarFile->value(), 0);
    w.btnCancel->click();
    QCOMPARE(stops, 2);
    QVERIFY(!w.isVisible());
  }

  // The scale is the smaller of the two ratios, and the spare room is halved. Exact halves go to
  // the even number: the wide picture's top is 105 / 2 = 52.5 and becomes 52, the tall one's left
  // is 339 / 2 = 169.5 and becomes 170. A picture without area gives a null rectangle.
  void fitRect_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("wide") << QSize(778, 210) << QRect(0, 52, 389, 105);
    QTest::newRow("tall") << QSize(100, 420) << QRect(170, 0, 50, 210);
    QTest::newRow("same shape") << QSize(389, 210) << QRect(0, 0, 389, 210);
    QTest::newRow("no area") << QSize(0, 10) << QRect();
  }

  void fitRect() {
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    QCOMPARE(FitRect(picture.width(), picture.height(), 389, 210), expected);
  }

  // Each picture has its own size, so the size alone tells which was chosen: the built-in one with
  // no skin folder, then the video cover, then the HD cover once it exists. JPEG may shift colours
  // but keeps dimensions.
  void splashTakesTheHdCoverWhenBothArePresent() {
    Scratch scratch;
    const std::string folder = scratch.Path() + "/";
    QCOMPARE(CoverPicture(folder).size(), BuiltInCover().size());
    fs::create_directories(folder + "skin");
    QImage video(100, 50, QImage::Format_RGB32), hd(120, 70, QImage::Format_RGB32);
    video.fill(Qt::red);
    hd.fill(Qt::blue);
    QVERIFY(video.save(QString::fromStdString(folder + "skin/videocover.jpg")));
    QCOMPARE(CoverPicture(folder).size(), QSize(100, 50));
    QVERIFY(hd.save(QString::fromStdString(folder + "skin/hdcover.jpg")));
    QCOMPARE(CoverPicture(folder).size(), QSize(120, 70));
    TfrmCover cover(folder);
    QCOMPARE(cover.size(), QSize(120, 70));
  }

  void openDialogFilterKeepsTheOrderAndBothCases() {
    const QStringList rows = OpenDialogFilter().split(";;");
    QCOMPARE(rows.size(), 37);
    // First what the libraries read, sound included, then the table's entries in order.
    QVERIFY(rows[0].startsWith("All Supported Media Files (*.avi *.AVI *.avm *.AVM"));
    // The spaces on both sides make each pattern match as a whole entry, so a longer extension
    // starting with the same letters can't pass for it.
    for (const char *p : {"*.mp3", "*.flac", "*.webm", "*.dv", "*.mkv", "*.ts", "*.m2ts"})
      QVERIFY2(rows[0].contains(QString(" ") + p + " "), p);
    QVERIFY(rows[1].startsWith("All Supported Video Formats (*.avi *.AVI *.avm *.AVM"));
    QCOMPARE(rows[3], QString("AVI files (*.avi *.AVI)"));
    QCOMPARE(rows.last(), QString("All files (*)"));
  }
};

// With the widgets module in use, this main creates a QApplication before the tests run, which the
// windows need in order to be constructed.
QTEST_MAIN(OutputFilesTest)
#include "output_files_test.moc"
