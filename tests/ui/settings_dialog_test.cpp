// The profile settings dialog driven as a user drives it: the typed values' checks when a
// field is left and on Ok, the picks Ok stores and Cancel discards, and the main window
// taking the format chosen there and converting with its picks.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "formats/catalogue.h"
#include "formats/inifile.h"
#include "formats/settings.h"
#include "media/avprobe.h"
#include "ui/format_picker.h"
#include "ui/formats_panel.h"
#include "ui/frm_settings.h"
#include "ui/pick_boxes.h"
#include "ui_testing.h"

using namespace ui_test;

namespace {

// The code is also part of the section name in profileText, [formatInfo2604]; change both together
// or the dialog will not find these lists.
constexpr int AviCode = 2604;
constexpr const char *AviName = "AVI Video (*.avi)";
constexpr int Mp3Code = 2700;

// The AVI format with lists that show the odd cases: a list ending in a comma, a volume
// the stored table does not know.
constexpr const char *profileText = "[formatInfo2604]\n"
                                    "Format=avi\nFileExt=avi\n"
                                    "VideoSize=640x480,320x240\niVideoSize=0\n"
                                    "VideoBitRate=768,1500\niVideoBitRate=1\n"
                                    "FrameRate=25,29.97,\niFrameRate=1\n"
                                    "VideoEncoder=MPEG-4,Xvid\niVideoEncoder=0\n"
                                    "AudioBitRate=96,128\niAudioBitRate=1\n"
                                    "SampleRate=44100,48000\niSampleRate=0\n"
                                    "AudioEncoder=MP3\niAudioEncoder=0\n"
                                    "Channel=as source,mono 1 channel,stereo 2 channels\n"
                                    "iChannel=2\n"
                                    "Volume=100%,225%\niVolume=0\n";

// Has to run before a window opens, so that the window finds this format and output folder in the
// settings.
void chooseAvi(const Scratch &scratch) {
  TAppSettings settings(scratch.Settings());
  settings.SetFormatCode(AviCode);
  settings.SetFormatName(AviName);
  settings.SetOutPutDir(scratch.File("out"));
}

std::string pick(const Scratch &scratch, int code, const std::string &key) {
  return TIniFile(scratch.Settings()).ReadString(FormatSectionName(code), key, "<none>");
}

// Opens the collapsed group of the wanted format first, then searches again from the top, because
// opening a group can shift the rows. count() is asked on each pass for the same reason. Gives -1
// when the format has no row.
int pickerRowOf(TFormatPicker &lst, int code) {
  for (int i = 0; i < lst.count(); ++i) {
    const TItemInfo info = lst.Info(i);
    if (info.IsGroupRow && info.Code == FormatGroupOf(code) && info.Collapsed)
      lst.ExpandGroup(i, 49);
  }
  for (int i = 0; i < lst.count(); ++i)
    if (lst.Info(i).IsFormatRow && lst.Info(i).Code == code) return i;
  return -1;
}

// Matches the whole text without regard to case. A missing item fails the test, but QVERIFY2
// returns from this helper and not from its caller.
void select(QComboBox *combo, const QString &item) {
  const int i = combo->findText(item, Qt::MatchFixedString);
  QVERIFY2(i >= 0, qPrintable(item));
  combo->setCurrentIndex(i);
}

// The dialog on a profile of its own, opened as the main window opens it.
struct Dialog {
  // Built before the form and destroyed after it, so the settings file exists for the form's whole
  // life. Its constructor also sets the shipped profile, which the body below replaces.
  Scratch scratch;
  TfrmSettings frm;
  Dialog() {
    // The unnamed stream is closed at the end of the statement, so the profile is complete on disk
    // before the form reads it.
    std::ofstream(scratch.File("profile.ini")) << profileText;
    GlobalObject().SetProfileFile(scratch.File("profile.ini"));
    chooseAvi(scratch);
    // The form was constructed before the profile and the format were set, so it is this call that
    // must load the lists.
    frm.show();
  }
  QComboBox *combo(TPickControl c) { return frm.Boxes->Combo(c); }
};

} // namespace

