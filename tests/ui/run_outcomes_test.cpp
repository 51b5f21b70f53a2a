// What the window tells about a run and how it ends one: failures named with their reasons,
// short outputs, a stop asked for before it happens, a signal that stops the run and closes
// the window, and the rows of a new run starting clean.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <csignal>
#include <fstream>
#include <unistd.h>
#include <filesystem>

#include "fixtures/fixtures.h"
#include "formats/catalogue.h"
#include "formats/inifile.h"
#include "formats/settings.h"
#include "media/avprobe.h"
#include "player/ffplayer.h"
#include "ui/file_list_panel.h"
#include "ui/format_picker.h"
#include "ui/formats_panel.h"
#include "ui/frm_main.h"
#include "ui/frm_progress.h"
#include "ui/frm_watermark.h"
#include "ui/preview_panel.h"
#include "ui/skins.h"
#include "ui_testing.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

constexpr int AviCode = 2604;
constexpr int Mp3Code = 2700;

void baseSettings(const Scratch &scratch) {
  TIniFile ini(scratch.Settings());
  ini.WriteString(SettingsSection, "OutPutDir", scratch.File("out"));
  ini.WriteString(SettingsSection, "FormatCode", std::to_string(AviCode));
  ini.WriteString(SettingsSection, "FormatName", FormatDisplayName(AviCode));
  ini.WriteString(FormatSectionName(AviCode), "paraVideoSize", "320x240");
}

QStringList filesIn(const std::string &folder) {
  QStringList names;
  if (fs::exists(folder))
    for (const auto &e : fs::directory_iterator(folder))
      names << QString::fromStdString(e.path().filename().string()) + ":" +
                   QString::number(fs::file_size(e.path()));
  return names;
}

} // namespace

