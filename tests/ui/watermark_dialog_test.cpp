// The effects and watermark dialog driven headless: restoring and storing a record, the
// buttons' values, Cancel, the coupled controls, the live preview and the end of the file,
// the main window's entry, and a watermark placed in the dialog found in the converted file.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <tuple>

#include "fixtures/first_picture.h"
#include "fixtures/fixtures.h"
#include "formats/catalogue.h"
#include "formats/inifile.h"
#include "formats/settings.h"
#include "media/ffowners.h"
#include "media/framebitmap.h"
#include "player/ffplayer.h"
#include "ui/edit_preview.h"
#include "ui/file_list_panel.h"
#include "ui/frm_watermark.h"
#include "ui/preview_panel.h"
#include "ui_testing.h"

using namespace ui_test;

namespace {

// This code selects the output format in the settings of the conversion test and also names the
// section that holds the video parameters.
constexpr int AviCode = 2604;

// Everything the dialog reads or writes, to compare two records whole.
auto fields(const TlvFilesRecord &r) {
  // make_tuple copies the values, so the result does not depend on the record living on. A new
  // field the dialog edits has to be added here, or the whole-record comparisons will not notice
  // it. SourceFile is left out.
  const TMarkFont &f = r.MarkFont;
  return std::make_tuple(r.MarkText, f.Name, f.Size, f.Color, f.Bold, f.Italic, f.Underline,
                         f.StrikeOut, r.MarkTextX, r.MarkTextY, r.MarkTextHorzPct,
                         r.MarkTextVertPct, r.MarkImageFile, r.MarkImageX, r.MarkImageY,
                         r.MarkImageHorzPct, r.MarkImageVertPct, r.MarkImageAlpha,
                         r.MarkImageStyle, r.Brightness, r.Contrast, r.Saturation, r.Exposure,
                         r.ProcessText, r.ProcessImage, r.MarkRefWidth, r.MarkRefHeight);
}

// An installed family other than the font list's first, so that restoring it shows.
QString someFamily() {
  // With a single family installed that one is returned, and with none an empty string.
  const QStringList all = QFontDatabase::families();
  return all.size() > 1 ? all[1] : all.value(0);
}

// A record with every field away from its default, on a file the preview cannot play.
TlvFilesRecord fullRecord(const QString &family) {
  TlvFilesRecord r;
  // The preview cannot open this file, so the tests using this record see the controls alone, with
  // no picture drawn and no playback running.
  r.SourceFile = fixtures::Path("random.bin");
  r.MarkText = "Marlo";
  // Bold and underline are on while italic and strikeout are off, so a mix-up between neighbouring
  // styles shows. The same goes for ProcessText and ProcessImage below.
  r.MarkFont = {family.toStdString(), 20, 0x123456, true, false, true, false};
  r.MarkTextX = 11, r.MarkTextY = 12, r.MarkTextHorzPct = 30, r.MarkTextVertPct = 40;
  r.MarkImageFile = "/nowhere/logo.png";
  r.MarkImageX = 13, r.MarkImageY = 14, r.MarkImageHorzPct = 50, r.MarkImageVertPct = 60;
  r.MarkImageAlpha = 200, r.MarkImageStyle = 2;
  r.Brightness = 300, r.Contrast = -20, r.Saturation = 100, r.Exposure = 40;
  r.ProcessText = true, r.ProcessImage = false;
  // A picture size is stored beforehand so that the test can see Ok set it back to 0 when nothing
  // was drawn.
  r.MarkRefWidth = 320, r.MarkRefHeight = 240;
  return r;
}

// The box of the pixels `hit` accepts inside `area` of a picture.
template <class Hit> QRect boxOf(const QImage &img, QRect area, Hit hit) {
  // The box starts null, and uniting a null box with a pixel gives that pixel. Hits at (5, 5) and
  // (8, 7) give x 5, y 5, width 4 and height 3. Without a hit it stays empty, which the callers
  // must check.
  QRect box;
  // Clipping to the picture keeps the loops from asking pixelColor for points outside it.
  area &= img.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (hit(img.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

// The limits leave room for colours shifted by encoding and scaling. White fails on green, and no
// colour passes both tests, since red needs green below 90 and yellow needs it above 170.
bool reddish(const QColor &c) { return c.red() > 170 && c.green() < 90 && c.blue() < 90; }
bool yellowish(const QColor &c) { return c.red() > 170 && c.green() > 170 && c.blue() < 110; }

// Runs `during` on the effects dialog once the main window has opened it modally.
void withDialog(TfrmMain &frm, std::function<void(TfrmWaterMark &)> during) {
  // Triggering the action does not return until the modal dialog has closed, so the work has to
  // come from a timer that fires inside the dialog's own event loop.
  bool ran = false;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
    auto *dlg = qobject_cast<TfrmWaterMark *>(QApplication::activeModalWidget());
    if (!dlg || ran) return;
    ran = true;
    // The timer stops before `during` runs, because `during` may wait and let events through, and
    // a further tick would then find the same dialog again.
    timer.stop();
    during(*dlg);
    // A failed check inside `during` leaves only that function, with the dialog still open.
    // Cancelling it here lets trigger() return, so the test fails instead of hanging.
    if (dlg->isVisible()) dlg->btnCancelClick();
  });
  timer.start();
  // The timer is already running at this point; started after this call it would come too late.
  frm.actVideoEffect->trigger();
  QVERIFY2(ran, "the dialog did not open");
}

} // namespace

class WaterMarkDialogTest : public QObject {
  Q_OBJECT
private slots:
  void formShowRestoresEveryControlAndOkWithoutAPictureStoresNoPositions() {
    Scratch scratch;
    const QString family = someFamily();
    TlvFilesRecord rec = fullRecord(family);
    // The dialog works on the caller's record through this pointer, so the record must outlive it
    // and shows the result after Ok.
    TfrmWaterMark dlg(nullptr, &rec);
    dlg.show();
    QCOMPARE(dlg.size(), QSize(786, 605));
    QCOMPARE(dlg.edtFont->text(), QString("Marlo"));
    QCOMPARE(dlg.suiFontCmb->currentFont().family(), family);
    QCOMPARE(dlg.suiFontSizeCmb->currentText(), QString("20"));
    QCOMPARE(dlg.suiFontSizeCmb->count(), 64);
    QCOMPARE(dlg.ChosenColor(), 0x123456u); // a colour of no name gets its own entry
    QCOMPARE(dlg.suiColorBoxcmb->itemText(dlg.suiColorBoxcmb->count() - 1), QString("custom…"));
    QCOMPARE(dlg.edtFont->font().pointSize(), 20);
    QVERIFY(dlg.edtFont->font().bold() && dlg.edtFont->font().underline());
    QVERIFY(!dlg.edtFont->font().italic() && !dlg.edtFont->font().strikeOut());
    QCOMPARE(dlg.edtFont->palette().color(QPalette::Text), QColor(0x12, 0x34, 0x56));
    QVERIFY(dlg.suiChkBold->isChecked() && dlg.suiChkUnderline->isChecked());
    QCOMPARE(dlg.trcTextHoriz->value(), 30);
    QCOMPARE(dlg.edtTextVert->text(), QString("40"));
    QCOMPARE(dlg.edtAddImage->text(), QString("/nowhere/logo.png"));
    QCOMPARE(dlg.trcImageVert->value(), 60);
    QCOMPARE(dlg.edtImageAlpha->text(), QString("200"));
    QVERIFY(dlg.rbTransparent2->isChecked());
    QCOMPARE(dlg.spedtBrightness->value(), 300);
    QCOMPARE(dlg.trcContrast->value(), -20);
    QCOMPARE(dlg.spedtSaturation->value(), 100);
    QCOMPARE(dlg.trcExposure->value(), 40);
    QVERIFY(dlg.chkProcessText->isChecked() && !dlg.chkProcessImage->isChecked());
    QVERIFY(dlg.trcTextHoriz->isEnabled() && dlg.trcImageAlpha->isEnabled());
    QVERIFY(dlg.windowTitle().startsWith("Water Mark  "));
    // The file cannot play: no picture, both buttons off, the settings still editable.
    QVERIFY(!dlg.Preview->Opened());
    QVERIFY(!dlg.Preview->imgbtnPlay->isEnabled());

    // One slider is moved so that the comparison below also proves that Ok writes the new value:
    // 90 in place of 30.
    dlg.trcTextHoriz->setValue(90);
    dlg.btnOkClick();
    QVERIFY(!dlg.isVisible());
    TlvFilesRecord want = fullRecord(family);
    // The percentages are kept even without a picture; only the values measured in pixels fall
    // back to 0.
    want.MarkTextHorzPct = 90;
    // Nothing was drawn: no pixel positions and no picture size, whatever the sliders say.
    want.MarkTextX = want.MarkTextY = want.MarkImageX = want.MarkImageY = 0;
    want.MarkRefWidth = want.MarkRefHeight = 0;
    QVERIFY(fields(rec) == fields(want));
  }