class SettingsDialogTest : public QObject {
  Q_OBJECT

private slots:
  void typedValuesAreCheckedOnOk_data() {
    // The control travels as an int, which a test column takes without registering the enum; the
    // test casts it back.
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: accepted and stored as typed
    QTest::addColumn<QString>("shown");
    const QString refusedRate = "Video BitRate is not a valid value!";
    // Both sides are rounded down to an even number, 321 to 320 and 241 to 240, and the message
    // names the corrected size. Zero is even already but becomes the smallest size, 2.
    QTest::newRow("odd size corrected") << int(pcVideoSize) << "321x241"
                                        << "Frame Size must be a multiple of 2.\nThe correct value:320x240"
                                        << "320x240";
    QTest::newRow("zero size becomes 2x2") << int(pcVideoSize) << "0x0"
                                           << "Frame Size must be a multiple of 2.\nThe correct value:2x2"
                                           << "2x2";
    // A refused text is replaced by the second entry of the list and not by the earlier pick: the
    // profile starts at 640x480, yet 320x240 is shown. In the same way 48000 replaces a refused
    // sample rate although the profile starts at 44100.
    QTest::newRow("size without x") << int(pcVideoSize) << "640" << "Frame Size is not a valid value!"
                                    << "320x240";
    // "as source" is accepted in any case and stays as typed.
    QTest::newRow("size as source") << int(pcVideoSize) << "As Source" << "" << "As Source";
    QTest::newRow("video rate as source") << int(pcVideoBitRate) << "as source" << "" << "as source";
    QTest::newRow("video rate not whole") << int(pcVideoBitRate) << "96.5" << refusedRate << "1500";
    // 96.5 passes here while the video rate above refuses it: the audio rate need not be whole.
    QTest::newRow("audio rate not whole") << int(pcAudioBitRate) << "96.5" << "" << "96.5";
    QTest::newRow("audio rate as source") << int(pcAudioBitRate) << "as source" << "" << "as source";
    QTest::newRow("sample rate not whole") << int(pcSampleRate) << "44.1"
                                           << "Audio SampleRate is not a valid value!" << "48000";
    QTest::newRow("sample rate as source") << int(pcSampleRate) << "AS SOURCE" << "" << "AS SOURCE";
  }

  void typedValuesAreCheckedOnOk() {
    QFETCH(int, control);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    ServicesScope services;
    Dialog d;
    QComboBox *combo = d.combo(TPickControl(control));
    // Changes the text without moving the focus, so the check made on leaving a field does not run
    // and Ok has to make it.
    combo->setEditText(typed);
    d.frm.btnOkClick(); // Enter on Ok: the field was never left
    QCOMPARE(combo->currentText(), shown);
    if (message.isEmpty()) {
      QCOMPARE(services->Texts(), QStringList());
      QVERIFY(!d.frm.isVisible());
      return;
    }
    // Refused or corrected: the user sees why and stays in the dialog; nothing is stored.
    QCOMPARE(services->Texts(), QStringList{message});
    QVERIFY(d.frm.isVisible());
    // Holds whichever field was refused: one bad value keeps the other picks from being stored
    // too.
    QCOMPARE(pick(d.scratch, AviCode, "paraVideoSize"), std::string("<none>"));
    // The value put in place of the refused one is valid, so a second Ok closes the dialog without
    // another message.
    d.frm.btnOkClick();
    QVERIFY(!d.frm.isVisible());
    QCOMPARE(services->Messages.size(), size_t(1));
  }

