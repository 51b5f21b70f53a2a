// The preferences dialog, the folder chooser and the file information window, headless:
// the preferences' rules, Default, Ok and Cancel and a snapshot that follows them; the
// chooser's refusal of folders nothing can be written into and its empty result after
// Cancel; the information of a video file, an audio-only file and a file that cannot be read.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

#include "formats/inifile.h"
#include "formats/settings.h"
#include "ui/file_list_panel.h"
#include "ui/fm_directory.h"
#include "ui/frm_file_info.h"
#include "ui/frm_preference.h"
#include "ui/preview_panel.h"
#include "ui_testing.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

// A read-only file system mounted on a fresh folder for the test's length; needs the right
// to mount (root in most containers).
class ReadOnlyMount {
public:
  // Mounts the tmpfs over the temporary folder itself, so the folder's path becomes the read-only
  // one. A failed mount does not fail the test: the text of errno is taken at once, before another
  // call can change it, and the test must ask Mounted() before relying on the path.
  ReadOnlyMount() {
    if (::mount("tmpfs", dir_.path().toUtf8().constData(), "tmpfs", MS_RDONLY, "size=64k") == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  // Unmounts before the members are destroyed, so the QTemporaryDir removes a plain folder and not
  // a mount point, which could not be removed. MNT_DETACH takes the mount out of the tree even if
  // something still has it open.
  ~ReadOnlyMount() {
    if (mounted_) ::umount2(dir_.path().toUtf8().constData(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  // The pointer belongs to this object and is valid as long as the object lives; the text is empty
  // when the mount succeeded.
  const char *Error() const { return error_.c_str(); }
  QString Path() const { return dir_.path(); }

private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  std::string error_;
};

// Names sorted, folders left out. A folder that does not exist gives an empty list, so a test can
// also use this to show that nothing was written there.
QStringList filesIn(const std::string &folder) {
  return QDir(QString::fromStdString(folder)).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Slots ending in _data fill the rows for the slot of the same name. Where a test has both,
// Scratch comes first, then ServicesScope, then the window: they are destroyed in reverse, so the
// window is gone before the fake services and the settings folder it works with.
class SecondaryWindowsTest : public QObject {
  Q_OBJECT

private slots:
  // Preferences.

  void checkBoxRulesKeepOneSizeAndOneFormat() {
    Scratch scratch;
    ServicesScope services;
    // Stored before the form exists, so that it opens with BMP as its one format and the quality
    // controls disabled.
    TAppSettings(scratch.Settings()).SetSnapJpg(false);
    TfrmPreference frm;
    frm.show();
    QVERIFY(frm.ckBmp->isChecked() && !frm.ckJpg->isChecked());
    QVERIFY(!frm.trcCmp->isEnabled() && !frm.spedCmp->isEnabled());

    // click() acts as a user does: it toggles the box and emits clicked, which setChecked() would
    // not.
    frm.ckBmp->click(); // the last format chosen cannot go
    QVERIFY(frm.ckBmp->isChecked());
    // The small size starts checked, so this click clears it and makes the full size the last one
    // left.
    frm.ckSmallSize->click();
    frm.ckFullSize->click(); // nor the last size
    QVERIFY(frm.ckFullSize->isChecked() && !frm.ckSmallSize->isChecked());

    frm.ckJpg->click();
    QVERIFY(frm.trcCmp->isEnabled() && frm.spedCmp->isEnabled());
    frm.ckBmp->click(); // with JPG on, BMP may go
    QVERIFY(!frm.ckBmp->isChecked());
    // The slider and the spin box follow each other: 70 set on the slider appears in the box, one
    // step down in the box brings the slider to 69.
    frm.trcCmp->setValue(70);
    QCOMPARE(frm.spedCmp->value(), 70);
    frm.spedCmp->stepDown();
    QCOMPARE(frm.trcCmp->value(), 69);
    // The spin box raises 0 to its minimum of 1, and the slider receives the corrected value.
    frm.spedCmp->setValue(0); // held to 1..100
    QCOMPARE(frm.trcCmp->value(), 1);

    // At this point JPG is on and BMP off, the reverse of the defaults, so the button has to
    // change both boxes and disable the quality controls again.
    frm.btnDefaultClick();
    QVERIFY(frm.ckBmp->isChecked() && !frm.ckJpg->isChecked());
    QVERIFY(!frm.trcCmp->isEnabled() && !frm.spedCmp->isEnabled());
  }

  void defaultThenOkStoresTheDefaults() {
    Scratch scratch;
    ServicesScope services;
    // One object sets the values before the form exists and reads them after Ok, so its answers
    // must follow what the form writes into the same settings file.
    TAppSettings stored(scratch.Settings());
    stored.SetSnapOutPutDir(scratch.File("snaps"));
    // 30 and 3 differ from the defaults 20 and 1, so a Default button that did nothing would be
    // noticed.
    stored.SetJpgCmp(30);
    stored.SetPriority(3);
    TfrmPreference frm;
    frm.show();
    QCOMPARE(frm.spedCmp->value(), 30);
    QCOMPARE(frm.trcCmp->value(), 30);
    QVERIFY(frm.rdPriority[3]->isChecked());
    QCOMPARE(frm.edtSnapDirectory->text().toStdString(), scratch.File("snaps"));

    frm.btnDefaultClick();
    QCOMPARE(frm.spedCmp->value(), 20);
    QCOMPARE(stored.JpgCmp(), 30); // nothing is stored before Ok
    frm.btnOkClick();
    QVERIFY(!frm.isVisible());
    const struct {
      const char *key, *value;
    } expected[] = {{"jpgCmp", "20"},       {"snapBmp", "1"},       {"snapJpg", "0"},
                    {"snapFullSize", "1"},  {"snapSmallSize", "0"}, {"priority", "1"}};
    for (const auto &e : expected)
      QCOMPARE(stored.Ini().ReadString(SettingsSection, e.key, "<none>"), std::string(e.value));
    // Default also replaces the folder: "snaps" was stored above and is gone after Ok.
    QCOMPARE(stored.SnapOutPutDir(), DefaultOutputFolder());

    // An emptied folder is stored as the default one.
    frm.show();
    frm.edtSnapDirectory->clear();
    frm.btnOkClick();
    QCOMPARE(stored.SnapOutPutDir(), DefaultOutputFolder());
  }

  void cancelKeepsTheStoredValuesButNotABrowsedFolder() {
    Scratch scratch;
    ServicesScope services;
    TAppSettings stored(scratch.Settings());
    stored.SetSnapOutPutDir(scratch.File("snaps"));
    // With the small size stored as off, the click below switches it on, and the reopened dialog
    // can show whether that edit was dropped.
    stored.SetSnapSmallSize(false);
    TfrmPreference frm;
    frm.show();
    frm.ckSmallSize->click();
    frm.rdPriority[0]->click();

    // A chooser cancelled changes nothing; a folder chosen is stored at once.
    services->Folder.clear();
    // The fake's empty Folder is the answer of a cancelled chooser.
    frm.btnBrowsClick();
    QCOMPARE(frm.edtSnapDirectory->text().toStdString(), scratch.File("snaps"));
    services->Folder = QString::fromStdString(scratch.File("other"));
    frm.btnBrowsClick();
    // Read before any Ok: the browsed folder is already in the settings, so the reject() below
    // cannot take it back.
    QCOMPARE(stored.SnapOutPutDir(), scratch.File("other"));
    frm.btnOpenClick();
    QCOMPARE(services->OpenedFolders, QStringList{services->Folder});
    frm.reject();

    // Showing the form again loads the controls from the settings: the small size is off and the
    // priority back at 1, though 0 was clicked, while the browsed folder remains.
    frm.show();
    QVERIFY(!frm.ckSmallSize->isChecked());
    QVERIFY(frm.rdPriority[1]->isChecked());
    QCOMPARE(frm.edtSnapDirectory->text().toStdString(), scratch.File("other"));
    QVERIFY(!stored.SnapSmallSize());
    QCOMPARE(stored.Priority(), 1);
  }

  void aSnapshotAfterOkFollowsTheNewPreferences() {
    Scratch scratch;
    ServicesScope services;
    // A folder other than the one browsed to later, so the test can tell which of the two the
    // snapshot went to.
    TAppSettings(scratch.Settings()).SetSnapOutPutDir(scratch.File("snaps"));
    auto frm = openWindow();
    services->Folder = QString::fromStdString(scratch.File("jpegs"));
    // The menu click below returns once the dialog is closed, so the dialog's user has to be
    // queued before it and runs inside the dialog's event loop.
    QTimer::singleShot(0, frm.get(), [&] {
      TfrmPreference *dlg = frm->frmPreference();
      QVERIFY(WaitFor([&] { return dlg->isVisible(); }, 5000));
      dlg->btnBrowsClick();
      // JPG goes on before BMP goes off, so there is no moment without a format. With the small
      // size off too, one format in one size remains, and the snapshot must be exactly one file.
      dlg->ckJpg->setChecked(true);
      dlg->ckBmp->setChecked(false);
      dlg->ckSmallSize->setChecked(false);
      dlg->btnOkClick();
    });
    frm->mnuPreferenceClick();

    frm->AddFiles({QString::fromStdString(fixtures::Path("av.mp4"))});
    frm->lvFiles->SelectRow(0);
    frm->imgbtnPlayClick();
    // Waits until playback has passed 0.2 seconds, so there is a picture to take. Comparing the
    // texts works because the time is padded with zeros to a fixed width.
    QVERIFY(WaitFor([&] { return frm->lblTime->text() > "00:00:00.200"; }, 10000));
    frm->imgbtnSnapClick();
    const QStringList written = filesIn(scratch.File("jpegs"));
    QCOMPARE(written.size(), 1);
    QVERIFY2(written[0].endsWith("_full.jpg"), qPrintable(written[0]));
    QVERIFY(filesIn(scratch.File("snaps")).isEmpty());
    frm->StopPreview();
    closeWindow(frm);
  }

  // Folder chooser.

  void foldersNothingCanBeWrittenIntoAreRefused_data() {
    // The first three columns script the probe's answer: with "known" false it has none to give,
    // and the other two flags do not matter.
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("readOnlyMount");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("refused");
    QTest::newRow("writable") << true << false << true << false;
    // access() grants root everything but a read-only mount: the mount flag decides.
    QTest::newRow("read-only mount, writable bits") << true << true << true << true;
    QTest::newRow("read-only mount") << true << true << false << true;
    QTest::newRow("no write permission") << true << false << false << true;
    // A folder whose state cannot be found out counts as refused, not as writable.
    QTest::newRow("cannot be asked about") << false << false << false << true;
  }

  void foldersNothingCanBeWrittenIntoAreRefused() {
    QFETCH(bool, known);
    QFETCH(bool, readOnlyMount);
    QFETCH(bool, writable);
    QFETCH(bool, refused);
    std::string asked;
    // Stands in for the file system, so a row needs no mount and no special rights. It also notes
    // the folder it was asked about, which must arrive unchanged.
    const auto probe = [&](const std::string &folder) -> std::optional<TFolderAccess> {
      asked = folder;
      if (!known) return std::nullopt;
      return TFolderAccess{readOnlyMount, writable};
    };
    QCOMPARE(FolderRefused("/media/disc/video", probe), refused);
    QCOMPARE(asked, std::string("/media/disc/video"));
  }

  void theRealFileSystemIsAsked() {
    QTemporaryDir dir;
    // Without a probe argument the real file system answers: a fresh temporary folder is accepted,
    // a missing one refused.
    QVERIFY(!FolderRefused(dir.path().toStdString()));
    QVERIFY(FolderRefused(dir.filePath("missing").toStdString()));
  }

  void aFolderOnAReadOnlyMountIsRefusedByTheChooser() {
    ServicesScope services;
    ReadOnlyMount mount;
    // Without the right to mount, the test is skipped and the log gives the system's reason.
    if (!mount.Mounted()) QSKIP(qPrintable(QString("cannot mount a read-only file system: ") + mount.Error()));
    const auto access = ProbeFolderAccess(mount.Path().toStdString());
    // Even root is told that the folder is not writable, because the mount itself forbids it.
    QVERIFY(access && access->ReadOnlyMount && !access->Writable);
    TfmDirectory chooser;
    chooser.FormShow(mount.Path());
    chooser.show();
    chooser.btnOkClick();
    QVERIFY(chooser.isVisible());
    QCOMPARE(chooser.Result(), QString());
    // Comparing the whole list also shows that the user got one message and no second one.
    QCOMPARE(services->Texts(), QStringList{ReadOnlyFolderMessage});
  }

  void aFolderWithoutWritePermissionIsRefused() {
    // Permission bits do not hold root back, so the refusal could not be provoked.
    if (geteuid() == 0) QSKIP("root may write into a folder without write permission");
    QTemporaryDir dir;
    // Read and execute remain: the folder can be listed and entered, but nothing can be created in
    // it.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(FolderRefused(dir.path().toStdString()));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  void aRefusedFolderKeepsTheChooserOpenAndCancelReturnsNothing() {
    ServicesScope services;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("disc") && QDir(dir.path()).mkpath("videos"));
    const QString disc = dir.filePath("disc"), videos = dir.filePath("videos");
    // "disc" is reported as a read-only mount with its write bits set, any other folder as
    // writable, so the mount flag alone causes the refusal.
    TfmDirectory chooser(nullptr, [&](const std::string &folder) -> std::optional<TFolderAccess> {
      return TFolderAccess{folder == disc.toStdString(), true};
    });
    chooser.FormShow(disc);
    chooser.show();
    QCOMPARE(chooser.SelectedFolder(), disc);
    QVERIFY(chooser.btnOk->isEnabled());
    chooser.btnOkClick();
    QVERIFY(chooser.isVisible());
    QCOMPARE(chooser.Result(), QString());
    QCOMPARE(services->Texts(), QStringList{ReadOnlyFolderMessage});
    QCOMPARE(services->Messages[0].Caption.toStdString(), GlobalObject().AppTitle());
    QCOMPARE(services->Messages[0].Icon, TMsgIcon::Information);

    // After a refusal the same chooser goes on working: another folder can be picked and accepted.
    chooser.SelectFolder(videos);
    chooser.btnOkClick();
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.Result(), videos);

    // The next use starts empty: Cancel and the title bar's close hand out nothing.
    chooser.FormShow(videos);
    chooser.show();
    chooser.btnCancelClick();
    QCOMPARE(chooser.Result(), QString());
    // Ok is used once more so that a result is there again; the close below must then clear it and
    // cannot pass on an empty one left by Cancel.
    chooser.FormShow(videos);
    chooser.show();
    chooser.btnOkClick();
    QCOMPARE(chooser.Result(), videos);
    chooser.FormShow(videos);
    chooser.show();
    chooser.close();
    QCOMPARE(chooser.Result(), QString());

    // A folder that does not exist yet opens on its nearest existing parent.
    chooser.FormShow(videos + "/not/yet");
    // Two levels are missing, so the chooser has to climb past "not" to reach "videos".
    QCOMPARE(chooser.SelectedFolder(), videos);
  }

  void theDesktopsFolderRequestShowsTheChooser() {
    QTemporaryDir dir;
    QString shownAt;
    // No ServicesScope here, since the fake would answer without a window. The real request
    // returns when the chooser closes, so this queued call finds it as the active modal widget,
    // notes its folder and presses Ok.
    QTimer::singleShot(0, [&] {
      QVERIFY(WaitFor([] { return qobject_cast<TfmDirectory *>(QApplication::activeModalWidget()); },
                      5000));
      auto *chooser = qobject_cast<TfmDirectory *>(QApplication::activeModalWidget());
      shownAt = chooser->SelectedFolder();
      chooser->btnOkClick();
    });
    const QString chosen = UiServices().GetExistingDirectory(nullptr, "Output Directory", dir.path());
    QCOMPARE(shownAt, dir.path());
    QCOMPARE(chosen, dir.path());
  }

  // File information.

  void shortenedNamesAndAudioFormats_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("audio");
    // 18 characters of folder, 23 letters and 4 of extension make 45, the longest name here that
    // stays whole. One letter more and the first 40 characters are kept, followed by three dots,
    // the extension without its dot and two spaces.
    const QString p45 = "/home/user/videos/" + QString(23, 'a') + ".mp4"; // 45 characters
    const QString p46 = "/home/user/videos/" + QString(24, 'a') + ".mp4";
    QTest::newRow("45 characters") << p45 << p45 << "";
    QTest::newRow("46 characters") << p46 << p46.left(40) + "...mp4  " << "";
    QTest::newRow("report") << "x" << "x"
                            << "  Stream #0.1: Audio: mp3, 44100 Hz, stereo\r\n";
    // The format ends before the bracketed tag, not at the comma: "mp3" and not "mp3 (U[0][0][0] /
    // 0x0055)".
    QTest::newRow("tag in brackets") << "x" << "x"
                                     << "Stream #0.1: Audio: mp3 (U[0][0][0] / 0x0055), 44100 Hz";
    // Without a comma on its line the format ends with the line; the comma in the next line must
    // not be taken for its end.
    QTest::newRow("no comma") << "x" << "x" << "Stream #0.0: Audio: pcm_s16le\r\nnext, line";
  }

  void shortenedNamesAndAudioFormats() {
    QFETCH(QString, input);
    QFETCH(QString, name);
    QFETCH(QString, audio);
    QCOMPARE(QString::fromStdString(FileInfoSourceName(input.toStdString())), name);
    const std::string format = AudioFormatOf(audio.toStdString());
    if (audio.isEmpty()) QCOMPARE(format, std::string());
    else QCOMPARE(QString::fromStdString(format), audio.contains("mp3") ? "mp3" : "pcm_s16le");
  }

  void fileInformationOfEachKindOfFile() {
    const std::string avi = fixtures::Path("av.avi"), mp3 = fixtures::Path("tags.mp3"),
                      silent = fixtures::Path("bgr24.avi"), junk = fixtures::Path("random.bin");
    // One form serves all the cases, so a field not cleared by FormShow would show up in the next
    // case. The unreadable file comes last, right after one that filled the video fields.
    TfrmFileInfo frm;
    const struct {
      // A reference to one of the strings above, which outlive the table.
      const std::string &path;
      // format, resolution, video bit rate, frame rate, frames, audio, rate, channels,
      // audio bit rate; "*" stands for any number
      QStringList fields;
      bool readable;
    } cases[] = {
        // The AVI muxer states no video bit rate: nothing is shown, not 0.
        {avi, {"avi", "320x240", "", "25", "50", "mp3", "44100", "2", "128000"}, true},
        // The video fields stay empty.
        {mp3, {"mp3", "", "", "", "", "mp3", "44100", "2", "128000"}, true},
        {silent, {"avi", "80x60", "*", "10", "20", "", "", "", ""}, true},
        // Nothing of the file shown before it remains.
        {junk, {"", "", "", "", "", "", "", "", ""}, false},
    };
    for (const auto &c : cases) {
      frm.FormShow(c.path);
      const QString what = QString::fromStdString(c.path);
      QStringList shown = {frm.edtFormat->text(),      frm.edtResloution->text(),
                                 frm.edtBitRate->text(),     frm.edtFrameRate->text(),
                                 frm.edtTotalFrame->text(),
                                 frm.edtAudioForamt->text(), frm.edtSampleRate->text(),
                                 frm.edtChannel->text(),     frm.edtAudioBitRate->text()};
      // A positive number becomes "*" and matches; an empty text or 0 stays as it is and fails the
      // comparison.
      for (int i = 0; i < shown.size(); ++i)
        if (c.fields[i] == "*" && shown[i].toLongLong() > 0) shown[i] = "*";
      QCOMPARE(shown, c.fields);
      QCOMPARE(frm.lblSourceName->text().toStdString(), FileInfoSourceName(c.path));
      // isVisible() would be false for any label while the form is not on screen; isVisibleTo()
      // tells whether the label would appear with it.
      QCOMPARE(frm.lblError->isVisibleTo(&frm), !c.readable);
      if (c.readable) {
        // The frame counts agree with this length: 50 frames at 25 a second and 20 at 10 both make
        // 2 seconds. Digits after "2.0" are left open.
        QVERIFY2(frm.lblFileLength->text().startsWith("2.0") &&
                     frm.lblFileLength->text().endsWith(" Second"),
                 qPrintable(what + ": " + frm.lblFileLength->text()));
      } else {
        QCOMPARE(frm.lblFileLength->text(), QString());
        // The prefix has 23 characters, so a size above 24 demands a reason of at least two
        // characters after it.
        QVERIFY2(frm.lblError->text().startsWith("Cannot read this file: ") &&
                     frm.lblError->text().size() > 24,
                 qPrintable(frm.lblError->text()));
      }
    }
  }

  void theListsPopUpMenuOpensTheSelectedFilesInformation() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow();
    // Looks the entry up anew on each call, so it holds no pointer to an action that the menu
    // might have replaced. The cast gives both returns the same type, which the lambda's deduced
    // return type requires.
    auto entry = [&] {
      for (QAction *a : frm->popFiles->actions())
        if (a->text() == "Video Infomation") return a;
      return static_cast<QAction *>(nullptr);
    };
    // Sent by hand to bring the entries up to date without opening the menu. With no file selected
    // the entry is there but disabled.
    emit frm->popFiles->aboutToShow();
    QVERIFY(entry() && !entry()->isEnabled());
    frm->AddFiles({QString::fromStdString(fixtures::Path("tags.mp3"))});
    frm->lvFiles->SelectRow(0);
    emit frm->popFiles->aboutToShow();
    QVERIFY(entry()->isEnabled());
    QString shown;
    // Queued before trigger(), which returns when the window is closed; the sample rate is read
    // while the window still shows it.
    QTimer::singleShot(0, frm.get(), [&] {
      QVERIFY(WaitFor([&] { return frm->frmFileInfo()->isVisible(); }, 5000));
      shown = frm->frmFileInfo()->edtSampleRate->text();
      frm->frmFileInfo()->btn1->click();
    });
    entry()->trigger();
    QCOMPARE(shown, QString("44100"));
    closeWindow(frm);
  }
};

// The .moc include below must stay after the class: a Q_OBJECT class defined in a .cpp file needs
// its generated code compiled into that same file.
QTEST_MAIN(SecondaryWindowsTest)
#include "secondary_windows_test.moc"