  void buttonsGiveTheirValues() {
    Scratch scratch;
    const QString family = someFamily();
    // Each case has a button press and a test of the stored record. The tests also look at a field
    // the button must leave alone, such as the text after Clear Image.
    const struct {
      const char *what;
      std::function<void(TfrmWaterMark &)> press;
      std::function<bool(const TlvFilesRecord &)> stored;
    } cases[] = {
        {"Clear Image: no path, alpha 125, image at 0",
         [](TfrmWaterMark &d) { d.btnClearImageClick(); },
         [](const TlvFilesRecord &r) {
           return r.MarkImageFile.empty() && r.MarkImageAlpha == 125 && r.MarkImageHorzPct == 0 &&
                  r.MarkImageVertPct == 0 && r.MarkText == "Marlo";
         }},
        {"Clear Text: no text, text at 0",
         [](TfrmWaterMark &d) { d.btnClearTextClick(); },
         [](const TlvFilesRecord &r) {
           return r.MarkText.empty() && r.MarkTextHorzPct == 0 && r.MarkTextVertPct == 0 &&
                  r.MarkImageFile == "/nowhere/logo.png";
         }},
        {"Reset: the neutral effects, nothing processed",
         [](TfrmWaterMark &d) { d.btnResetClick(); },
         [](const TlvFilesRecord &r) {
           // The neutral values differ: 255 for brightness and saturation, 0 for contrast and
           // exposure.
           return r.Brightness == 255 && r.Contrast == 0 && r.Saturation == 255 &&
                  r.Exposure == 0 && !r.ProcessText && !r.ProcessImage;
         }},
        {"Cancel: the record as it was",
         [](TfrmWaterMark &d) {
           // Several fields are changed first, so that a change written to the record before Ok
           // would show up after Cancel.
           d.edtFont->setText("other");
           d.trcBrightness->setValue(0);
           d.btnClearImageClick();
           d.btnCancelClick();
         },
         [family](const TlvFilesRecord &r) { return fields(r) == fields(fullRecord(family)); }},
    };
    for (const auto &c : cases) {
      // Every case gets a fresh record and dialog, so one button's effect cannot leak into the
      // next case.
      TlvFilesRecord rec = fullRecord(family);
      TfrmWaterMark dlg(nullptr, &rec);
      dlg.show();
      c.press(dlg);
      // Cancel has already closed the dialog, and for the other buttons Ok is what brings their
      // effect into the record.
      if (dlg.isVisible()) dlg.btnOkClick();
      QVERIFY2(!dlg.isVisible(), c.what);
      QVERIFY2(c.stored(rec), c.what);
    }
    // Reset makes the effects ones the conversion leaves alone.
    TlvFilesRecord rec;
    rec.SourceFile = fixtures::Path("random.bin");
    // Brightness 0 is an active effect, so Reset has something to undo. The record has no text and
    // no image either, which leaves the conversion nothing to render.
    rec.Brightness = 0;
    TfrmWaterMark dlg(nullptr, &rec);
    dlg.show();
    dlg.btnResetClick();
    QCOMPARE(dlg.spedtBrightness->value(), 255);
    dlg.btnOkClick();
    QVERIFY(!RenderActive(RenderJobOf(rec)));
  }