  void leavingARefusedFieldKeepsTheFocusInIt() {
    ServicesScope services;
    Dialog d;
    // A widget gets the keyboard focus only in an active window; without this the focus checks
    // below could not succeed.
    d.frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d.frm));
    QComboBox *rate = d.combo(pcVideoBitRate);
    rate->setFocus();
    QVERIFY(WaitFor([&] { return rate->hasFocus(); }, 2000));
    rate->setEditText("12.5");
    d.combo(pcChannel)->setFocus();
    QVERIFY(WaitFor([&] { return !services->Messages.empty(); }, 2000));
    QCOMPARE(services->Texts(), QStringList{"Video BitRate is not a valid value!"});
    QCOMPARE(rate->currentText(), QString("1500"));
    // Polled, since the focus may come back only after the event loop has run.
    QVERIFY(WaitFor([&] { return rate->hasFocus(); }, 2000));
    // Typing in the number fields: only digits and backspace.
    QTest::keyClick(rate->lineEdit(), Qt::Key_Period);
    // The refusal of 12.5 is still in the list, so the last text is the one to look at. The single
    // beep belongs to the key: the earlier refusal made none.
    QCOMPARE(services->Texts().last(), QString("Please enter numerical."));
    QCOMPARE(services->Beeps, 1);
  }

  void okStoresThePicksAndCancelDiscardsThem() {
    ServicesScope services;
    Dialog d;
    // The lists as the profile gives them; a list ending in a comma has an empty last entry.
    QCOMPARE(d.combo(pcFrameRate)->count(), 3);
    // "25,29.97," is split into "25", "29.97" and an empty entry.
    QCOMPARE(d.combo(pcFrameRate)->itemText(2), QString());

    select(d.combo(pcVolume), "100%");
    select(d.combo(pcZoom), "Pan and Scan");
    select(d.combo(pcChannel), "mono 1 channel");
    select(d.combo(pcVideoEncoder), "Xvid");
    QCOMPARE(pick(d.scratch, AviCode, "paraZoom"), std::string("<none>")); // nothing before Ok
    d.frm.btnOkClick();
    // The section gets the converter's values, not the texts shown: "100%" becomes 256, "Pan and
    // Scan" pan, "Xvid" libxvid. Frame rate, size and audio rate were not touched and come from
    // the profile's indexes, such as iFrameRate=1 for 29.97.
    const struct {
      const char *key, *value;
    } stored[] = {{"Description", AviName},  {"paraVolume", "256"},
                  {"paraZoom", "pan"},       {"paraChannel", "1"},
                  {"paraVideoEncoder", "libxvid"}, {"paraFrameRate", "29.97"},
                  {"paraVideoSize", "640x480"},    {"paraAudioBitRate", "128"}};
    for (const auto &s : stored) QCOMPARE(pick(d.scratch, AviCode, s.key), std::string(s.value));
    QCOMPARE(TAppSettings(d.scratch.Settings()).FormatCode(), AviCode);

    // A volume the table does not know and a stored centred picture write nothing.
    TIniFile(d.scratch.Settings()).WriteString(FormatSectionName(AviCode), "paraZoom", "center");
    d.frm.show();
    QCOMPARE(d.combo(pcZoom)->currentIndex(), -1);
    QCOMPARE(d.combo(pcChannel)->currentText(), QString("mono 1 channel"));
    select(d.combo(pcVolume), "225%");
    d.frm.btnOkClick();
    // 225% has no value to store, so 256 stays from the first Ok, while iVolume does move to the
    // new row, 1.
    QCOMPARE(pick(d.scratch, AviCode, "paraVolume"), std::string("256"));
    QCOMPARE(pick(d.scratch, AviCode, "iVolume"), std::string("1"));
    QCOMPARE(pick(d.scratch, AviCode, "paraZoom"), std::string("center"));

    // Cancel forgets every edit, the format chosen in the picker included.
    d.frm.show();
    select(d.combo(pcChannel), "as source");
    d.frm.btnDefaultClick();
    QCOMPARE(d.combo(pcZoom)->currentText(), QString("Full Screen"));
    // Done last, after a pick and Default, so the reject() below has three kinds of edits to drop.
    d.frm.ChooseFormat(pickerRowOf(*d.frm.lst1, Mp3Code));
    QCOMPARE(d.frm.edt1->text().toStdString(), FormatDisplayName(Mp3Code));
    d.frm.reject();
    QCOMPARE(pick(d.scratch, AviCode, "paraChannel"), std::string("1"));
    QCOMPARE(pick(d.scratch, AviCode, "paraZoom"), std::string("center"));
    QCOMPARE(TAppSettings(d.scratch.Settings()).FormatCode(), AviCode);
    d.frm.show();
    QCOMPARE(d.frm.edt1->text(), QString(AviName));
    QCOMPARE(d.combo(pcChannel)->currentText(), QString("mono 1 channel"));
    QCOMPARE(services->Texts(), QStringList());
  }

  void thePickerOpensBelowTheFieldAndItsGroupsAreStored() {
    ServicesScope services;
    Dialog d;
    d.frm.ShowPicker();
    QVERIFY(d.frm.lst1->isVisible());
    // The lower edge of the field is converted to the dialog's coordinates, the ones the list's
    // y() is measured in.
    QCOMPARE(d.frm.lst1->y(), d.frm.edt1->mapTo(&d.frm, QPoint(0, d.frm.edt1->height())).y());
    QVERIFY(d.frm.lst1->height() <= SettingsPickerMaxHeight);
    QCOMPARE(d.frm.lst1->currentItem()->text(), QString(AviName)); // its group opened for it
    // A press elsewhere in the dialog closes it.
    QTest::mousePress(d.frm.btnDefault, Qt::LeftButton);
    QVERIFY(!d.frm.lst1->isVisible());
    d.frm.btnOkClick();
    // The picker opened the group to show the current format, and Ok stores that it is open.
    QVERIFY(!TAppSettings(d.scratch.Settings()).GroupCollapsed(FormatGroupOf(AviCode)));
  }

  void okMakesTheFormatTheMainWindowsAndStartConvertsWithItsPicks() {
    // Uses Scratch directly and so the shipped profile: the one made for Dialog has no section for
    // the MP3 format.
    Scratch scratch;
    ServicesScope services;
    chooseAvi(scratch);
    auto frm = openWindow();
    // Queued first, because the settings click below returns when the dialog has closed.
    QTimer::singleShot(0, frm.get(), [&] {
      TfrmSettings *dlg = frm->frmSettings();
      QVERIFY(WaitFor([&] { return dlg->isVisible(); }, 5000));
      // The format goes first, since the picks that follow are meant for it and not for AVI.
      dlg->ChooseFormat(pickerRowOf(*dlg->lst1, Mp3Code));
      select(dlg->Boxes->Combo(pcChannel), "mono 1 channel");
      select(dlg->Boxes->Combo(pcSampleRate), "22050");
      dlg->btnOkClick();
    });
    frm->btnSettingsClick();
    QCOMPARE(frm->CurrentFormatCode(), std::to_string(Mp3Code));
    QCOMPARE(frm->edt1->text().toStdString(), FormatDisplayName(Mp3Code));
    QCOMPARE(frm->cmbChannel->currentText(), QString("mono 1 channel"));
    QCOMPARE(frm->cmbSamplerate->currentText(), QString("22050"));

    frm->AddFiles({QString::fromStdString(fixtures::Path("av.avi"))});
    // Nothing is to be done during the batch. The call returns when it has ended, so the progress
    // column can be read at once.
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList{"100%"});
    TAVProbe probe;
    // The name is the source's with "_(new)" added, in the "out" folder that chooseAvi stored.
    QVERIFY(probe.LoadFile(scratch.File("out") + "/av_(new).mp3"));
    TAudioStreamInfo audio;
    QVERIFY(probe.GetAudioStreamInfo(-1, audio));
    // The source has 2 channels at 44100 Hz, so 1 and 22050 can come only from the picks made in
    // the dialog.
    QCOMPARE(audio.Channels, 1);
    QCOMPARE(audio.SampleRate, 22050);
    QCOMPARE(services->Texts(), QStringList());
    closeWindow(frm);
  }
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
