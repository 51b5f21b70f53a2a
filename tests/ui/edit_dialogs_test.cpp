// The trim and crop dialogs driven as a user drives them, headless: what they open with, what
// Ok stores and Cancel keeps, the rubber band and the spin boxes, the menus that open them,
// and Start converting exactly what they showed.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <memory>

#include "fixtures/fixtures.h"
#include "formats/catalogue.h"
#include "formats/inifile.h"
#include "formats/settings.h"
#include "media/ffapi.h"
#include "media/ffutils.h"
#include "media/framebitmap.h"
#include "player/ffplayer.h"
#include "ui/edit_preview.h"
#include "ui/file_list_panel.h"
#include "ui/frm_crop.h"
#include "ui/frm_trim.h"
#include "ui/rect_tracker.h"
#include "ui_testing.h"

using namespace ui_test;
namespace fs = std::filesystem;

namespace {

constexpr int64_t S = 1000000;
constexpr int AviCode = 2604;

// 40 seconds whose pictures carry their frame number, with sound.
std::string clockSource() {
  fixtures::MediaRecipe recipe;
  recipe.container = "avi";
  recipe.vcodec = "mpeg4";
  recipe.acodec = "libmp3lame";
  recipe.seconds = 40;
  recipe.counter = true;
  recipe.videoBitRate = 800000;
  return fixtures::Make("clock.avi", recipe);
}

constexpr int BorderWidth = 12;

// A lifted pattern in a pure red frame 12 pixels wide.
std::string borderSource() {
  fixtures::MediaRecipe recipe;
  recipe.container = "avi";
  recipe.vcodec = "mpeg4";
  recipe.acodec = "libmp3lame";
  recipe.seconds = 3;
  recipe.lifted = true;
  recipe.border = BorderWidth;
  recipe.videoBitRate = 1500000;
  return fixtures::Make("border.avi", recipe);
}

void aviSettings(const Scratch &scratch) {
  TIniFile ini(scratch.Settings());
  ini.WriteString(SettingsSection, "OutPutDir", scratch.File("out"));
  ini.WriteString(SettingsSection, "FormatCode", std::to_string(AviCode));
  ini.WriteString(SettingsSection, "FormatName", FormatDisplayName(AviCode));
  ini.WriteString(FormatSectionName(AviCode), "paraVideoSize", "320x240");
}

// A list of one row, as Add makes it, for the dialogs without a main window.
int addRow(TFileListModel &files, const std::string &source, int64_t duration) {
  TFileListRow row;
  row.Record.SourceFile = source;
  row.Duration = duration;
  return files.Append(row);
}

struct Decoded {
  QImage First; // 24-bit BGR
  double Seconds = 0; // of the picture: its frames at its frame rate (the sound may run on)
};

// The first picture of a file and its duration, read with the libraries directly.
Decoded decode(const std::string &path) {
  Decoded out;
  AVFormatContext *ctx = nullptr;
  if (ff.avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return out;
  ff.avformat_find_stream_info(ctx, nullptr);
  const int stream = ff.av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream >= 0) {
    const AVCodecParameters *par = ctx->streams[stream]->codecpar;
    const AVCodec *codec = ff.avcodec_find_decoder(par->codec_id);
    AVCodecContext *dec = ff.avcodec_alloc_context3(codec);
    ff.avcodec_parameters_to_context(dec, par);
    AVPacket *pkt = ff.av_packet_alloc();
    AVFrame *frame = ff.av_frame_alloc();
    FrameBitmapConverter conv;
    if (ff.avcodec_open2(dec, codec, nullptr) >= 0) {
      bool got = false;
      int64_t pictures = 0;
      while (ff.av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == stream) {
          ++pictures;
          if (!got) ff.avcodec_send_packet(dec, pkt);
        }
        ff.av_packet_unref(pkt);
        if (!got && ff.avcodec_receive_frame(dec, frame) >= 0) {
          got = FrameToBitmap(conv, frame);
          if (got) out.First = conv.Bitmap().copy();
        }
      }
      const AVRational rate = ff.av_guess_frame_rate(ctx, ctx->streams[stream], nullptr);
      if (rate.num > 0) out.Seconds = pictures * double(rate.den) / rate.num;
    }
    ff.av_frame_free(&frame);
    ff.av_packet_free(&pkt);
    ff.avcodec_free_context(&dec);
  }
  ff.avformat_close_input(&ctx);
  return out;
}