  void controlsFollowEachOther() {
    Scratch scratch;
    TlvFilesRecord rec;
    rec.SourceFile = fixtures::Path("random.bin");
    TfrmWaterMark dlg(nullptr, &rec);
    dlg.show();
    // A new row: no text and no image, so nothing of theirs can be placed yet.
    QVERIFY(!dlg.trcTextHoriz->isEnabled() && !dlg.trcImageHoriz->isEnabled());
    QCOMPARE(dlg.suiFontSizeCmb->currentText(), QString("7"));
    // Typing a text enables the text sliders and a path enables the image sliders. The path need
    // not exist for that.
    dlg.edtFont->setText("x");
    QVERIFY(dlg.trcTextHoriz->isEnabled() && dlg.trcTextVert->isEnabled());
    dlg.edtAddImage->setText("/a.png");
    QVERIFY(dlg.trcImageHoriz->isEnabled() && dlg.trcImageAlpha->isEnabled());

    // The coupling is tested both ways: the slider moves the spin box for saturation, and the spin
    // box moves the slider for exposure, from 0 to 1.
    dlg.trcSaturation->setValue(400);
    QCOMPARE(dlg.spedtSaturation->value(), 400);
    dlg.spedtExposure->stepUp();
    QCOMPARE(dlg.trcExposure->value(), 1);
    auto *typing = dlg.spedtContrast->findChild<QLineEdit *>();
    // Numbers cannot be typed into the spin box, so its value changes only by steps or through the
    // slider.
    QVERIFY(typing && typing->isReadOnly());

    dlg.suiChkItalic->setChecked(true);
    QVERIFY(dlg.edtFont->font().italic());
    dlg.suiChkItalic->setChecked(false);
    QVERIFY(!dlg.edtFont->font().italic());
    dlg.suiFontSizeCmb->setCurrentText("33");
    QCOMPARE(dlg.edtFont->font().pointSize(), 33);

    // "custom…" asks for a colour; a cancelled choice keeps the one before.
    const int custom = dlg.suiColorBoxcmb->count() - 1;
    dlg.suiColorBoxcmb->setCurrentIndex(9); // Red
    // setCurrentIndex does not emit activated, which Qt sends only for a choice made by the user,
    // so the test emits it itself.
    emit dlg.suiColorBoxcmb->activated(9);
    // ChooseColor takes the place of the modal colour dialog. An invalid QColor stands for a
    // cancelled choice, and the red chosen before must remain.
    dlg.ChooseColor = [](QWidget *, const QColor &) { return QColor(); };
    dlg.suiColorBoxcmb->setCurrentIndex(custom);
    emit dlg.suiColorBoxcmb->activated(custom);
    QCOMPARE(dlg.ChosenColor(), 0xFF0000u);
    // A valid colour is packed as red, green and blue, so (1, 2, 3) becomes 0x010203.
    dlg.ChooseColor = [](QWidget *, const QColor &) { return QColor(1, 2, 3); };
    dlg.suiColorBoxcmb->setCurrentIndex(custom);
    emit dlg.suiColorBoxcmb->activated(custom);
    QCOMPARE(dlg.ChosenColor(), 0x010203u);
    QCOMPARE(dlg.Params().Font.Color, 0x010203u);
    QCOMPARE(dlg.edtFont->palette().color(QPalette::Text), QColor(1, 2, 3));

    // Browse offers PNG and JPEG logos besides bitmaps and takes the chosen path.
    ServicesScope services;
    // The list is what the file dialog hands back. Emptied further down, it acts as a cancelled
    // dialog, and the path in the edit field must stay.
    services->OpenFiles = {"/pictures/logo.png"};
    dlg.btnBrowsClick();
    QCOMPARE(dlg.edtAddImage->text(), QString("/pictures/logo.png"));
    QVERIFY(services->OpenFilter.contains("*.png") && services->OpenFilter.contains("*.jpg") &&
            services->OpenFilter.contains("*.bmp"));
    services->OpenFiles.clear();
    dlg.btnBrowsClick();
    QCOMPARE(dlg.edtAddImage->text(), QString("/pictures/logo.png"));
  }

