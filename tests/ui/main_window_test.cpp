// The main window driven as a user drives it, headless: adding files, choosing formats and
// adjusting their controls, converting through the progress window, pausing, stopping, closing.
#include <QCheckBox>
#include <QSlider>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include "ui/file_list_panel.h"
#include "ui/preview_panel.h"

#include <filesystem>

#include "fixtures/first_picture.h"
#include "fixtures/fixtures.h"
#include "formats/catalogue.h"
#include "formats/inifile.h"
#include "formats/settings.h"
#include "media/avprobe.h"
#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/framebitmap.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include "ui/format_picker.h"
#include "ui/frm_main.h"
#include "ui/frm_progress.h"
#include "ui/skins.h"
#include "ui_testing.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

// The code serves twice: it is the stored FormatCode, and FormatSectionName turns it into the ini
// section that holds this format's own picks.
constexpr int AviCode = 2604;
constexpr const char *AviName = "AVI Video (*.avi)";
constexpr int Mp3Code = 2700;

std::string aviSection() { return FormatSectionName(AviCode); }

// The settings a test starts from: the AVI format at 320x240, outputs into the scratch folder.
void baseSettings(const Scratch &scratch) {
  // This has to run before openWindow, which reads the settings file: the tests expect these
  // values in the controls of a freshly opened window.
  TIniFile ini(scratch.Settings());
  ini.WriteString(SettingsSection, "OutPutDir", scratch.File("out"));
  ini.WriteString(SettingsSection, "FormatCode", std::to_string(AviCode));
  ini.WriteString(SettingsSection, "FormatName", AviName);
  // The size differs on purpose from the profile's 640x480, so a test can tell a stored pick from
  // a profile default.
  ini.WriteString(aviSection(), "paraVideoSize", "320x240");
}

std::string pick(const Scratch &scratch, int code, const std::string &key) {
  return TIniFile(scratch.Settings()).ReadString(FormatSectionName(code), key, "<none>");
}

// Finds the row of a format in the picker, opening its group first if it is collapsed. A collapsed
// group has no format rows, and opening one shifts the rows below it, so the search is a second
// pass from the top and the result holds only until a group is toggled. The result is -1 when no
// row has the code; callers hand it straight to ChooseFormat, so the code must be one the picker
// lists.
int pickerRowOf(TfrmMain &frm, int code) {
  const int group = FormatGroupOf(code);
  for (int i = 0; i < frm.lst1->count(); ++i) {
    const TItemInfo info = frm.lst1->Info(i);
    if (info.IsGroupRow && info.Code == group && info.Collapsed) frm.lst1->ExpandGroup(i, 49);
  }
  for (int i = 0; i < frm.lst1->count(); ++i)
    if (frm.lst1->Info(i).IsFormatRow && frm.lst1->Info(i).Code == code) return i;
  return -1;
}


} // namespace

// Each test builds its own world in a fixed order: a Scratch folder, a ServicesScope, the base
// settings and then the window, so the window goes before what it uses. The services object
// replaces the dialogs and the desktop: OpenFiles, Folder and Answers are set before a command,
// while Messages, Beeps, OpenedFolders, PowerOffs and Calls record what the window asked for.
// Conversions go through StartWith, whose callback acts while the run is under way; the results
// are read as soon as it returns. A slot ending in _data supplies the rows for the test of the
// same name.
class MainWindowTest : public QObject {
  Q_OBJECT

private slots:
  void addFillsRowsAndSkipsDuplicatesFoldersAndUnreadableFiles() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    const std::string av = fixtures::Path("av.avi");
    // Two files whose names differ only in case, so the duplicate check must not fold case. The
    // folder has to be on a case-sensitive file system, or the second copy would replace the
    // first.
    const std::string upper = CopyTo(av, scratch.File("AV.avi"));
    const std::string lower = CopyTo(av, scratch.File("av.avi"));
    auto frm = openWindow();
    // Five names go in: one file twice, a folder, an unreadable file and the name in capitals. Two
    // rows must come out, in the order they were given.
    services->OpenFiles = {QString::fromStdString(lower), QString::fromStdString(lower),
                           QString::fromStdString(scratch.Path()),
                           QString::fromStdString(fixtures::Path("random.bin")),
                           QString::fromStdString(upper)};
    frm->btnAddClick();

