// Pictures of the windows for a person to look at: the main window in every skin, the open
// format picker, the progress window and the secondary windows in two skins. Not a test;
// run by hand with a folder to write to (and media files to list, convert and describe).
#include <QApplication>
#include <QDir>
#include <QTreeWidget>
#include <QLineEdit>
#include <QTimer>

#include "formats/global.h"
#include "ui/format_picker.h"
#include "ui/formats_panel.h"
#include "ui/fm_directory.h"
#include "ui/frm_file_info.h"
#include "ui/frm_main.h"
#include "ui/frm_preference.h"
#include "ui/frm_progress.h"
#include "ui/frm_settings.h"
#include "ui/skins.h"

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

  // A real run when files were given: the progress window as it shows a conversion.
  if (!files.isEmpty()) {
    QTimer::singleShot(1500, &main, [&] {
      if (main.frmProgress()) main.frmProgress()->grab().save(out + "/progress-run.png");
    });
    main.btnStartClick();
    main.grab().save(out + "/main-after-run.png");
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
  ApplySkin(0);
  main.SkipExitPrompt = true;
  main.close();
  return 0;
}