  void captionShortensLongPaths() {
    // The directory has 8 characters, so the file names below are filled up to exact path lengths:
    // 8 + 43 + 4 makes 55, the longest path shown whole. At 56 the caption keeps the first 50
    // characters, here the directory and 42 letters, followed by dots, the extension and two
    // blanks.
    const std::string dir = "/videos/";
    const struct {
      std::string path;
      QString caption;
    } cases[] = {
        {"/v/a.avi", "Water Mark  /v/a.avi"},
        {dir + std::string(55 - dir.size() - 4, 'x') + ".avi",
         "Water Mark  " + QString::fromStdString(dir + std::string(43, 'x') + ".avi")},
        {dir + std::string(56 - dir.size() - 4, 'y') + ".avi",
         "Water Mark  " + QString::fromStdString(dir + std::string(42, 'y')) + "...avi  "},
        {dir + std::string(70, 'z') + ".mpeg",
         "Water Mark  " + QString::fromStdString(dir + std::string(42, 'z')) + "...mpeg  "},
    };
    for (const auto &c : cases) QCOMPARE(WaterMarkCaption(c.path), c.caption);
  }

  void thePreviewShowsTheEffectsAndOkStoresItsPositions() {
    Scratch scratch;
    Seen seen;
    TlvFilesRecord rec;
    rec.SourceFile = fixtures::Path("av.avi");
    rec.MarkText = "Mark";
    TfrmWaterMark dlg(nullptr, &rec);
    // The observer is set before show(), which opens the file and starts playback, so no early
    // picture is missed.
    dlg.Preview->SetFrameObserver(seen.Observer());
    dlg.show();
    QVERIFY(dlg.Preview->Opened());
    QVERIFY(dlg.Preview->imgbtnpause->isEnabled());
    QVERIFY(WaitFor([&] { return seen.count > 2; }, 10000));
    // The white bar at the top left is white as decoded.
    QVERIFY(seen.Last().pixelColor(12, 40).value() > 200);

    dlg.trcBrightness->setValue(0);
    // Pictures made with the old brightness may still be on their way. Waiting for three more lets
    // them pass before the pixel is checked.
    const int before = seen.count;
    QVERIFY(WaitFor([&] { return seen.count > before + 2; }, 10000));
    QVERIFY2(seen.Last().pixelColor(12, 40).value() < 30, qPrintable(seen.Last().pixelColor(12, 40).name()));

    // Held paused, a moved slider is what Ok stores, on the picture size the preview showed.
    dlg.trcTextHoriz->setValue(50);
    dlg.trcTextVert->setValue(25);
    // The picture is 320 by 240, so 50 % gives x 160. Waiting for this value proves that a picture
    // was drawn with the new sliders before playback is paused.
    QVERIFY(WaitFor([&] { return dlg.Params().LastTextX == 160; }, 10000));
    dlg.Preview->imgbtnPauseClick();
    // This change comes after the pause, and Ok must still store its pixel position: 75 % of 320
    // is 240, while 25 % of 240 leaves y at 60.
    dlg.trcTextHoriz->setValue(75);
    dlg.btnOkClick();
    QCOMPARE(rec.MarkTextHorzPct, 75);
    QCOMPARE(rec.MarkTextX, 240);
    QCOMPARE(rec.MarkTextY, 60);
    QCOMPARE(rec.MarkRefWidth, 320);
    QCOMPARE(rec.MarkRefHeight, 240);
    QCOMPARE(rec.Brightness, 0);
  }