    // The default entry shows every readable file; the two lists follow it.
    QVERIFY(services->OpenFilter.startsWith("All Supported Media Files ("));
    QVERIFY(services->OpenFilter.contains("*.webm"));
    QVERIFY(services->OpenFilter.contains(";;All Supported Video Formats ("));
    QCOMPARE(Column(*frm, fcSource), QStringList({QString::fromStdString(lower),
                                                   QString::fromStdString(upper)}));
    QCOMPARE(Column(*frm, fcLength), QStringList({"0:00:02", "0:00:02"}));
    QCOMPARE(Column(*frm, fcTrimmed), QStringList({"0:00:02", "0:00:02"}));
    // The names Start will write for the chosen format.
    QCOMPARE(Column(*frm, fcDestination), QStringList({"av_(new).avi", "AV_(new).avi"}));
    QCOMPARE(Column(*frm, fcProgress), QStringList({"", ""}));
    QVERIFY(frm->Files().Checked(0));
    const TlvFilesRecord &rec = frm->Files().At(1).Record;
    // The row is number 1, but its file was entry 4 of the five names counted from zero, so the
    // skipped entries still use up their numbers.
    QCOMPARE(rec.OpenIndex, 4);
    // Whole seconds, while the probe reports microseconds: about 2000000 becomes 2.
    QCOMPARE(rec.DurationSec, 2);
    QCOMPARE(rec.ZoomMode, std::string("lbox"));
    QCOMPARE(rec.DestFile, scratch.File("out") + "/AV_(new).avi");
    QVERIFY(frm->btnStart->isEnabled());
    QCOMPARE(frm->CCAVC().TaskCount(), 0); // the probing tasks are gone
    // The file that cannot be read is named with the reason.
    QCOMPARE(int(services->Messages.size()), 1);
    // One message for five names: the repeated file and the folder are passed over silently, and
    // only the unreadable file is reported.
    QVERIFY(services->Messages[0].Text.contains(QString::fromStdString(fixtures::Path("random.bin")) + ": "));

