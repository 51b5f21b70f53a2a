// Pictures of the windows for a person to look at: the main window in every skin with an
// open drop-down list, the watermark text's font, size and colour lists open in every skin, the
// open format picker, the progress window, the secondary windows in two skins, the trim and
// crop dialogs playing a wide and a 4:3 clip, and the effects dialog's pages. Not a test; run
// by hand with a folder to write to (and media files to list, convert, describe and edit).
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontComboBox>
#include <QDir>
#include <QTreeWidget>
#include <QLineEdit>
#include <QTimer>

#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <mutex>

#include "fixtures/first_picture.h"
#include "fixtures/fixtures.h"
#include "formats/global.h"
#include "media/ffowners.h"
#include "media/framebitmap.h"
#include "ui/edit_preview.h"
#include "ui/frm_crop.h"
#include "ui/frm_trim.h"
#include "ui/frm_watermark.h"
#include "ui/format_picker.h"
#include "ui/formats_panel.h"
#include "ui/fm_directory.h"
#include "ui/frm_file_info.h"
#include "ui/frm_main.h"
#include "ui/frm_preference.h"
#include "ui/frm_progress.h"
#include "ui/frm_settings.h"
#include "ui/skins.h"

namespace {

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The effects dialog on the first row with a text, a PNG logo and the effects moved, each
// page in two skins; its first previewed picture is kept for the comparison after the run.
QImage effectsDialog(TfrmMain &main, const QString &out) {
  QImage logo(160, 80, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  {
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(230, 30, 30));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(4, 4, 152, 72));
    p.setPen(Qt::white);
    p.setFont(QFont("Sans", 26, QFont::Bold));
    p.drawText(logo.rect(), Qt::AlignCenter, "LOGO");
  }
  const QString logoFile = out + "/logo.png";
  logo.save(logoFile, "PNG");

  std::mutex lock;
  QImage seen;
  QImage first;
  {
    TfrmWaterMark dlg(&main, &main.Files().Record(0));
    dlg.Preview->SetFrameObserver([&](const QImage &f) {
      std::lock_guard g(lock);
      seen = f.copy();
    });
    dlg.show();
    dlg.edtFont->setText("Marlo Video");
    dlg.suiFontSizeCmb->setCurrentText("24");
    dlg.suiColorBoxcmb->setCurrentIndex(11); // Yellow
    dlg.suiChkBold->setChecked(true);
    dlg.trcTextHoriz->setValue(6);
    dlg.trcTextVert->setValue(82);
    dlg.edtAddImage->setText(logoFile);
    dlg.trcImageHoriz->setValue(72);
    dlg.trcImageVert->setValue(6);
    dlg.trcImageAlpha->setValue(200);
    dlg.trcBrightness->setValue(300);
    dlg.trcContrast->setValue(20);
    dlg.trcSaturation->setValue(360);
    dlg.trcExposure->setValue(20);
    settle(500); // within the first second: short clips must not end first
    dlg.Preview->imgbtnPauseClick();
    settle(400);
    for (int skin : {0, 3}) {
      ApplySkin(skin);
      for (int page = 0; page < dlg.pgcWaterMark->count(); ++page) {
        dlg.pgcWaterMark->setCurrentIndex(page);
        settle(300);
        dlg.grab().save(out + QString("/effects-page%1-skin%2.png").arg(page).arg(skin));
      }
    }
    ApplySkin(0);
    {
      std::lock_guard g(lock);
      first = seen;
    }
    dlg.Preview->SetFrameObserver(nullptr);
    dlg.btnOkClick();
  }
  return first;
}

// The previewed picture and the converted file's first picture side by side, at one size.
void sideBySide(const QImage &preview, const QImage &converted, const QString &file) {
  if (preview.isNull() || converted.isNull()) return;
  const QSize size = preview.size().scaled(640, 360, Qt::KeepAspectRatio);
  QImage both(size.width() * 2 + 10, size.height() + 24, QImage::Format_RGB32);
  both.fill(Qt::white);
  QPainter p(&both);
  p.drawImage(QRect(QPoint(0, 24), size), preview);
  p.drawImage(QRect(QPoint(size.width() + 10, 24), size), converted);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, size.width(), 24), Qt::AlignCenter, "dialog preview");
  p.drawText(QRect(size.width() + 10, 0, size.width(), 24), Qt::AlignCenter, "converted file");
  p.end();
  both.save(file);
}