  void theEndOfTheFileHoldsAtTheStartWithTheSettingsKept() {
    Scratch scratch;
    TlvFilesRecord rec;
    rec.SourceFile = fixtures::Path("av.avi");
    TfrmWaterMark dlg(nullptr, &rec);
    // The spy is connected before the file starts playing, so it cannot miss the end of a short
    // file.
    QSignalSpy ended(dlg.Preview, &TEditPreview::Ended);
    dlg.show();
    // The setting is changed during playback, to show that going back to the start at the end does
    // not reset it.
    dlg.trcExposure->setValue(100);
    QVERIFY(WaitFor([&] { return ended.count() == 1; }, 15000));
    QVERIFY(dlg.Preview->imgbtnPlay->isEnabled());
    QVERIFY(!dlg.Preview->imgbtnpause->isEnabled());
    QVERIFY(!dlg.Preview->trcPreview->isEnabled());
    QCOMPARE(dlg.Preview->trcPreview->value(), 0);
    QCOMPARE(dlg.trcExposure->value(), 100);
    dlg.btnOkClick();
    QCOMPARE(rec.Exposure, 100);
    QCOMPARE(rec.MarkRefWidth, 320); // pictures were drawn before the end
  }

  void openingAndClosingManyTimesLeavesNothingBehind() {
    // 20 rounds use the same record, so what Ok stores in one round is what the next dialog starts
    // from.
    Scratch scratch;
    TlvFilesRecord rec;
    rec.SourceFile = fixtures::Path("av.avi");
    rec.MarkText = "x";
    for (int i = 0; i < 20; ++i) {
      TfrmWaterMark dlg(nullptr, &rec);
      dlg.show();
      QVERIFY(dlg.Preview->Opened());
      QTest::qWait(20);
      // Odd rounds leave through Ok and even ones by closing the window. Both ways must close the
      // file while the dialog object still exists, not first in its destructor.
      if (i % 2) dlg.btnOkClick();
      else dlg.close();
      QVERIFY(!dlg.Preview->Opened());
    }
  }