int counterOf(const QImage &picture) {
  return fixtures::ReadCounter(picture.width(), picture.height(), [&](int x, int y) {
    const QColor c = picture.pixelColor(x, y);
    return fixtures::Rgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
  });
}

bool isBorderRed(const QColor &c) { return c.red() > 200 && c.green() < 40 && c.blue() < 40; }

// Pixels of the border's red in a picture.
int redPixels(const QImage &picture) {
  int n = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) n += isBorderRed(picture.pixelColor(x, y));
  return n;
}

QAction *entry(QMenu *menu, const QString &text) {
  for (QAction *a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Runs `during` once a modal dialog about to open is `ready` (its file opened).
void whenShown(std::function<bool()> ready, std::function<void()> during) {
  auto *poll = new QTimer;
  poll->setInterval(10);
  auto since = std::make_shared<QElapsedTimer>();
  since->start();
  QObject::connect(poll, &QTimer::timeout, [poll, ready, during, since] {
    // A dialog that never gets ready fails the test instead of hanging it.
    const bool late = since->elapsed() > 20000;
    if (!late && !ready()) return;
    poll->stop();
    poll->deleteLater();
    if (late)
      QTest::qFail("the dialog did not get ready within 20 s", __FILE__, __LINE__);
    else
      during();
    // A check that failed inside leaves the dialog open: close it, or the test would hang.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) d->reject();
  });
  poll->start();
}

// Triggers the entry and runs `during` once the modal dialog it opens is `ready`; returns when
// the dialog has closed.
void openWith(QAction *action, std::function<bool()> ready, std::function<void()> during) {
  whenShown(std::move(ready), std::move(during));
  action->trigger();
}

// A press on the tracker at `from`, a move by `by` with the button held, a release.
void drag(TRectTracker *tracker, QPoint from, QPoint by) {
  const QPoint to = from + by;
  QMouseEvent press(QEvent::MouseButtonPress, from, tracker->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(tracker, &press);
  QMouseEvent move(QEvent::MouseMove, to, tracker->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(tracker, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, tracker->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, {});
  QApplication::sendEvent(tracker, &release);
}

} // namespace

class EditDialogsTest : public QObject {
  Q_OBJECT
private slots:
  void trimOpensWithTheStoredRangeAndCancelKeepsIt() {
    Scratch scratch;
    TFileListModel files;
    const int row = addRow(files, clockSource(), 40 * S);
    files.Record(row).TrimStart = 10 * S;
    files.Record(row).TrimLength = 20 * S;
    TfrmTrim trim(nullptr, files);
    trim.SetRow(row);
    trim.show();
    QCOMPARE(trim.edtStart->text(), QString("00:00:10.000"));
    QCOMPARE(trim.edtEnd->text(), QString("00:00:30.000"));
    QCOMPARE(trim.edtTrimLength->text(), QString("00:00:20.000"));
    QVERIFY(trim.lblLength->text().startsWith("Duration:    00:00:40."));
    QVERIFY2(WaitFor([&] { return trim.Preview->Position() > 1200000; }, 15000), qPrintable(trim.lblPTS->text()));
    QCOMPARE(trim.lblSourceName->toolTip().toStdString(), clockSource());
    const int max = trim.Preview->trcPreview->maximum();
    QCOMPARE(trim.Preview->trcPreview->SelStart(), int(max * 10 * S / trim.FileDuration));
    QCOMPARE(trim.Preview->trcPreview->SelEnd(), int(max * 30 * S / trim.FileDuration));
    QVERIFY(!trim.Preview->imgbtnPlay->isEnabled());

    trim.btnResetClick();
    QCOMPARE(trim.edtStart->text(), QString("00:00:00.000"));
    QCOMPARE(trim.edtEnd->text().toStdString(), FormatPlayTime(trim.FileDuration));
    trim.btnCancel->click();
    QVERIFY(!trim.isVisible());
    QVERIFY(!trim.Preview->Opened());
    QCOMPARE(files.At(row).Record.TrimStart, 10 * S);
    QCOMPARE(files.At(row).Record.TrimLength, 20 * S);
  }

  void anInconsistentRangeKeepsTheStartAndTheColumnSaysWhatIsConverted() {
    Scratch scratch;
    TFileListModel files;
    const int row = addRow(files, clockSource(), 40 * S);
    TfrmTrim trim(nullptr, files);
    trim.SetRow(row);
    trim.show();
    trim.StartPos = 25 * S;
    trim.EndPos = 5 * S;
    trim.btnOkClick();
    QCOMPARE(files.At(row).Record.TrimStart, 25 * S);
    QCOMPARE(files.At(row).Record.TrimLength, 0);
    // Fifteen seconds are converted, and the list says so (not the whole forty).
    QCOMPARE(files.data(files.index(row, fcTrimmed), Qt::DisplayRole).toString(),
             ListLengthText(15 * S));

    // Under a millisecond is the rest of the file from the start.
    trim.show();
    trim.StartPos = 7 * S;
    trim.EndPos = 7 * S + 999;
    trim.btnOkClick();
    QCOMPARE(files.At(row).Record.TrimStart, 7 * S);
    QCOMPARE(files.At(row).Record.TrimLength, 0);
  }

  void aFileThatCannotBeOpenedStoresNoOtherFilesTimes() {
    Scratch scratch;
    TFileListModel files;
    const int good = addRow(files, clockSource(), 40 * S);
    const int bad = addRow(files, fixtures::Path("random.bin"), 0);
    files.Record(bad).TrimStart = 3 * S;
    files.Record(bad).TrimLength = 2 * S;
    TfrmTrim trim(nullptr, files);
    trim.SetRow(good);
    trim.show();
    trim.StartPos = 11 * S;
    trim.EndPos = 12 * S;
    trim.reject();
    // The kept dialog opens the next row; its file fails and Ok leaves its record alone.
    trim.SetRow(bad);
    trim.show();
    QVERIFY(trim.lblError->isVisibleTo(&trim));
    QVERIFY(!trim.lblError->text().isEmpty());
    QCOMPARE(trim.edtStart->text(), QString("00:00:00"));
    trim.btnOkClick();
    QCOMPARE(files.At(bad).Record.TrimStart, 3 * S);
    QCOMPARE(files.At(bad).Record.TrimLength, 2 * S);
  }

  void aTrimChosenWhilePlayingIsWhatStartConverts() {
    Scratch scratch;
    ServicesScope services;
    aviSettings(scratch);
    auto frm = openWindow();
    frm->AddFiles({QString::fromStdString(clockSource())});
    QCOMPARE(frm->RowCount(), 1);
    int64_t start = 0, end = 0;
    emit frm->mnuEdit->aboutToShow();
    QAction *trimEntry = entry(frm->mnuEdit, "&Trim");
    QVERIFY(trimEntry && trimEntry->isEnabled());
    auto trimShown = [&] { return frm->frmTrim() && !frm->frmTrim()->lblLength->text().isEmpty(); };
    openWith(trimEntry, trimShown, [&] {
      TfrmTrim *trim = frm->frmTrim();
      QVERIFY(trim && trim->isVisible());
      // Start at a real play position, then seek on and end at another.
      QVERIFY2(WaitFor([&] { return trim->Preview->Position() > 1200000; }, 15000),
               qPrintable(trim->lblPTS->text() + " " + trim->lblError->text()));
      trim->Preview->imgbtnPauseClick();
      QTest::qWait(200);
      trim->btnOk1Click();
      start = trim->StartPos;
      trim->Preview->imgbtnPlayClick();
      QVERIFY(WaitFor([&] { return trim->Preview->Position() > 4200000; }, 15000));
      trim->Preview->imgbtnPauseClick();
      QTest::qWait(200);
      trim->btnOk2Click();
      end = trim->EndPos;
      trim->btnOk->click();
    });
    QVERIFY(start > 1200000);
    QVERIFY(end > start + 1500000);
    const TlvFilesRecord &rec = frm->Files().At(0).Record;
    QCOMPARE(rec.TrimStart, start);
    QCOMPARE(rec.TrimLength, end - start);
    QCOMPARE(Column(*frm, fcTrimmed)[0], ListLengthText(end - start));

    // The name Start writes; after the run the list names the next free one.
    const std::string output = frm->Files().At(0).Destination;
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList({"100%"}));
    const Decoded out = decode(output);
    QVERIFY(!out.First.isNull());
    // One frame is 40 ms.
    QVERIFY2(std::fabs(out.Seconds - (end - start) / 1e6) <= 0.04 + 1e-6,
             qPrintable(QString("%1 s for %2 s").arg(out.Seconds).arg((end - start) / 1e6)));
    const int expected = int(start * 25 / S); // the picture showing at the start
    const int shown = counterOf(out.First);
    QVERIFY2(std::abs(shown - expected) <= 1, qPrintable(QString("picture %1, wanted %2").arg(shown).arg(expected)));
    closeWindow(frm);
  }

  void cropSpinsAndTrackerFollowEachOther() {
    Scratch scratch;
    TFileListModel files;
    const int row = addRow(files, fixtures::Path("av.avi"), 2 * S);
    TfrmCrop crop(nullptr, files, row);
    crop.show();
    const QRect frame = crop.Frame();
    // 320 x 240 fitted into 370 x 253 fills the height; a pixel less on each side.
    QCOMPARE(frame, QRect(17, 1, 335, 251));
    QCOMPARE(crop.RectTracker->geometry(), frame);

    // A grip dragged past the frame's right edge stops on it; the left edge stays.
    drag(crop.RectTracker, QPoint(crop.RectTracker->width() - 2, crop.RectTracker->height() / 2),
         QPoint(-40, 0));
    QCOMPARE(crop.spedRight->value(), 40);
    const int leftAtPress = crop.RectTracker->x();
    drag(crop.RectTracker, QPoint(crop.RectTracker->width() - 2, crop.RectTracker->height() / 2),
         QPoint(200, 0));
    QCOMPARE(crop.RectTracker->geometry().right(), frame.right());
    QCOMPARE(crop.RectTracker->x(), leftAtPress);
    QCOMPARE(crop.spedRight->value(), 0);
    // The body moves whole and stays inside.
    drag(crop.RectTracker, QPoint(crop.RectTracker->width() / 2, crop.RectTracker->height() / 2),
         QPoint(-500, 0));
    QCOMPARE(crop.RectTracker->geometry(), frame);

    // The spin boxes move the edges; at 10 pixels high neither vertical margin may grow.
    crop.spedUp->setValue(100);
    crop.spedDown->setValue(frame.height() - 100 - TRectTracker::MinSize);
    QCOMPARE(crop.RectTracker->height(), TRectTracker::MinSize);
    QCOMPARE(crop.RectTracker->y(), frame.top() + 100);
    crop.spedUp->stepUp();
    QCOMPARE(crop.spedUp->value(), 100);
    crop.spedDown->stepUp();
    QCOMPARE(crop.spedDown->value(), frame.height() - 100 - TRectTracker::MinSize);
    crop.spedUp->stepDown();
    QCOMPARE(crop.spedUp->value(), 99);
    QCOMPARE(crop.RectTracker->height(), TRectTracker::MinSize + 1);

    crop.btnResetClick();
    QCOMPARE(crop.RectTracker->geometry(), frame);
    QCOMPARE(crop.spedUp->value(), 0);
    crop.reject();
  }

  void cropOkStoresSourceMarginsTheViewAndTheZoomRule_data() {
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<QString>("after");
    QTest::newRow("letterbox stays") << "lbox" << "lbox";
    QTest::newRow("original stays") << "orig" << "orig";
    QTest::newRow("pan and scan becomes full") << "pan" << "full";
    QTest::newRow("empty becomes full") << "" << "full";
  }

  void cropOkStoresSourceMarginsTheViewAndTheZoomRule() {
    QFETCH(QString, zoom);
    QFETCH(QString, after);
    Scratch scratch;
    TFileListModel files;
    const int row = addRow(files, fixtures::Path("av.avi"), 2 * S);
    files.Record(row).ZoomMode = zoom.toStdString();
    {
      TfrmCrop crop(nullptr, files, row);
      crop.show();
      crop.spedUp->setValue(21);  // 21 * 240 / 251 = 20.08 -> 20
      crop.spedLeft->setValue(9); // 9 * 320 / 335 = 8.6 -> 9 -> 8
      crop.btnOk->click();
    }
    const TlvFilesRecord &rec = files.At(row).Record;
    QCOMPARE(rec.CropTop, 20);
    QCOMPARE(rec.CropLeft, 8);
    QCOMPARE(rec.CropBottom, 0);
    QCOMPARE(rec.CropRight, 0);
    QCOMPARE(rec.CropUpView, 21);
    QCOMPARE(rec.CropLeftView, 9);
    QCOMPARE(QString::fromStdString(rec.ZoomMode), after);

    // A new dialog puts the rectangle back where it was left.
    TfrmCrop again(nullptr, files, row);
    again.show();
    QCOMPARE(again.spedUp->value(), 21);
    QCOMPARE(again.RectTracker->geometry().topLeft(), again.Frame().topLeft() + QPoint(9, 21));
    again.reject();
  }

  void cropOfAFileWithoutPictureOrThatCannotOpen() {
    Scratch scratch;
    TFileListModel files;
    const int sound = addRow(files, fixtures::Path("tone.wav"), 2 * S);
    const int broken = addRow(files, fixtures::Path("random.bin"), 0);
    for (int row : {sound, broken}) {
      TlvFilesRecord &rec = files.Record(row);
      rec.CropTop = rec.CropBottom = rec.CropLeft = rec.CropRight = 6;
      rec.CropUpView = rec.CropDownView = rec.CropLeftView = rec.CropRightView = 5;
    }
    {
      // Sound only: nothing to crop, and Ok says so with zero margins.
      TfrmCrop crop(nullptr, files, sound);
      crop.show();
      QVERIFY(!crop.RectTracker->isVisible());
      QVERIFY(!crop.spedUp->isEnabled());
      crop.btnOk->click();
    }
    const TlvFilesRecord &rec = files.At(sound).Record;
    for (int v : {rec.CropTop, rec.CropBottom, rec.CropLeft, rec.CropRight, rec.CropUpView,
                  rec.CropDownView, rec.CropLeftView, rec.CropRightView})
      QCOMPARE(v, 0);
    {
      // A file that cannot be opened gives nothing to measure on: its crop stays.
      TfrmCrop crop(nullptr, files, broken);
      crop.show();
      QVERIFY(!crop.btnOk->isEnabled());
      QVERIFY(!crop.lblError->text().isEmpty());
      crop.btnOkClick();
    }
    QCOMPARE(files.At(broken).Record.CropTop, 6);
    QCOMPARE(files.At(broken).Record.CropUpView, 5);
  }

  void theCropPreviewShowsTheDrawnPictures() {
    Scratch scratch;
    TFileListModel files;
    const int row = addRow(files, borderSource(), 3 * S);
    files.Record(row).CropLeft = 40;
    TfrmCrop crop(nullptr, files, row);
    crop.show();
    // The box gets the pictures with the stored crop's green outline drawn on them.
    QVERIFY(WaitFor([&] {
      const QImage shown = crop.DisplayPicture();
      return shown.width() == 320 && shown.pixelColor(40, 120) == QColor(0, 128, 0);
    }, 10000));
    crop.reject();
  }

  void aCroppedRowConvertsWithoutItsBorder() {
    Scratch scratch;
    ServicesScope services;
    aviSettings(scratch);
    // The fixture's border is there to be cut.
    QVERIFY(redPixels(decode(borderSource()).First) > 1000);
    auto frm = openWindow();
    frm->AddFiles({QString::fromStdString(borderSource())});
    QCOMPARE(frm->RowCount(), 1);
    QCOMPARE(frm->Files().At(0).Record.ZoomMode, std::string("lbox"));
    emit frm->popFiles->aboutToShow();
    QAction *cropEntry = entry(frm->popFiles, "&Crop");
    QVERIFY(cropEntry && cropEntry->isEnabled());
    auto cropShown = [&] { return frm->frmCrop() && frm->frmCrop()->btnOk->isEnabled(); };
    openWith(cropEntry, cropShown, [&] {
      TfrmCrop *crop = frm->frmCrop();
      QVERIFY(crop && crop->isVisible());
      // 20 preview pixels are 19.1 source pixels: 18 cut from each side, the border is 12.
      for (QSpinBox *s : {crop->spedUp, crop->spedDown, crop->spedLeft, crop->spedRight})
        s->setValue(20);
      crop->btnOk->click();
    });
    const TlvFilesRecord &rec = frm->Files().At(0).Record;
    QCOMPARE(rec.CropTop, 18);
    QCOMPARE(rec.CropRight, 18);
    QCOMPARE(rec.ZoomMode, std::string("lbox"));

    // The name Start writes; after the run the list names the next free one.
    const std::string output = frm->Files().At(0).Destination;
    StartWith(*frm, nullptr);
    QCOMPARE(Column(*frm, fcProgress), QStringList({"100%"}));
    const Decoded out = decode(output);
    // The format's size, the cropped picture letter-boxed into it, no trace of the red.
    QCOMPARE(out.First.size(), QSize(320, 240));
    QCOMPARE(redPixels(out.First), 0);
    // The picture reaches the sides (284 x 204 is wider than 4:3): lifted pattern there.
    const QColor edge = out.First.pixelColor(1, 120);
    QVERIFY2(edge.red() >= 80 && edge.green() >= 80 && edge.blue() >= 80,
             qPrintable(edge.name()));
    closeWindow(frm);
  }

  void theDialogsOpenForTheFirstRowAndCloseWhilePlayingTwentyTimes() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow();
    emit frm->mnuEdit->aboutToShow();
    QVERIFY(!entry(frm->mnuEdit, "&Trim")->isEnabled());
    QVERIFY(!entry(frm->mnuEdit, "&Crop")->isEnabled());
    frm->AddFiles({QString::fromStdString(fixtures::Path("av.avi"))});
    // The main preview plays; a dialog stops it first.
    frm->imgbtnPlayClick();
    QVERIFY(frm->FFPlayer().FileOpened());
    frm->lvFiles->SelectRow(-1);
    emit frm->mnuEdit->aboutToShow();
    QAction *trimEntry = entry(frm->mnuEdit, "&Trim");
    QAction *cropEntry = entry(frm->mnuEdit, "&Crop");
    QVERIFY(trimEntry->isEnabled());
    QVERIFY(cropEntry->isEnabled());
    for (int i = 0; i < 20; ++i) {
      auto shown = [&] {
        QDialog *d = i % 2 ? static_cast<QDialog *>(frm->frmCrop()) : frm->frmTrim();
        QLabel *length = i % 2 ? (frm->frmCrop() ? frm->frmCrop()->lblLength : nullptr)
                               : (frm->frmTrim() ? frm->frmTrim()->lblLength : nullptr);
        return d && d->isVisible() && !length->text().isEmpty();
      };
      openWith(i % 2 ? cropEntry : trimEntry, shown, [&] {
        QDialog *d = i % 2 ? static_cast<QDialog *>(frm->frmCrop()) : frm->frmTrim();
        QVERIFY(d && d->isVisible());
        TEditPreview *preview = i % 2 ? frm->frmCrop()->Preview : frm->frmTrim()->Preview;
        QVERIFY(!frm->FFPlayer().FileOpened());
        QVERIFY(WaitFor([&] { return preview->Position() > 0; }, 10000));
        if (i % 4 < 2) d->reject();
        else d->close();
      });
      QCOMPARE(frm->lvFiles->SelectedRow(), 0);
    }
    QVERIFY(!frm->frmTrim()->Preview->Opened());
    QVERIFY(!frm->frmCrop());
    closeWindow(frm);
  }

  void aDoubleClickOnTheTrimmedLengthOpensTrim() {
    Scratch scratch;
    ServicesScope services;
    auto frm = openWindow();
    frm->AddFiles({QString::fromStdString(fixtures::Path("av.avi"))});
    frm->lvFiles->SelectRow(0);
    bool opened = false;
    whenShown([&] { return frm->frmTrim() && !frm->frmTrim()->lblLength->text().isEmpty(); },
              [&] {
                opened = frm->frmTrim()->isVisible();
                frm->frmTrim()->reject();
              });
    emit frm->lvFiles->doubleClicked(frm->Files().index(0, fcTrimmed));
    QVERIFY(opened);
    QVERIFY(!frm->FFPlayer().FileOpened()); // it did not play in the main preview
    closeWindow(frm);
  }
};

QTEST_MAIN(EditDialogsTest)
#include "edit_dialogs_test.moc"