// An open drop-down list as it shows: its highlighted entry must stay readable in every skin.
void dropdownShot(QComboBox *list, const QString &file) {
  list->showPopup();
  settle(300);
  list->view()->window()->grab().save(file);
  list->hidePopup();
  QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString out = argv[1];
  QDir().mkpath(out);
  const QStringList files = QCoreApplication::arguments().mid(2);
  TMainOptions options;
  options.UpdateCheck = false;
  TfrmMain main(options);
  main.show();
  QApplication::processEvents();
  main.FormShow();
  if (!files.isEmpty()) main.AddFiles(files);
  for (int i = 0; i < SkinCount; ++i) {
    ApplySkin(i);
    QApplication::processEvents();
    main.grab().save(out + QString("/main-skin%1.png").arg(i));
    dropdownShot(main.cmbFrameRate, out + QString("/dropdown-skin%1.png").arg(i));
  }
  {
    // The watermark text's font, size and colour lists, on a record with nothing to preview.
    TlvFilesRecord record;
    TfrmWaterMark dlg(&main, &record);
    dlg.show();
    for (int i = 0; i < SkinCount; ++i) {
      ApplySkin(i);
      dropdownShot(dlg.suiFontCmb, out + QString("/dropdown-font-skin%1.png").arg(i));
      dropdownShot(dlg.suiFontSizeCmb, out + QString("/dropdown-fontsize-skin%1.png").arg(i));
      dropdownShot(dlg.suiColorBoxcmb, out + QString("/dropdown-colour-skin%1.png").arg(i));
    }
    dlg.btnCancelClick();
  }
  ApplySkin(0);
  main.ShowPicker(true, false);
  QApplication::processEvents();
  main.grab().save(out + "/picker.png");
  main.Formats->HidePicker();

  // At its smallest and maximised, in two skins: the list and the preview take the growth.
  for (int skin : {0, 4}) {
    ApplySkin(skin);
    main.showNormal();
    main.resize(main.minimumSize());
    QApplication::processEvents();
    main.grab().save(out + QString("/main-min-skin%1.png").arg(skin));
    main.showMaximized();
    if (main.width() < 1200) main.resize(1400, 900); // no window manager to maximise it
    QApplication::processEvents();
    QApplication::processEvents();
    main.grab().save(out + QString("/main-max-skin%1.png").arg(skin));
  }
  ApplySkin(0);
  main.showNormal();
  main.resize(main.minimumSize());

  // A real run when files were given: the progress window as it shows a conversion, and the
  // first file's effects as the dialog previewed them beside its converted picture.
  QImage previewed;
  if (!files.isEmpty()) previewed = effectsDialog(main, out);
  if (!files.isEmpty()) {
    QTimer::singleShot(1500, &main, [&] {
      if (main.frmProgress()) main.frmProgress()->grab().save(out + "/progress-run.png");
    });
    // After the run the row names the next free name; the written one is this.
    const std::string converted = main.Files().At(0).Destination;
    main.btnStartClick();
    main.grab().save(out + "/main-after-run.png");
    sideBySide(previewed, fixtures::FirstPicture(converted), out + "/effects-preview-vs-converted.png");
  }

  TProgressHost host;
  QImage preview(320, 240, QImage::Format_RGB888);
  preview.fill(QColor(200, 80, 40));
  host.Preview = [&]() -> const QImage * { return &preview; };
  host.News = [] { return BuiltInNews(); };
  TfrmProgress progress(&main, host);
  progress.show();
  QApplication::processEvents();
  progress.ShowProgress(45500000, 91000000, 1234567, 0, 3,
                        ProgressFileText("/home/user/Videos/a rather long folder name/and a long file name.avi"));
  progress.SetBar(50);
  progress.RedrawPreview();
  QApplication::processEvents();
  progress.grab().save(out + "/progress.png");
  progress.hide();

  // The secondary windows at the size they open with, in the default skin and a second one.
  for (int skin : {0, 4}) {
    ApplySkin(skin);
    auto shoot = [&](QWidget &w, const char *name) {
      w.show();
      QApplication::processEvents();
      QApplication::processEvents();
      w.grab().save(out + QString("/%1-skin%2.png").arg(name).arg(skin));
    };
    TfrmSettings &settings = *main.frmSettings();
    shoot(settings, "settings");
    settings.ShowPicker();
    QApplication::processEvents();
    settings.grab().save(out + QString("/settings-picker-skin%1.png").arg(skin));
    settings.reject();
    shoot(*main.frmPreference(), "preference");
    main.frmPreference()->reject();
    TfrmFileInfo &info = *main.frmFileInfo();
    if (!files.isEmpty()) info.FormShow(files.first().toStdString());
    shoot(info, "fileinfo");
    info.reject();
    TfmDirectory chooser(&main);
    chooser.FormShow(QDir::homePath());
    shoot(chooser, "directory");
    chooser.reject();
  }

  // The editing dialogs, playing a 16:9 and a 4:3 clip, in two skins; the crop rectangle
  // dragged off the whole picture.
  fixtures::MediaRecipe wide;
  wide.container = "mp4";
  wide.vcodec = "libx264";
  wide.acodec = "aac";
  wide.width = 640;
  wide.height = 360;
  wide.seconds = 6;
  const std::pair<const char *, std::string> clips[] = {
      {"wide", fixtures::Make("wide.mp4", wide)}, {"narrow", fixtures::Path("av.avi")}};
  TFileListModel rows;
  for (const auto &[name, path] : clips) {
    TFileListRow row;
    row.Record.SourceFile = path;
    row.Record.TrimStart = 1000000;
    row.Record.TrimLength = 3000000;
    row.Record.CropTop = row.Record.CropBottom = 20;
    const int index = rows.Append(row);
    for (int skin : {0, 4}) {
      ApplySkin(skin);
      auto settle = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
      };
      {
        TfrmTrim trim(&main, rows);
        trim.SetRow(index);
        trim.show();
        settle(1200);
        trim.grab().save(out + QString("/trim-%1-skin%2.png").arg(name).arg(skin));
        trim.reject();
      }
      {
        TfrmCrop crop(&main, rows, index);
        crop.show();
        crop.spedUp->setValue(30);
        crop.spedLeft->setValue(40);
        crop.spedRight->setValue(25);
        settle(1200);
        crop.grab().save(out + QString("/crop-%1-skin%2.png").arg(name).arg(skin));
        crop.reject();
      }
    }
  }
  ApplySkin(0);
  main.SkipExitPrompt = true;
  main.close();
  return 0;
}