  void theMainWindowOpensItForTheSelectedRowAfterStoppingItsPreview() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow();
    // The signal is emitted by hand because the menu is not really opened. The action's state is
    // checked after it, once with no rows and once with a row selected.
    emit frm->mnuEdit->aboutToShow();
    QVERIFY(!frm->actVideoEffect->isEnabled()); // no rows
    // The second row is a copy under another name, so the dialog's title tells which of the two
    // rows it was opened for.
    frm->AddFiles({QString::fromStdString(fixtures::Path("av.avi")),
                   QString::fromStdString(CopyTo(fixtures::Path("av.avi"), scratch.File("b.avi")))});
    frm->lvFiles->SelectRow(1);
    emit frm->mnuEdit->aboutToShow();
    QVERIFY(frm->actVideoEffect->isEnabled() && frm->actVideoEffect->isVisible());
    frm->imgbtnPlayClick();
    QVERIFY(WaitFor([&] { return frm->FFPlayer().FileOpened(); }, 10000));
    bool mainStopped = false;
    withDialog(*frm, [&](TfrmWaterMark &dlg) {
      // This is read while the dialog is open, because only then does it show that the main
      // preview stopped before the dialog and not after it.
      mainStopped = !frm->FFPlayer().FileOpened();
      QCOMPARE(dlg.windowTitle(), WaterMarkCaption(scratch.File("b.avi")));
      dlg.trcContrast->setValue(50);
      dlg.btnOkClick();
    });
    QVERIFY(mainStopped);
    // The selected row has the new contrast, and the other row keeps the neutral 0.
    QCOMPARE(frm->Files().Record(1).Contrast, 50);
    QCOMPARE(frm->Files().Record(0).Contrast, 0);
    closeWindow(frm);
  }

  void aWatermarkPlacedInThePreviewIsWhereItWasInTheConvertedFile() {
    Scratch scratch;
    ServicesScope services;
    {
      // The settings are written before openWindow() makes the window, and the block ends the life
      // of the ini object first.
      TIniFile ini(scratch.Settings());
      ini.WriteString(SettingsSection, "OutPutDir", scratch.File("out"));
      ini.WriteString(SettingsSection, "FormatCode", std::to_string(AviCode));
      ini.WriteString(SettingsSection, "FormatName", FormatDisplayName(AviCode));
      // The output has the size of the source, so the picture is not scaled on its way to the
      // converted file.
      ini.WriteString(FormatSectionName(AviCode), "paraVideoSize", "1280x720");
      ini.WriteString(FormatSectionName(AviCode), "paraVideoBitRate", "4000");
    }
    fixtures::MediaRecipe hd;
    hd.container = "avi";
    hd.vcodec = "mpeg4";
    hd.width = 1280;
    hd.height = 720;
    hd.seconds = 1;
    const std::string source = CopyTo(fixtures::Make("hd.avi", hd), scratch.File("hd.avi"));
    // A red logo with a transparent border: only its opaque middle shows.
    QImage logo(120, 60, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 10; y < 50; ++y)
      for (int x = 20; x < 100; ++x) logo.setPixelColor(x, y, QColor(255, 0, 0));
    const QString logoFile = QString::fromStdString(scratch.File("logo.png"));
    QVERIFY(logo.save(logoFile, "PNG"));

    auto frm = openWindow();
    frm->AddFiles({QString::fromStdString(source)});
    frm->lvFiles->SelectRow(0);
    QImage preview;
    withDialog(*frm, [&](TfrmWaterMark &dlg) {
      Seen seen;
      dlg.Preview->SetFrameObserver(seen.Observer());
      services->OpenFiles = {logoFile};
      dlg.btnBrowsClick();
      // The sliders place the top left corner of the whole logo, with its transparent border: 60 %
      // of 1280 is x 768, and 80 % of 720 is y 576.
      dlg.trcImageHoriz->setValue(60);
      dlg.trcImageVert->setValue(80);
      dlg.trcImageAlpha->setValue(255);
      dlg.edtFont->setText("MARLO");
      dlg.suiFontSizeCmb->setCurrentText("28");
      dlg.suiColorBoxcmb->setCurrentIndex(11); // Yellow
      dlg.suiChkBold->setChecked(true);
      dlg.trcTextHoriz->setValue(10);
      dlg.trcTextVert->setValue(82);
      QVERIFY(WaitFor(
          [&] {
            // 82 % of 720 is 590.4, stored as 590. These values appear once a picture was drawn
            // with the new sliders, and the count makes sure that several pictures were seen.
            const TWaterMarkParams p = dlg.Params();
            return p.LastImageX == 768 && p.LastTextY == 590 && seen.count > 3;
          },
          15000));
      dlg.Preview->imgbtnPauseClick();
      // A picture already under way may still arrive after the pause, so the last one is taken
      // only after a short wait.
      QTest::qWait(200);
      preview = seen.Last();
      // `seen` ends with this function while the preview still exists, so the observer is removed
      // before it could be called on a dead object.
      dlg.Preview->SetFrameObserver(nullptr);
      dlg.btnOkClick();
    });
    QCOMPARE(preview.size(), QSize(1280, 720));
    // The height of the picture the preview showed is stored with the row, and the conversion uses
    // that same row.
    QCOMPARE(frm->Files().Record(0).MarkRefHeight, 720);
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList{"100%"});
    // The converted file goes to the output folder of the settings, with "_(new)" added to the
    // name of the source.
    const QImage out = fixtures::FirstPicture(scratch.File("out") + "/hd_(new).avi");
    QVERIFY(!out.isNull());

