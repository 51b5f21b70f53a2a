// The program's entry: the splash window, the application title, the main window and the
// message loop. Files named on the command line are added to the list as Add adds them.
#include <QTimer>

#include "formats/global.h"
#include "ui/app_exception.h"
#include "ui/file_list_panel.h"
#include "ui/frm_cover.h"
#include "ui/frm_main.h"
#include "ui/preview_window.h"

int main(int argc, char **argv) {
  TMarloApplication app(argc, argv);
  // The engine shows a task's frames in a floating window when asked; the window is ours.
  InstallPreviewWindow();
  TfrmCover cover(ExecutableFolder());
  cover.show();
  cover.repaint();
  QApplication::processEvents();
  QApplication::setApplicationName("Marlo Video Converter");

  // A file manager's "Open With" hands over paths (or file addresses); so does a shell.
  const QStringList files = CommandLineFiles(app.arguments().mid(1));

  int result = 0;
  try {
    TMainOptions options;
    options.CatchSignals = true;
    TfrmMain main(options);
    cover.SetMainWindow(&main);
    main.show();
    if (!files.isEmpty())
      QTimer::singleShot(0, &main, [&main, files] { main.AddFiles(files); });
    result = app.exec();
  } catch (...) {
    // A failure while the window is made: shown like every other one, then the program ends.
    ShowAppException(std::current_exception());
    result = 1;
  }
  return result;
}