class RunOutcomesTest : public QObject {
  Q_OBJECT

private slots:
  void aFirstStartShowsTheFormatThatDrivesTheControls() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow();
    QCOMPARE(frm->edt1->text().toStdString(), FormatDisplayName(DefaultFormatCode));
    QCOMPARE(frm->CurrentFormatCode(), std::to_string(DefaultFormatCode));
    frm->ShowPicker(false, false); // opens on the chosen format, its group open
    QVERIFY(frm->lst1->currentRow() >= 0);
    QCOMPARE(frm->lst1->currentItem()->text(), frm->edt1->text());
    // The skin that shows is the one the menu ticks; the sound is audible.
    emit frm->mnuSkin->aboutToShow();
    QVERIFY(frm->SkinActions[0]->isChecked());
    QVERIFY(!frm->SkinActions[1]->isChecked());
    QCOMPARE(frm->trcVolume->value(), 64);
    QCOMPARE(frm->FFPlayer().AudioVolume(), 64); // what the bar shows is what is heard
    closeWindow(frm);
  }

  void aStoredSkinNoneHasTicksTheSkinThatShows() {
    Scratch scratch;
    ServicesScope services;
    TIniFile(scratch.Settings()).WriteInteger(SettingsSection, "skinIndex", 99);
    auto frm = openWindow();
    emit frm->mnuSkin->aboutToShow();
    QCOMPARE(CurrentSkin(), 0);
    for (int i = 0; i < SkinCount; ++i) QCOMPARE(frm->SkinActions[i]->isChecked(), i == 0);
    closeWindow(frm);
  }

  // The entry under the highlight of an open drop-down list has the skin's highlight, not
  // the list's white with white letters: the format boxes' lists and the watermark text's
  // font, size and colour lists.
  void theHighlightedEntryOfADropDownListShowsInEverySkin() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow();
    TlvFilesRecord record;
    record.SourceFile = fixtures::Path("random.bin"); // nothing to preview
    TfrmWaterMark mark(nullptr, &record); // not the window's child: it lives on this stack
    mark.show();
    for (QComboBox *list : std::initializer_list<QComboBox *>{
             frm->cmbFrameRate, mark.suiFontCmb, mark.suiFontSizeCmb, mark.suiColorBoxcmb}) {
      QVERIFY(list->count() > 1);
      list->window()->activateWindow();
      for (int skin = 0; skin < SkinCount; ++skin) {
        ApplySkin(skin);
        list->showPopup();
        QAbstractItemView *view = list->view();
        QVERIFY(WaitFor([&] { return view->isVisible(); }, 2000));
        QApplication::processEvents();
        const QRect row = view->visualRect(view->currentIndex());
        QVERIFY(!row.isEmpty());
        const QImage shown = view->viewport()->grab(row).toImage();
        int white = 0;
        for (int y = 0; y < shown.height(); ++y)
          for (int x = 0; x < shown.width(); ++x)
            white += shown.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY2(white * 2 < shown.width() * shown.height(),
                 qPrintable(list->objectName() + " in " + Skin(skin).Name));
        list->hidePopup();
      }
    }
    ApplySkin(0);
    mark.close();
    closeWindow(frm);
  }

  void aStoredSilenceIsHeardAsSilence() {
    Scratch scratch;
    ServicesScope services;
    TAppSettings(scratch.Settings()).SetVolume(0);
    auto frm = openWindow();
    QCOMPARE(frm->trcVolume->value(), 0);
    QCOMPARE(frm->FFPlayer().AudioVolume(), 0);
    closeWindow(frm);
  }

  void destinationsAreTheNamesStartWritesAndFollowTheFormat() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    fs::create_directories(scratch.File("out"));
    std::ofstream(scratch.File("out") + "/b_(new).avi") << "taken";
    services->OpenFiles = {QString::fromStdString(CopyTo(fixtures::Path("av.avi"), scratch.File("a.avi"))),
                           QString::fromStdString(CopyTo(fixtures::Path("av.avi"), scratch.File("b.avi")))};
    frm->btnAddClick();
    QCOMPARE(Column(*frm, fcDestination), QStringList({"a_(new).avi", "b_(new_1).avi"}));
    frm->Formats->CurrentFormatCode = std::to_string(Mp3Code);
    emit frm->Formats->FormatChanged();
    QCOMPARE(Column(*frm, fcDestination), QStringList({"a_(new).mp3", "b_(new).mp3"}));

    // Start names only the checked rows, in list order; an unchecked row is named as though
    // it were checked after them, and the column follows every check and uncheck.
    services->OpenFiles = {QString::fromStdString(CopyTo(fixtures::Path("av.mkv"), scratch.File("a.mkv")))};
    frm->btnAddClick();
    QCOMPARE(Column(*frm, fcDestination), QStringList({"a_(new).mp3", "b_(new).mp3", "a_(new_1).mp3"}));
    TFileListModel &files = frm->Files();
    files.setData(files.index(0, fcSource), Qt::Unchecked, Qt::CheckStateRole); // a click
    QCOMPARE(Column(*frm, fcDestination), QStringList({"a_(new_1).mp3", "b_(new).mp3", "a_(new).mp3"}));
    frm->CheckAll(1);
    QCOMPARE(Column(*frm, fcDestination), QStringList({"a_(new).mp3", "b_(new).mp3", "a_(new_1).mp3"}));
    frm->CheckAll(2); // every row flipped: none checked, all named in list order
    QCOMPARE(Column(*frm, fcDestination), QStringList({"a_(new).mp3", "b_(new).mp3", "a_(new_1).mp3"}));
    files.SetChecked(2, true);
    QCOMPARE(Column(*frm, fcDestination), QStringList({"a_(new_1).mp3", "b_(new).mp3", "a_(new).mp3"}));
    const QString shown = Column(*frm, fcDestination)[2];
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress)[2], QString("100%"));
    // The one file Start wrote for a source named "a" is the one the column showed.
    const std::string written = scratch.File("out") + "/" + shown.toStdString();
    QVERIFY2(filesIn(scratch.File("out")).filter(QRegularExpression("^a_")).size() == 1 &&
                 fs::exists(written) && fs::file_size(written) > 0,
             qPrintable(filesIn(scratch.File("out")).join(", ")));
    closeWindow(frm);
  }

  void failuresAreNamedWithTheirReasons() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    const std::string gone = CopyTo(fixtures::Path("av.avi"), scratch.File("gone.avi"));
    const std::string broken = CopyTo(fixtures::Path("av.mp4"), scratch.File("broken.mp4"));
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(gone), QString::fromStdString(broken),
                           QString::fromStdString(fixtures::Path("av.mkv"))};
    frm->btnAddClick();
    QCOMPARE(frm->RowCount(), 3);
    fs::remove(gone);                               // deleted after it was added
    CopyTo(fixtures::Path("random.bin"), broken);   // spoilt after it was added
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList({"failed", "failed", "100%"}));
    const QStringList tips = Column(*frm, fcProgress, Qt::ToolTipRole);
    QVERIFY2(tips[0].contains("gone"), qPrintable(tips[0]));
    QVERIFY2(!tips[1].isEmpty(), "the broken file's reason");
    // The end of the run says what did not finish and why.
    QCOMPARE(int(services->Messages.size()), 1);
    const QString summary = services->Messages[0].Text;
    QVERIFY2(summary.startsWith("1 of 3 files finished."), qPrintable(summary));
    QVERIFY2(summary.contains("gone.avi: ") && summary.contains("broken.mp4: "), qPrintable(summary));
    closeWindow(frm);
  }

  void anOutputFolderNobodyMayWriteIsRefusedAtStart() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    // A folder that exists and takes no new file, not even from root.
    TAppSettings(scratch.Settings()).SetOutPutDir("/proc/self");
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi"))};
    frm->btnAddClick();
    frm->btnStartClick();
    QCOMPARE(int(services->Messages.size()), 1);
    QVERIFY(services->Messages[0].Text.startsWith("Cannot write into the output folder /proc/self"));
    QVERIFY(!frm->frmProgress());
    closeWindow(frm);
  }

  void aSourceThatEndsEarlyIsReportedShort() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    // The header promises 12 seconds; a third of the file is there.
    fixtures::MediaRecipe recipe;
    recipe.container = "matroska";
    recipe.vcodec = "mpeg4";
    recipe.acodec = "libmp3lame";
    recipe.seconds = 12;
    const std::string truncated = CopyTo(fixtures::Make("long.mkv", recipe), scratch.File("cut.mkv"));
    fs::resize_file(truncated, fs::file_size(truncated) / 3);
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(truncated)};
    frm->btnAddClick();
    QCOMPARE(frm->RowCount(), 1);
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList({"short"}));
    QVERIFY(Column(*frm, fcProgress, Qt::ToolTipRole)[0].contains("the source promised 12"));
    QCOMPARE(int(services->Messages.size()), 1);
    QVERIFY(services->Messages[0].Text.contains("Short: " + QString::fromStdString(truncated) + ": "));
    closeWindow(frm);
  }

  void closingEitherWindowDuringARunAsksFirst() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(CopyTo(LongSource(), scratch.File("one.avi")))};
    frm->btnAddClick();
    bool keptRunning = false, progressKept = false;
    StartWith(*frm, [&] {
      services->Answers = {QMessageBox::No, QMessageBox::No};
      frm->close(); // the main window: No keeps the run going
      keptRunning = frm->Running() && frm->isVisible();
      frm->frmProgress()->close(); // the progress window: No keeps it open
      progressKept = frm->frmProgress()->isVisible() && frm->Running();
      services->Answers = {QMessageBox::Yes};
      frm->frmProgress()->btnCancel->click();
    });
    QVERIFY(keptRunning);
    QVERIFY(progressKept);
    QCOMPARE(services->Texts().mid(0, 3),
             QStringList({"Stop the conversion?", "Stop the conversion?", "Stop the conversion?"}));
    QVERIFY(!frm->Running());
    QVERIFY(Column(*frm, fcProgress)[0].endsWith("stopped"));
    closeWindow(frm);
  }

  void aSignalStopsTheRunLeavesAPlayableFileAndClosesTheWindow() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    TMainOptions options;
    options.UpdateCheck = false;
    options.CatchSignals = true;
    auto frm = std::make_unique<TfrmMain>(options);
    frm->show();
    QVERIFY(WaitFor([&] { return !frm->edt1->text().isEmpty(); }, 5000));
    for (const char *name : {"one.avi", "two.avi"})
      services->OpenFiles << QString::fromStdString(CopyTo(LongSource(), scratch.File(name)));
    frm->btnAddClick();
    const std::string output = scratch.File("out") + "/one_(new).avi";
    StartWith(*frm, [&] {
      QVERIFY(WaitFor([&] { return fs::exists(output) && fs::file_size(output) > 50000; }, 20000));
      ::raise(SIGTERM);
    });
    QVERIFY(WaitFor([&] { return !frm->isVisible(); }, 10000));
    QVERIFY(ProbeDuration(output) > 0);
    // Nothing empty is left: the file that never started has no output.
    QCOMPARE(filesIn(scratch.File("out")).size(), 1);
    QVERIFY(services->Texts().filter("Do you really want to exit?").isEmpty());
    frm.reset();
  }

  void aNewRunStartsFromCleanRows() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi"))};
    frm->btnAddClick();
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList({"100%"}));
    int emptyAtStart = -1;
    StartWith(*frm, [&] { emptyAtStart = Column(*frm, fcProgress)[0] != "100%"; });
    QCOMPARE(emptyAtStart, 1);
    closeWindow(frm);
  }

  void habitsThatWork() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    // Files dropped from a file manager are added.
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(fixtures::Path("av.avi"))),
                  QUrl::fromLocalFile(QString::fromStdString(fixtures::Path("av.mkv")))});
    QCOMPARE(DroppedFiles(&drop).size(), 2);
    emit frm->lvFiles->FilesDropped(DroppedFiles(&drop));
    QCOMPARE(frm->RowCount(), 2);
    // The Delete key removes the selected row.
    frm->lvFiles->SelectRow(0);
    QTest::keyClick(frm->lvFiles, Qt::Key_Delete);
    QCOMPARE(frm->RowCount(), 1);
    // A folder typed into the output field is made and used.
    const QString typed = QString::fromStdString(scratch.File("typed/here"));
    frm->edDirectory->setText(typed);
    emit frm->edDirectory->editingFinished();
    QVERIFY(fs::is_directory(typed.toStdString()));
    QCOMPARE(TAppSettings(scratch.Settings()).OutPutDir(), typed.toStdString());
    QVERIFY(Column(*frm, fcDestination, Qt::ToolTipRole)[0].startsWith(typed));
    // Files named on the program's command line: a path relative to the working folder, and
    // a file manager's address whose blank is escaped.
    const QString fixture = QFileInfo(QString::fromStdString(fixtures::Path("av.mp4"))).absoluteFilePath();
    const QString spaced = QString::fromStdString(CopyTo(fixtures::Path("av.mp4"), scratch.File("with blank.mp4")));
    const QStringList named = CommandLineFiles(
        {QDir::current().relativeFilePath(fixture), QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded), ""});
    QCOMPARE(named, QStringList({fixture, spaced}));
    frm->AddFiles(named);
    QCOMPARE(Column(*frm, fcSource).mid(1), named);
    closeWindow(frm);
  }

  void theSeekBarFollowsThePlayAndAClickJumps() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(LongSource())};
    frm->btnAddClick();
    frm->imgbtnPlayClick();
    QVERIFY(WaitFor([&] { return frm->trcPreview->value() > 0; }, 10000));
    // A click at three quarters of the track moves the handle there, not a page toward it.
    const int x = frm->trcPreview->width() * 3 / 4;
    const int expected = frm->trcPreview->ValueAt(QPoint(x, frm->trcPreview->height() / 2));
    QVERIFY(expected > frm->trcPreview->maximum() / 2);
    QTest::mouseClick(frm->trcPreview, Qt::LeftButton, {}, QPoint(x, frm->trcPreview->height() / 2));
    QVERIFY(WaitFor([&] { return frm->lblTime->text() >= "00:00:08"; }, 10000));
    frm->StopPreview();
    closeWindow(frm);
  }
};

QTEST_MAIN(RunOutcomesTest)
#include "run_outcomes_test.moc"