    // Both are looked for below the colour bars, where the picture is black and white only,
    // and measured relative to the picture.
    auto found = [](const QImage &img, auto hit) {
      const double w = img.width(), h = img.height();
      // At a height of 720 this searches rows 544 to 715, the lowest quarter less 4 rows at the
      // top and 4 at the bottom. The logo's opaque part starts at row 586 and the text at 590, so
      // both lie inside.
      const QRectF r = boxOf(img, QRect(0, img.height() * 3 / 4 + 4, img.width(), img.height() / 4 - 8), hit);
      return QRectF(r.x() / w, r.y() / h, r.width() / w, r.height() / h);
    };
    // Position and size must all agree within the tolerance, given as a share of the picture: 0.01
    // is 12.8 pixels across and 7.2 down at 1280 by 720.
    auto near = [](const QRectF &got, const QRectF &want, double tolerance, const char *what) {
      const double d[] = {got.x() - want.x(), got.y() - want.y(), got.width() - want.width(),
                          got.height() - want.height()};
      // An empty box means that no pixel of the colour was found, which must fail whatever the
      // tolerance.
      bool ok = !got.isEmpty();
      for (double v : d) ok = ok && std::abs(v) < tolerance;
      if (!ok)
        qWarning("%s: (%g %g %g %g), wanted (%g %g %g %g)", what, got.x(), got.y(), got.width(),
                 got.height(), want.x(), want.y(), want.width(), want.height());
      return ok;
    };
    // The logo's opaque middle where the dialog put it: 60 % and 80 % of the picture.
    const QRectF logoWanted(0.6 + 20.0 / 1280, 0.8 + 10.0 / 720, 80.0 / 1280, 40.0 / 720);
    QVERIFY(near(found(preview, reddish), logoWanted, 0.01, "logo in the preview"));
    QVERIFY(near(found(out, reddish), logoWanted, 0.01, "logo in the converted file"));
    // The size of the text depends on the installed font, so no fixed box can be given. Only its
    // left edge is checked against the 10 % of the slider, and the preview's box then serves as
    // the measure for the converted file.
    const QRectF text = found(preview, yellowish);
    QVERIFY(std::abs(text.x() - 0.1) < 0.01);
    QVERIFY(near(found(out, yellowish), text, 0.02, "text in the converted file"));
    closeWindow(frm);
  }
};

// Makes the application object that the widgets need and runs the slots above. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(WaterMarkDialogTest)
#include "watermark_dialog_test.moc"