    frm->btnAddClick(); // the same files again add nothing
    QCOMPARE(frm->RowCount(), 2);
    closeWindow(frm);
  }

  // The list's captions stay whole in a font larger than the one the widths were made for.
  void columnCaptionsAreWholeInALargeFont() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    // The font grows only after the window has laid out its columns, so the old widths can be too
    // small and the test depends on the new layout.
    frm->lvFiles->header()->setStyleSheet("font-size: 16pt;");
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi"))};
    frm->btnAddClick(); // the first row lays the columns out again
    QCOMPARE(frm->RowCount(), 1);
    // The header's size hint is the width a caption needs in the current font, so a narrower
    // column would cut it off.
    for (int col = 0; col < fcColumnCount; ++col)
      QVERIFY2(frm->lvFiles->columnWidth(col) >= frm->lvFiles->header()->sectionSizeHint(col),
               qPrintable(frm->Files().headerData(col, Qt::Horizontal, Qt::DisplayRole).toString()));
    closeWindow(frm);
  }

  void removeClearAndCheckCommands() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    for (const char *name : {"av.avi", "av.mp4", "av.mkv"})
      services->OpenFiles << QString::fromStdString(fixtures::Path(name));
    frm->btnAddClick();
    QCOMPARE(frm->RowCount(), 3);

    auto checks = [&] {
      QString s;
      for (int i = 0; i < frm->RowCount(); ++i)
        s += frm->Files().Checked(i) ? "1" : "0";
      return s;
    };
    frm->Files().SetChecked(1, false);
    // With row 1 unchecked the marks read 101, and 2 inverts them to 010. Below, 1 checks every
    // row and 0 unchecks every row.
    frm->CheckAll(2);
    QCOMPARE(checks(), QString("010"));
    frm->CheckAll(1);
    QCOMPARE(checks(), QString("111"));
    frm->CheckAll(0);
    QCOMPARE(checks(), QString("000"));
    // CheckSelected touches the selected row alone, so 000 becomes 001.
    frm->lvFiles->SelectRow(2);
    frm->CheckSelected(true);
    QCOMPARE(checks(), QString("001"));

    frm->btnRemoveClick(); // the last row: the new last row is selected
    QCOMPARE(frm->RowCount(), 2);
    QCOMPARE(frm->lvFiles->SelectedRow(), 1);
    frm->lvFiles->SelectRow(0);
    frm->btnRemoveClick(); // the first row: the row that moved up is selected
    QCOMPARE(Column(*frm, fcSource), QStringList({QString::fromStdString(fixtures::Path("av.mp4"))}));
    QCOMPARE(frm->lvFiles->SelectedRow(), 0);
    frm->btnClearClick();
    QCOMPARE(frm->RowCount(), 0);
    closeWindow(frm);
  }

  // Follows a pick both ways: from the settings into the controls when a format is chosen, and
  // from a control into the format's section as soon as it changes. Both formats are visited twice
  // to show that the picks are kept per format.
  void choosingFormatsFillsControlsAndWritesPicks() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();

    // Sound only: the five video controls are off whatever their lists say.
    frm->ChooseFormat(pickerRowOf(*frm, Mp3Code));
    QCOMPARE(frm->edt1->text(), QString("MP3 MPEG Layer-3 Audio (*.mp3)"));
    QCOMPARE(TAppSettings(scratch.Settings()).FormatCode(), Mp3Code);
    QCOMPARE(frm->CurrentFormatCode(), std::to_string(Mp3Code));
    for (QComboBox *c : {frm->cmbVideoSize, frm->cmbVideoEncoder, frm->cmbVideoBitRate,
                         frm->cmbFrameRate, frm->cmbZoom})
      QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(frm->cmbAudioEncoder->isEnabled());
    QVERIFY(!frm->lst1->isVisible());

    // A format never adjusted shows its profile defaults: what Start would convert.
    frm->ChooseFormat(pickerRowOf(*frm, AviCode));
    QCOMPARE(frm->edt1->text(), QString(AviName));
    for (QComboBox *c : {frm->cmbVideoSize, frm->cmbVideoEncoder, frm->cmbVideoBitRate,
                         frm->cmbFrameRate, frm->cmbZoom})
      QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    QCOMPARE(frm->cmbVideoSize->currentText(), QString("320x240")); // the stored pick
    // Only the frame size was stored by baseSettings; this value and the ones below come from the
    // profile.
    QCOMPARE(frm->cmbVideoBitRate->currentText(), QString("1500"));
    QCOMPARE(frm->cmbFrameRate->currentText(), QString("29.97"));
    QCOMPARE(frm->cmbChannel->currentText(), QString("stereo 2 channels"));
    QCOMPARE(frm->cmbVolume->currentText(), QString("100%"));
    QCOMPARE(frm->cmbZoom->currentText(), QString("Letter Box"));

    struct Change {
      QComboBox *Combo;
      const char *Item;
      const char *Key;
      const char *Stored;
    };
    // Each line gives the text on screen and the value that must reach the settings. Volume is
    // stored on a scale where 256 is 100%, so 50% gives 128 and 400% gives 1024. The order
    // matters: the last line for a control is what later checks find, such as "Full Screen" for
    // the zoom.
    const Change changes[] = {
        {frm->cmbChannel, "mono 1 channel", "paraChannel", "1"},
        {frm->cmbChannel, "stereo 2 channels", "paraChannel", "2"},
        {frm->cmbVolume, "50%", "paraVolume", "128"},
        {frm->cmbVolume, "400%", "paraVolume", "1024"},
        {frm->cmbVideoEncoder, "Xvid", "paraVideoEncoder", "libxvid"},
        {frm->cmbVideoEncoder, "MPEG-4", "paraVideoEncoder", "mpeg4"},
        {frm->cmbAudioEncoder, "MP3", "paraAudioEncoder", "libmp3lame"},
        {frm->cmbZoom, "Pan and Scan", "paraZoom", "pan"},
        {frm->cmbZoom, "Full Screen", "paraZoom", "full"},
        {frm->cmbFrameRate, "25", "paraFrameRate", "25"},
        {frm->cmbVideoBitRate, "768", "paraVideoBitRate", "768"},
        {frm->cmbSamplerate, "48000", "paraSampleRate", "48000"},
    };
    for (const auto &c : changes) {
      const int i = c.Combo->findText(c.Item);
      QVERIFY2(i >= 0, c.Item);
      // A combo box signals no change when it is set to the index it already has, and then nothing
      // would be written. Going through -1 makes the choice a real change.
      if (c.Combo->currentIndex() == i) c.Combo->setCurrentIndex(-1);
      c.Combo->setCurrentIndex(i);
      // Read back inside the loop, so each pick has to be on disk at once, not just when the
      // window closes.
      QCOMPARE(pick(scratch, AviCode, c.Key), std::string(c.Stored));
    }
    // Beside the value, the item's zero-based place in its list is stored: 400% was the last
    // volume chosen and is item 11.
    QCOMPARE(pick(scratch, AviCode, "iVolume"), std::string("11"));
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user. The next line emits it by hand so that the size is stored.
    frm->cmbVideoSize->setCurrentIndex(3);
    emit frm->cmbVideoSize->activated(3);
    QCOMPARE(pick(scratch, AviCode, "paraVideoSize"), std::string("1280x720"));
    QCOMPARE(pick(scratch, AviCode, "iVideoSize"), std::string("3"));

    // The picks come back when the format is chosen again.
    frm->ChooseFormat(pickerRowOf(*frm, Mp3Code));
    // Coming back from another format makes the controls fill again from the AVI section, so old
    // texts left in them cannot pass the checks.
    frm->ChooseFormat(pickerRowOf(*frm, AviCode));
    QCOMPARE(frm->cmbZoom->currentText(), QString("Full Screen"));
    QCOMPARE(frm->cmbSamplerate->currentText(), QString("48000"));
    QCOMPARE(frm->cmbVideoSize->currentText(), QString("1280x720"));
    QVERIFY(services->Messages.empty());
    closeWindow(frm);
  }

  void pickerGroupsExpandInOrderAndRememberTheirState() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    TFormatPicker &lst = *frm->lst1;
    // Row numbers below follow from this state: with all 28 groups collapsed, a group's row is
    // simply its place among the groups.
    QCOMPARE(lst.count(), 28); // every group collapsed at first
    const int header = 2;      // "Apple TV"
    lst.ToggleGroup(header);
    QCOMPARE(lst.Info(header).Collapsed, false);
    // The open group at row 2 shows codes 200 to 205 in rows 3 to 8, and the next group moves down
    // to row 9.
    for (int i = 0; i < 6; ++i) QCOMPARE(lst.Info(header + 1 + i).Code, 200 + i);
    QVERIFY(lst.Info(header + 7).IsGroupRow);
    lst.ToggleGroup(header);
    QCOMPARE(lst.count(), 28);
    // Left open this time, so the saved state differs from the one a new picker starts with.
    lst.ToggleGroup(header);
    frm->SaveGroupStates();
    closeWindow(frm);

    frm = openWindow();
    // A second window on the same settings file starts with the group open: 28 group rows and 6
    // formats make 34, with code 200 in row 3.
    QCOMPARE(frm->lst1->count(), 28 + 6);
    QCOMPARE(frm->lst1->Info(3).Code, 200);
    frm->ShowPicker(true, false);
    QVERIFY(frm->lst1->isVisible());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The list must end
    // exactly where the format field begins, with both measured in the central widget.
    QCOMPARE(frm->lst1->geometry().bottom() + 1, frm->edt1->mapTo(frm->centralWidget(), QPoint()).y());
    // With 34 rows the formula gives 20 * 34 + 20 = 700, so here the limit of 386 applies.
    QCOMPARE(frm->lst1->height(), std::min(20 * frm->lst1->count() + 20, 386));
    closeWindow(frm);
  }

  // Each row gives the typed text, the expected message (empty for none), the text shown
  // afterwards and the size stored afterwards. A refused or unstored text is recognised by the
  // stored size staying at 1920x1080, which the test writes beforehand.
  void frameSizeCheckCorrectsAndStores_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    // Odd numbers go down to the next even one: 641 becomes 640 and 361 becomes 360. The corrected
    // size is both shown and stored.
    QTest::newRow("odd sizes") << "641x361" << "Frame Size must be a multiple of 2.\nThe correct value:640x360"
                               << "640x360" << "640x360";
    // Zero is even but no usable width, so it is raised to 2, the smallest even size, rather than
    // kept.
    QTest::newRow("zero width") << "0x240" << "Frame Size must be a multiple of 2.\nThe correct value:2x240"
                                << "2x240" << "2x240";
    QTest::newRow("even sizes") << "176x144" << "" << "176x144" << "176x144";
    // Refused texts select the second item and keep the stored pick.
    QTest::newRow("no x") << "640" << "Frame Size is not a valid value!" << "320x240" << "1920x1080";
    QTest::newRow("not numbers") << "axb" << "Frame Size is not a valid value!" << "320x240" << "1920x1080";
    // Accepted without a message and left in the field, yet leaving the field does not write it:
    // the stored pick stays as it was.
    QTest::newRow("as source") << "As Source" << "" << "As Source" << "1920x1080";
  }

  void frameSizeCheckCorrectsAndStores() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    // Differs from every typed text and from the second item, 320x240, so any write by the check
    // shows in the comparison at the end.
    TIniFile(scratch.Settings()).WriteString(aviSection(), "paraVideoSize", "1920x1080");
    auto frm = openWindow();
    frm->cmbVideoSize->setEditText(typed);
    // The frame size is judged when the field is left, not while it is typed, so the exit handler
    // is called after the text is set.
    frm->cmbVideoSizeExit();
    QCOMPARE(services->Texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // Only the corrections have their caption compared; for the other rows the list of texts is
    // enough.
    if (message.startsWith("Frame Size must")) {
      QCOMPARE(services->Messages[0].Caption, QString("Input Error!"));
    }
    QCOMPARE(frm->cmbVideoSize->currentText(), shown);
    QCOMPARE(pick(scratch, AviCode, "paraVideoSize"), stored.toStdString());
    closeWindow(frm);
  }

  // Number fields are guarded twice. Each change of the text is checked as a whole, and a filter
  // on the line edit stops single keys before they reach the text. The first half uses
  // setEditText, which goes round the key filter; the second half sends real key events.
  void numberFieldsRefuseWhatIsNotANumber() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();

    frm->cmbVideoBitRate->setEditText("12a");
    QCOMPARE(services->Texts(), QStringList{"Video BitRate is not a valid value!"});
    QCOMPARE(frm->cmbVideoBitRate->currentText(), QString("1000")); // the second item
    // The field falls back to an item of its list, but that replacement is only shown: the key is
    // still missing from the settings.
    QCOMPARE(pick(scratch, AviCode, "paraVideoBitRate"), std::string("<none>"));
    frm->cmbVideoBitRate->setEditText("2500");
    QCOMPARE(pick(scratch, AviCode, "paraVideoBitRate"), std::string("2500"));
    // A typed value that is not in the list is stored with index -1, so the text is the only
    // record of the pick.
    QCOMPARE(pick(scratch, AviCode, "iVideoBitRate"), std::string("-1"));
    frm->cmbAudioBitRate->setEditText("96.5"); // audio bit rates may be real numbers
    QCOMPARE(pick(scratch, AviCode, "paraAudioBitRate"), std::string("96.5"));
    // Sample rates must be whole numbers, unlike the audio bit rates above, so the point is
    // refused here.
    frm->cmbSamplerate->setEditText("44.1");
    QCOMPARE(services->Texts().last(), QString("Audio SampleRate is not a valid value!"));

    // Key filters: a letter in a number field is refused with a message and a beep; the frame
    // size takes one "x" and digits.
    services->Messages.clear();
    QLineEdit *rate = frm->cmbVideoBitRate->lineEdit();
    rate->setText("25");
    QTest::keyClick(rate, Qt::Key_A, Qt::NoModifier);
    QCOMPARE(rate->text(), QString("25"));
    QCOMPARE(services->Texts(), QStringList{"Please enter numerical."});
    // The count starts with the window, so the two texts refused earlier gave messages but no
    // beep.
    QCOMPARE(services->Beeps, 1);
    QLineEdit *size = frm->cmbVideoSize->lineEdit();
    size->setText("640x");
    // Puts the cursor behind the "x" without selecting anything, so that the next keys are added
    // and replace nothing.
    size->end(false);
    QTest::keyClick(size, Qt::Key_X, Qt::NoModifier);
    QTest::keyClick(size, Qt::Key_Y, Qt::NoModifier);
    QTest::keyClicks(size, "48");
    QCOMPARE(size->text(), QString("640x48"));
    // The second "x" and the "y" add a beep each to the one from the bit rate field, while the
    // digits pass: 1 + 2 = 3.
    QCOMPARE(services->Beeps, 3);
    closeWindow(frm);
  }

  void defaultWritesTheProfilePicks() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    TIniFile ini(scratch.Settings());
    // These picks are put off the profile before the window opens, so the Default button has
    // something to undo: volume 64 at index 0 becomes 256 at index 3, and "pan" becomes "full".
    ini.WriteString(aviSection(), "paraVolume", "64");
    ini.WriteString(aviSection(), "iVolume", "0");
    ini.WriteString(aviSection(), "paraZoom", "pan");
    auto frm = openWindow();
    frm->btnDefaultClick();
    // The stored 320x240 must also give way to the profile's 640x480: Default replaces picks
    // already made and does not just fill in missing ones.
    const std::pair<const char *, const char *> expected[] = {
        {"paraVideoSize", "640x480"},  {"paraVideoBitRate", "1500"}, {"paraFrameRate", "29.97"},
        {"paraVideoEncoder", "mpeg4"}, {"paraZoom", "full"},         {"paraAudioEncoder", "libmp3lame"},
        {"paraAudioBitRate", "128"},   {"paraSampleRate", "44100"},  {"paraChannel", "2"},
        {"paraVolume", "256"},         {"iVolume", "3"}};
    for (const auto &[key, value] : expected) QCOMPARE(pick(scratch, AviCode, key), std::string(value));
    QVERIFY(services->Messages.empty());

    // A sound-only format has no frame size or video bit rate to complain about.
    frm->ChooseFormat(pickerRowOf(*frm, Mp3Code));
    frm->btnDefaultClick();
    QCOMPARE(services->Texts(), QStringList());
    QCOMPARE(pick(scratch, Mp3Code, "paraAudioEncoder"), std::string("libmp3lame"));
    closeWindow(frm);
  }

  void outputFolderControls() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    QCOMPARE(frm->edDirectory->text().toStdString(), scratch.File("out"));
    // This is the folder the replaced chooser returns. The window must show it, store it at once
    // and use it for the Open button.
    services->Folder = QString::fromStdString(scratch.File("elsewhere"));
    frm->btnBrowsClick();
    QCOMPARE(frm->edDirectory->text(), services->Folder);
    QCOMPARE(TAppSettings(scratch.Settings()).OutPutDir(), scratch.File("elsewhere"));
    frm->btnOpenClick();
    QCOMPARE(services->OpenedFolders, QStringList{services->Folder});
    closeWindow(frm);
  }

  void startConvertsCheckedRowsIntoTheOutputFolder() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    // All three sources share the base name "av", so their outputs would collide in the one output
    // folder unless the names are numbered.
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi")),
                           QString::fromStdString(fixtures::Path("av.mp4")),
                           QString::fromStdString(fixtures::Path("av.mkv"))};
    frm->btnAddClick();
    frm->Files().SetChecked(2, false);
    // No callback: the run is left alone to its end.
    StartWith(*frm, nullptr);

    QCOMPARE(Column(*frm, fcProgress), QStringList({"100%", "100%", ""}));
    // Two sources of one base name get two outputs, not one written twice.
    const std::string out = scratch.File("out") + "/";
    for (const char *name : {"av_(new).avi", "av_(new_1).avi"}) {
      TAVProbe probe;
      QVERIFY2(probe.LoadFile(out + name), name);
      TFileStreamInfo info;
      probe.GetFileStreamInfo(info);
      // Durations are in microseconds, and encoding again may shift the end by a few frames, so
      // 0.2 s either way is accepted around 2 s.
      QVERIFY2(std::abs(info.Duration - 2000000) < 200000, name);
    }
    // This would be the next name in the numbering, so its absence shows that the unchecked row
    // was not converted.
    QVERIFY(!fs::exists(out + "av_(new_2).avi"));
    QCOMPARE(services->OpenedFolders, QStringList{QString::fromStdString(scratch.File("out"))});
    QCOMPARE(services->PowerOffs, 0);
    QVERIFY(frm->btnStart->isEnabled() && frm->btnAdd->isEnabled() && !frm->btnStop->isEnabled());
    QCOMPARE(frm->CCAVC().TaskCount(), 0);
    QVERIFY(!frm->frmProgress()->isVisible());
    QCOMPARE(frm->frmProgress()->progbarFile->value(), 100);
    closeWindow(frm);
  }

  // Settings 0 to 3 each map to a thread priority. 7 has no mapping and must leave the value the
  // test set beforehand, tpHighest.
  void startWithoutCheckedRowsWarns_data() {
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("priority");
    QTest::newRow("0 idle") << 0 << int(tpIdle);
    QTest::newRow("1 normal") << 1 << int(tpNormal);
    QTest::newRow("2 lower") << 2 << int(tpLower);
    QTest::newRow("3 lowest") << 3 << int(tpLowest);
    QTest::newRow("other values keep it") << 7 << int(tpHighest);
  }

  void startWithoutCheckedRowsWarns() {
    QFETCH(int, setting);
    QFETCH(int, priority);
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    TIniFile(scratch.Settings()).WriteInteger(SettingsSection, "Priority", setting);
    auto frm = openWindow();
    // None of the settings 0 to 3 leads to this priority, so those rows pass only if Start really
    // assigns one.
    frm->CCAVC().ThreadPriority = tpHighest;
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi"))};
    frm->btnAddClick();
    frm->CheckAll(0);
    frm->btnStartClick();
    QCOMPARE(services->Texts(), QStringList{"Please select a file by clicking the check box!"});
    QCOMPARE(services->Messages[0].Caption, QString("Warning"));
    // The progress window is not created until a run begins, so after the warning there is still
    // none.
    QVERIFY(!frm->frmProgress());
    // The priority is taken from the settings even though the warning ends the command before a
    // conversion starts.
    QCOMPARE(int(frm->CCAVC().ThreadPriority), priority);
    closeWindow(frm);
  }

  void theFolderOpensBeforeTheShutdownAfterTheLastFile() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi")),
                           QString::fromStdString(fixtures::Path("av.mp4"))};
    frm->btnAddClick();
    // The box can only be ticked during the run, because the progress window does not exist before
    // it. The choice is therefore read at the end of the run, not at its start.
    StartWith(*frm, [&] { frm->frmProgress()->ckShutDown->setChecked(true); });
    // Calls is one list for both kinds of request, so it proves their order, which separate
    // counters could not. It also shows a single opening for two files.
    QCOMPARE(services->Calls, QStringList({"open " + QString::fromStdString(scratch.File("out")),
                                           "power off"}));
    // The choice is kept for the next run; the folder box is checked again at every showing.
    frm->frmProgress()->ckShutDown->setChecked(false);
    closeWindow(frm);
  }

  void choosingH264CopiesTheProfileExtras() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    frm->ChooseFormat(pickerRowOf(*frm, 1)); // "iPod Video H.264"
    // Clears the choice first, so that picking H264 counts as a change even if the control already
    // shows it.
    frm->cmbVideoEncoder->setCurrentIndex(-1);
    frm->cmbVideoEncoder->setCurrentIndex(frm->cmbVideoEncoder->findText("H264"));
    const std::pair<const char *, const char *> copied[] = {{"paraVideoEncoder", "libx264"},
                                                            {"paraLevel", "13"},
                                                            {"paraMaxBitrate", "768"},
                                                            {"paraBufferSize", "1000"},
                                                            {"paraCoder", "0"},
                                                            {"paraGop", "<none>"},
                                                            {"paraBitExact", "<none>"}};
    for (const auto &[key, value] : copied) QCOMPARE(pick(scratch, 1, key), std::string(value));
    closeWindow(frm);
  }

  void aFileThatCannotBeOpenedIsSkipped() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    // Starts as a good copy, because adding probes the file and an unreadable one would never
    // become a row. It is overwritten after the row exists, so the failure falls in the
    // conversion.
    const std::string broken = CopyTo(fixtures::Path("av.mp4"), scratch.File("broken.mp4"));
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi")),
                           QString::fromStdString(broken),
                           QString::fromStdString(fixtures::Path("av.mkv"))};
    frm->btnAddClick();
    QCOMPARE(frm->RowCount(), 3);
    CopyTo(fixtures::Path("random.bin"), broken); // spoilt after it was added
    StartWith(*frm, nullptr);
    // The failure marks its own row and the run goes on to the third file.
    QCOMPARE(Column(*frm, fcProgress), QStringList({"100%", "failed", "100%"}));
    QCOMPARE(services->OpenedFolders.size(), 1); // after the last file
    QCOMPARE(int(services->Messages.size()), 1); // what did not finish, and why
    closeWindow(frm);
  }

  // A stop ends the whole run, not just the current file: no later file is started, the output
  // folder is not opened, and the buttons return to their idle state.
  void stopDuringTheFirstOfThreeFiles() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    const std::string source = LongSource();
    auto frm = openWindow();
    // Three copies under different names are needed, since the same path added again would be
    // skipped as a duplicate.
    for (const char *name : {"one.avi", "two.avi", "three.avi"})
      services->OpenFiles << QString::fromStdString(CopyTo(source, scratch.File(name)));
    frm->btnAddClick();
    StartWith(*frm, [&] {
      QVERIFY(frm->btnStop->isEnabled());
      QVERIFY(!frm->btnStart->isEnabled());
      // At once: on a quiet machine the first file would finish within any fixed wait.
      frm->btnStopClick();
    });
    QVERIFY(!Column(*frm, fcProgress).contains("100%"));
    QVERIFY(services->OpenedFolders.isEmpty());
    QVERIFY(frm->btnAdd->isEnabled() && frm->btnStart->isEnabled() && frm->btnClear->isEnabled());
    QVERIFY(!frm->btnStop->isEnabled() && !frm->btnPause->isEnabled());
    QVERIFY(!frm->frmProgress()->isVisible());
    QCOMPARE(frm->CCAVC().TaskCount(), 0);
    // The second file's output does not exist, so the run ended before reaching it.
    QVERIFY(!fs::exists(scratch.File("out") + "/two_(new).avi"));
    closeWindow(frm);
  }

  void cancelInTheProgressWindowStopsTheRun() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(LongSource())};
    frm->btnAddClick();
    // At once: with both cores at work the file can finish within any fixed wait.
    StartWith(*frm, [&] { frm->frmProgress()->btnCancel->click(); });
    // Only the end of the text is compared, because what stands before it can depend on how far
    // the conversion got.
    QVERIFY(Column(*frm, fcProgress)[0].endsWith("stopped"));
    QVERIFY(frm->btnStart->isEnabled());
    QVERIFY(services->OpenedFolders.isEmpty());
    closeWindow(frm);
  }

  void pauseHoldsAndResumeContinues() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    services->OpenFiles = {QString::fromStdString(CopyTo(LongSource(), scratch.File("clip.avi")))};
    frm->btnAddClick();
    const std::string output = scratch.File("out") + "/clip_(new).avi";
    // The results are kept in flags and checked after the run. A QVERIFY that failed inside the
    // callback would return from it before Resume is clicked and leave the run paused.
    bool held = false, pausedButtons = false, resumedButtons = false;
    StartWith(*frm, [&] {
      TfrmProgress &progress = *frm->frmProgress();
      progress.btnPause->click();
      // One click must switch the buttons in both windows, the progress window and the main one.
      pausedButtons = !progress.btnPause->isEnabled() && progress.btnResume->isEnabled() &&
                      !frm->btnPause->isEnabled() && frm->btnResume->isEnabled();
      QTest::qWait(300); // a packet under way may still land
      // file_size throws for a missing file, and the output may not exist yet this early, so a
      // missing file counts as size 0.
      const auto before = fs::exists(output) ? fs::file_size(output) : 0;
      const QString shown = Column(*frm, fcProgress)[0];
      QTest::qWait(800);
      const auto after = fs::exists(output) ? fs::file_size(output) : 0;
      // Both must stand still for the 800 ms. The size alone could stay the same while written
      // data is still buffered, so the shown progress is compared too.
      held = before == after && shown == Column(*frm, fcProgress)[0];
      progress.btnResume->click();
      resumedButtons = progress.btnPause->isEnabled() && !progress.btnResume->isEnabled();
    });
    QVERIFY(pausedButtons);
    QVERIFY(held);
    QVERIFY(resumedButtons);
    // Reaching 100% shows that the resumed run went on to the end of the file.
    QCOMPARE(Column(*frm, fcProgress), QStringList{"100%"});
    closeWindow(frm);
  }

  void rowEffectsReachTheConvertedFrames() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    // Two copies of one clip, so any difference between the outputs comes from the settings of
    // their rows.
    services->OpenFiles = {QString::fromStdString(CopyTo(fixtures::Path("av.avi"), scratch.File("dark.avi"))),
                           QString::fromStdString(CopyTo(fixtures::Path("av.avi"), scratch.File("plain.avi")))};
    frm->btnAddClick();
    // Set on the row after adding and before Start, so the conversion has to take the value from
    // the row itself.
    frm->Files().Record(0).Brightness = 0; // every pixel black
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList({"100%", "100%"}));
    // The white bar at the top left: black where the row asked for it, white where not.
    const QImage dark = fixtures::FirstPicture(scratch.File("out") + "/dark_(new).avi");
    const QImage plain = fixtures::FirstPicture(scratch.File("out") + "/plain_(new).avi");
    QVERIFY2(!dark.isNull(), "dark");
    QVERIFY2(!plain.isNull(), "plain");
    const QColor darkBar = dark.pixelColor(10, 10), plainBar = plain.pixelColor(10, 10);
    // Lossy encoding shifts colours a little, so black is accepted below 40 and white above 200.
    // value() is the largest of the three colour parts, so below 40 all of them are dark.
    QVERIFY2(darkBar.value() < 40, qPrintable(darkBar.name()));
    QVERIFY2(plainBar.value() > 200, qPrintable(plainBar.name()));
    closeWindow(frm);
  }

  void closingAsksForConfirmation() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    // The answer the replaced question box gives. QWidget::close() returns false when the window
    // refuses to close, which is what No must cause.
    services->Answers = {QMessageBox::No};
    QVERIFY(!frm->close());
    QVERIFY(frm->isVisible());
    QCOMPARE(services->Texts(), QStringList{"Do you really want to exit?"});
    QCOMPARE(services->Messages[0].Caption, QString("Warning"));
    services->Answers = {QMessageBox::Yes};
    QVERIFY(frm->close());
    QVERIFY(!frm->isVisible());
    // One question for each attempt: No and Yes make two.
    QCOMPARE(services->Messages.size(), size_t(2));
    // The picker's group states were written on the way out.
    QVERIFY(TIniFile(scratch.Settings()).SectionExists("lstformat"));
    // The window is already closed, so it is only destroyed here and not passed to closeWindow.
    frm.reset();
  }

  void storedSettingsAreShown() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    TIniFile ini(scratch.Settings());
    ini.WriteInteger(SettingsSection, "skinIndex", 3);
    ini.WriteInteger(SettingsSection, "volume", 200); // out of range: shown at 64
    ini.WriteInteger(SettingsSection, "mute", 1);
    auto frm = openWindow();
    QCOMPARE(frm->trcVolume->value(), 64);
    QVERIFY(frm->ckMute->isChecked());
    // The current skin is read through a free function, not from the window, so opening the window
    // must have applied the stored index.
    QCOMPARE(CurrentSkin(), 3);
    QCOMPARE(Skin(3).Name, "Purple");
    // The check marks are brought up to date when the menu is about to show. No menu opens here,
    // so the signal is emitted by hand.
    emit frm->mnuSkin->aboutToShow();
    for (int i = 0; i < SkinCount; ++i) QCOMPARE(frm->SkinActions[i]->isChecked(), i == 3);
    frm->SkinActions[5]->trigger();
    QCOMPARE(CurrentSkin(), 5);
    // Choosing a skin applies it and stores it in the same step.
    QCOMPARE(TAppSettings(scratch.Settings()).SkinIndex(), 5);
    QVERIFY(frm->isVisible());
    QCOMPARE(Skin(5).OddRow, QColor(226, 247, 225));
    closeWindow(frm);
  }

  void editMenuEntriesFollowTheSelection() {
    Scratch scratch;
    ServicesScope services;
    baseSettings(scratch);
    auto frm = openWindow();
    // Finds an entry by its exact text, including the "&" of its shortcut. A missing entry also
    // gives false, so the later checks that expect true are what prove that "Remove" and "&Check
    // All" exist.
    auto enabled = [](QMenu *menu, const QString &text) {
      for (QAction *a : menu->actions())
        if (a->text() == text) return a->isEnabled();
      return false;
    };
    emit frm->popFiles->aboutToShow();
    QVERIFY(enabled(frm->popFiles, "Add"));
    QVERIFY(!enabled(frm->popFiles, "Remove"));
    emit frm->mnuEdit->aboutToShow();
    QVERIFY(!enabled(frm->mnuEdit, "&Check All"));
    services->OpenFiles = {QString::fromStdString(fixtures::Path("av.avi"))};
    frm->btnAddClick();
    // The entries change only when the menu is about to show, so the signal is needed again after
    // the list has got its first row.
    emit frm->popFiles->aboutToShow();
    QVERIFY(enabled(frm->popFiles, "Remove"));
    emit frm->mnuEdit->aboutToShow();
    QVERIFY(enabled(frm->mnuEdit, "&Check All"));
    closeWindow(frm);
  }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
