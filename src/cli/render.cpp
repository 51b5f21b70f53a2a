// The "render" verb: one picture through the frame renderer with effect and watermark flags.
// Reading and writing the picture is Qt's; the flags fill a record (src/formats), src/render draws.
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "formats/render_flags.h"
#include "render/renderer.h"

namespace cli {

namespace {

void usage(FILE *out) {
  std::fputs("Usage: marlo-convert render IN OUT [options]\n"
             "       marlo-convert render [options] -- IN OUT   (names that start with -)\n"
             "Renders the picture IN (BMP or PNG) with effects and watermarks into OUT\n"
             "(.bmp or .png).\n\nOptions:\n",
             out);
  std::fputs(RenderFlagsHelp().c_str(), out);
}

int usageError(const std::string &why) {
  std::fprintf(stderr, "marlo-convert render: %s\n\n", why.c_str());
  usage(stderr);
  return 2;
}

int failure(const std::string &why) {
  std::fprintf(stderr, "marlo-convert render: %s\n", why.c_str());
  return 1;
}

// Fonts need a GUI application; with no display, Qt's offscreen platform serves.
std::unique_ptr<QGuiApplication> guiForFonts() {
  // Qt allows one application object per process, so an existing one is used and the caller gets
  // nothing to own.
  if (QCoreApplication::instance()) return nullptr;
  // A variable that is set but empty counts as unset.
  const auto unset = [](const char *name) {
    const char *v = std::getenv(name);
    return !v || !*v;
  };
  if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QGuiApplication keeps references to argc and argv for its whole life, which outlasts this
  // function, so they are static.
  static int argc = 1;
  static char name[] = "marlo-convert";
  static char *argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

int RunRender(int argc, char **argv) {
  TlvFilesRecord rec;
  std::string in, out, error;
  bool optionsDone = false;
  // The loop has no step of its own: each branch moves i on, and ConsumeRenderFlag must move it
  // past whatever it consumed.
  for (int i = 1; i < argc;) {
    if (!optionsDone && !std::strcmp(argv[i], "--")) {
      optionsDone = true;
      ++i;
      continue;
    }
    // After "--" no argument is tried as a flag, so "-a.png" is taken as a file name. The first
    // name is the input, the second the output.
    if (optionsDone) {
      const std::string arg = argv[i++];
      if (!in.empty() && !out.empty())
        return usageError("one input and one output only, \"" + arg + "\" is one too many");
      (in.empty() ? in : out) = arg;
      continue;
    }
    // Render flags are tried first; continue goes on with the argument loop, while break only
    // leaves the switch and lets the same argument be tested as help, option or file name.
    switch (ConsumeRenderFlag(argc, argv, i, rec, error)) {
    case TFlagResult::Consumed:
      continue;
    case TFlagResult::Error:
      return usageError(error);
    case TFlagResult::NotRenderFlag:
      break;
    }
    const std::string arg = argv[i++];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    // A lone "-" is not an option here; it passes on as a file name.
    if (arg.size() > 1 && arg[0] == '-') return usageError("unknown option \"" + arg + "\"");
    if (in.empty())
      in = arg;
    else if (out.empty())
      out = arg;
    else
      return usageError("one input and one output only, \"" + arg + "\" is one too many");
  }
  // The output is filled only once the input is, so this one test covers both missing.
  if (out.empty()) return usageError("needs an input and an output picture");
  // The suffix picks the format whatever its case: "Photo.PNG" gives "png". It is checked before
  // the input is read, so a bad name costs no work.
  const QString outFormat = QFileInfo(QString::fromStdString(out)).suffix().toLower();
  if (outFormat != "bmp" && outFormat != "png")
    return usageError("the output must end in .bmp or .png: \"" + out + "\"");

  // Declared at this level so that the application outlives the rendering; it is created only when
  // there is watermark text, since only that needs fonts.
  std::unique_ptr<QGuiApplication> app;
  if (!rec.MarkText.empty()) app = guiForFonts();

  QImageReader reader(QString::fromStdString(in));
  QImage frame = reader.read();
  if (frame.isNull())
    return failure("cannot read \"" + in + "\": " + reader.errorString().toStdString());
  // The renderer is handed 24-bit pixels whatever the input held; this format has no alpha
  // channel, so transparency does not reach the output.
  frame.convertTo(QImage::Format_BGR888);

  // The output file is opened only after rendering, so a render error returns 1 and leaves an
  // existing output untouched.
  try {
    RenderFrame(frame, RenderJobOf(rec));
  } catch (const TRenderError &e) {
    return failure(e.what());
  }

  QImageWriter writer(QString::fromStdString(out), outFormat.toLatin1());
  if (!writer.write(frame))
    return failure("cannot write \"" + out + "\": " + writer.errorString().toStdString());
  return 0;
}

} // namespace cli
