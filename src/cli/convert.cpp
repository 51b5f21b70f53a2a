// The "convert" verb: converts files one after another into a catalogue format with the same
// conversion batch as the main window's Start, with a progress line and a summary.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "batch/conversion_batch.h"
#include "cli/run_support.h"
#include "formats/catalogue.h"
#include "formats/format_picks.h"
#include "formats/global.h"
#include "formats/inifile.h"
#include "formats/option_builder.h"
#include "formats/render_flags.h"
#include "formats/settings.h"
#include "media/ffutils.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Opens the messages this verb writes to standard error, so they can be told from the engine's log
// lines on the same stream.
constexpr const char *kName = "marlo-convert convert";

// Goes to standard output for --help and to standard error after a usage error. The render flags'
// help comes from RenderFlagsHelp, between the two literals. The exit statuses in the last part
// repeat what RunConvert returns, so a change there has to be made here too.
void usage(FILE *out) {
  std::fputs(
      "Usage: marlo-convert convert [options] [--] FILE...\n"
      "Converts the files one after another into one output format, as the window's Start\n"
      "does, with the format's picks from the settings file.\n"
      "\n"
      "Options:\n"
      "  --format CODE          format code (see \"marlo-convert formats\"); default: the\n"
      "                         settings' FormatCode\n"
      "  --out DIR              output folder for this run; default: the settings' OutPutDir\n"
      "  --settings FILE        settings file to read (it is never written)\n"
      "  --profile FILE         profile file to read\n"
      "  --pick KEY=VALUE       a pick of the format for this run (paraVideoSize=640x480 ...);\n"
      "                         may be repeated\n"
      "  --trim START[:LENGTH]  seconds (decimals allowed); LENGTH 0 or none: to the end\n"
      "  --crop TOP,BOTTOM,LEFT,RIGHT  margins to cut off, in source pixels\n"
      "  --zoom full|lbox|pan|center   how the picture fills the frame (the pick parazoom)\n"
      "  --loglevel LEVEL       messages shown besides the progress line: warning (the\n"
      "                         default) shows warnings and errors, info adds what the\n"
      "                         engine reports (stream mapping, encoder notices)\n"
      "  --                     every argument after it is a file, even one starting with -\n",
      out);
  std::fputs(RenderFlagsHelp().c_str(), out);
  std::fputs("\nExit status: 0 every file finished, 1 a file failed or came out much shorter\n"
             "than its source promised, 2 usage error, 3 stopped by SIGINT or SIGTERM.\n",
             out);
}

// What parse collects for RunConvert. An empty path or an unset FormatCode means the option was
// not given, and RunConvert then falls back to the global object's files, the settings' format or
// the settings' output folder.
struct Args {
  std::optional<int> FormatCode;
  std::string OutDir, SettingsFile, ProfileFile;
  // In command-line order, with --zoom added as the key parazoom. storePicks applies them in this
  // order, so when a key is repeated the later value is written last.
  std::vector<std::pair<std::string, std::string>> Picks;
  std::string LogLevel = "warning";
  TlvFilesRecord Record; // trim, crop and effects shared by every file
  std::vector<std::string> Files;
};

// A decimal number of seconds, not negative, in microseconds.
std::optional<int64_t> parseSeconds(const std::string &text) {
  // The whole text must be a number before strtod sees it, since strtod alone would accept "5abc"
  // as 5 and turn plain words into 0.
  if (text.empty() || !IsNumber(text)) return std::nullopt;
  const double seconds = std::strtod(text.c_str(), nullptr);
  // The upper limit of 1e9 seconds gives 1e15 microseconds, which fits easily in 64 bits, so the
  // rounding below cannot overflow. For example "1.5" becomes 1500000.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) return std::nullopt;
  return static_cast<int64_t>(std::llround(seconds * 1e6));
}

// Returns the error text, or nothing on success, the reverse of parseSeconds. "10:2.5" gives a
// start of 10000000 and a length of 2500000. Without a colon find returns npos, so substr takes
// the whole text as the start. The record is written only after both parts have parsed.
std::optional<std::string> parseTrim(const std::string &text, TlvFilesRecord &rec) {
  const auto colon = text.find(':');
  const auto start = parseSeconds(text.substr(0, colon));
  // Zero stands for "to the end" and stays when there is no colon. A colon with nothing after it,
  // as in "10:", is refused, because parseSeconds rejects empty text.
  std::optional<int64_t> length = int64_t(0);
  if (colon != std::string::npos) length = parseSeconds(text.substr(colon + 1));
  if (!start || !length)
    return "--trim wants START[:LENGTH] in seconds, not \"" + text + "\"";
  rec.TrimStart = *start;
  rec.TrimLength = *length;
  return std::nullopt;
}

std::optional<std::string> parseCrop(const std::string &text, TlvFilesRecord &rec) {
  int v[4];
  size_t from = 0;
  for (int k = 0; k < 4; ++k) {
    const auto comma = text.find(',', from);
    const bool last = k == 3;
    // The first three numbers must be followed by a comma and the fourth must not. So "1,2,3"
    // fails at the third number and "1,2,3,4,5" at the fourth. The comma test comes first, and
    // v[k] is compared with zero only once ParseInteger has succeeded.
    if (last != (comma == std::string::npos) ||
        !ParseInteger(text.substr(from, comma == std::string::npos ? std::string::npos
                                                                   : comma - from),
                      v[k]) ||
        v[k] < 0)
      return "--crop wants four whole numbers TOP,BOTTOM,LEFT,RIGHT, not \"" + text + "\"";
    // After the fourth number comma is npos and this wraps round to 0, which does no harm because
    // the loop ends there.
    from = comma + 1;
  }
  rec.CropTop = v[0];
  rec.CropBottom = v[1];
  rec.CropLeft = v[2];
  rec.CropRight = v[3];
  return std::nullopt;
}

// Fills args and returns the error text, or nothing when the command line is usable. An argument
// is tried as the "--" marker, then as a render flag, then as one of this verb's own options, and
// is otherwise taken as a file.
std::optional<std::string> parse(int argc, char **argv, Args &args) {
  // A name listed here takes the next argument as its value and needs a branch in the chain below.
  // Without a branch the option and its value would be dropped silently; a branch whose name is
  // not listed would be refused as an unknown option.
  static const char *const withValue[] = {"--format", "--out",  "--settings", "--profile",
                                          "--pick",   "--trim", "--crop",     "--zoom",
                                          "--loglevel"};
  bool optionsDone = false;
  // The loop has no step of its own: each path through the body moves i past what it used.
  // ConsumeRenderFlag takes i for the same purpose and must have advanced it when it reports
  // Consumed.
  for (int i = 1; i < argc;) {
    if (optionsDone) {
      args.Files.push_back(argv[i++]);
      continue;
    }
    if (!std::strcmp(argv[i], "--")) {
      optionsDone = true;
      ++i;
      continue;
    }
    std::string error;
    switch (ConsumeRenderFlag(argc, argv, i, args.Record, error)) {
    case TFlagResult::Consumed:
      continue;
    case TFlagResult::Error:
      return error;
    case TFlagResult::NotRenderFlag:
      break;
    }
    const std::string arg = argv[i++];
    bool takesValue = false;
    for (const char *name : withValue) takesValue |= arg == name;
    if (!takesValue) {
      // A lone "-" is one character long, so it passes as a file name.
      if (arg.size() > 1 && arg[0] == '-')
        return "unknown option \"" + arg + "\" (put -- before a file name that starts with -)";
      args.Files.push_back(arg);
      continue;
    }
    if (i >= argc) return arg + " needs a value";
    // The value is taken as it stands, even when it looks like an option: "--out --trim" names a
    // folder called "--trim".
    const std::string v = argv[i++];
    if (arg == "--format") {
      int code;
      if (!ParseInteger(v, code) || FormatDisplayName(code).empty())
        return "no format has the code \"" + v + "\" (see marlo-convert formats)";
      args.FormatCode = code;
    } else if (arg == "--out") {
      args.OutDir = v;
    } else if (arg == "--settings") {
      args.SettingsFile = v;
    } else if (arg == "--profile") {
      args.ProfileFile = v;
    } else if (arg == "--pick") {
      // Splits at the first equals sign, so "k=a=b" gives the key k and the value a=b. An empty
      // value is accepted, an empty key is not.
      const auto eq = v.find('=');
      if (eq == 0 || eq == std::string::npos) return "--pick wants KEY=VALUE, not \"" + v + "\"";
      args.Picks.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (arg == "--trim") {
      if (auto e = parseTrim(v, args.Record)) return e;
    } else if (arg == "--crop") {
      if (auto e = parseCrop(v, args.Record)) return e;
    } else if (arg == "--zoom") {
      if (v != "full" && v != "lbox" && v != "pan" && v != "center")
        return "--zoom is full, lbox, pan or center, not \"" + v + "\"";
      args.Picks.emplace_back("parazoom", v);
    } else if (arg == "--loglevel") {
      // Not checked here; RunConvert refuses an unknown level when it installs the console log.
      args.LogLevel = v;
    }
  }
  if (args.Files.empty()) return std::string("no file to convert");
  return std::nullopt;
}

// Fonts need a GUI application; with no display, Qt's offscreen platform serves.
std::unique_ptr<QCoreApplication> makeApplication(bool fonts, char *program) {
  // Qt keeps references to argc and argv for as long as the application object lives, so they are
  // static and outlast this call. Only the program name is passed on, so Qt does not pick options
  // out of the verb's own arguments.
  static int argc = 1;
  static char *argv[] = {program, nullptr};
  if (!fonts) return std::make_unique<QCoreApplication>(argc, argv);
  const auto unset = [](const char *name) {
    const char *v = std::getenv(name);
    return !v || !*v;
  };
  // An empty variable counts as unset. This has to happen before QGuiApplication is constructed,
  // because the constructor chooses the platform plugin.
  if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return std::make_unique<QGuiApplication>(argc, argv);
}

// Gives "-" when there is no output or its size cannot be had. 1536 bytes read "1.5 KiB", and from
// 1048576 bytes on the unit is MiB.
std::string sizeText(const std::string &path) {
  const int64_t size = path.empty() ? -1 : FileSizeByName(path);
  if (size < 0) return "-";
  char text[32];
  const double kb = static_cast<double>(size) / 1024;
  if (kb < 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", kb);
  else
    std::snprintf(text, sizeof text, "%.1f MiB", kb / 1024);
  return text;
}

std::string clockText(double seconds) {
  // Rounding comes before the split into fields, so 59.7 reads "1:00" and not "0:60"; 3725 reads
  // "1:02:05". Negative input, such as a time left once the position has passed the promised
  // total, becomes "0:00".
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// One line, rewritten in place: bar, percentage, speed against real time, time left.
void drawProgress(const TFileProgressInfo &info) {
  const TProgressInfo &p = info.Progress;
  const double elapsed = info.Seconds;
  const bool known = p.TotalDuration > 0;
  // The clamp runs in 64 bits before the cast, and holds the figure at 100 when the position
  // passes the total. Example: 30 s done of 120 s after 10 s of work gives 25 %, 6 of the 24 bar
  // cells, a speed of 3.00x and "left 0:30".
  const int percent =
      known ? static_cast<int>(std::clamp<int64_t>(p.CurrentDuration * 100 / p.TotalDuration, 0, 100))
            : 0;
  constexpr int width = 24;
  std::string bar(width, '-');
  if (known) std::fill_n(bar.begin(), percent * width / 100, '#');
  const double media = static_cast<double>(p.CurrentDuration) / 1e6;
  const double speed = elapsed > 0 ? media / elapsed : 0;
  std::string line = "[" + bar + "] ";
  char text[96];
  // Both formats print four columns, so the rest of the line does not shift. The unknown form uses
  // no argument, and printf ignores the spare one.
  std::snprintf(text, sizeof text, known ? "%3d%%" : "  ?%%", percent);
  line += text;
  // Speed is zero until some time and some media have passed; skipping that case also keeps the
  // time left from dividing by zero.
  if (speed > 0) {
    std::snprintf(text, sizeof text, "  %.2fx", speed);
    line += text;
    if (known)
      line += "  left " +
              clockText((static_cast<double>(p.TotalDuration) / 1e6 - media) / speed);
  }
  std::snprintf(text, sizeof text, "  [%d/%d] ", info.Position + 1, info.TaskCount);
  line += text + fs::path(info.Source).filename().string();
  // The carriage return goes back to the line's start and the escape sequence erases what a longer
  // previous line left behind. No newline is written, so RunConvert has to clear the line before
  // it prints the summary.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
}

// A table of every file, then what did not finish in full, with the reasons.
void printSummary(const std::vector<TFileResult> &runs, const std::vector<std::string> &names) {
  struct Row {
    std::string cells[5];
  };
  std::vector<Row> rows{{{"Source", "Result", "Output", "Size", "Time"}}};
  for (const TFileResult &r : runs) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", r.Seconds);
    // Index must be a position in names. RunConvert numbers the files that way, so the table shows
    // each source as the user typed it, not its absolute path.
    rows.push_back({{names[r.Index], OutcomeText(r), r.Output.empty() ? "-" : r.Output,
                     sizeText(r.Output), time}});
  }
  // Columns line up on the screen: a Cyrillic letter takes two bytes and one column.
  size_t width[5] = {};
  for (const Row &row : rows)
    for (int c = 0; c < 5; ++c) width[c] = std::max(width[c], DisplayWidth(row.cells[c]));
  for (const Row &row : rows) {
    std::string line;
    for (int c = 0; c < 5; ++c) {
      line += row.cells[c];
      // The last column gets no padding. The subtraction is unsigned but cannot wrap, as width[c]
      // is the largest display width found in that column.
      if (c < 4) line += std::string(width[c] - DisplayWidth(row.cells[c]) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
  // Standard output is buffered, so it is flushed before the reasons go to standard error;
  // otherwise they could appear ahead of the table on a shared terminal.
  std::fflush(stdout);
  std::string text = BatchSummaryText(runs);
  // Puts the program's name before each line of the text. A text without a final newline ends the
  // loop through npos, and an empty text prints nothing.
  for (size_t from = 0; from < text.size();) {
    const size_t end = text.find('\n', from);
    std::fprintf(stderr, "%s: %s\n", kName, text.substr(from, end - from).c_str());
    from = end == std::string::npos ? text.size() : end + 1;
  }
}

// The picks the window checks as they are typed (frame size, bit rates, sample rate) go
// through the same checks and messages; the others are stored as given. A refused pick
// gives its message; a corrected one is stored corrected, and the user is told.
std::optional<std::string> storePicks(const std::vector<std::pair<std::string, std::string>> &picks,
                                      int code, const std::string &profileFile,
                                      const std::string &runSettings) {
  static constexpr struct {
    const char *key;
    TPickControl control;
  } typed[] = {{"paraVideoSize", pcVideoSize},
               {"paraVideoBitRate", pcVideoBitRate},
               {"paraSampleRate", pcSampleRate},
               {"paraAudioBitRate", pcAudioBitRate}};
  // Compares without regard to case, so "paravideosize" gets the same checks as "paraVideoSize".
  // Nothing returned means the pick is stored unchecked.
  const auto typedControl = [](const std::string &key) -> std::optional<TPickControl> {
    for (const auto &t : typed)
      if (QString::fromStdString(key).compare(t.key, Qt::CaseInsensitive) == 0) return t.control;
    return std::nullopt;
  };
  const std::string section = FormatSectionName(code);
  TIniFile ini(runSettings);
  for (const auto &[key, value] : picks)
    if (!typedControl(key)) ini.WriteString(section, key, value);

  // Created and loaded after the unchecked picks have been written to the same settings file, and
  // before the checked ones are applied through it.
  TFormatPicks model(profileFile, runSettings);
  model.Load(code);
  for (const auto &[key, value] : picks) {
    const auto control = typedControl(key);
    if (!control) continue;
    const std::string pick = "--pick " + key + "=" + value;
    if (!model.Control(*control).Enabled)
      return pick + ": format " + std::to_string(code) + " has no such setting";
    const TPickResult r = *control == pcVideoSize ? model.LeaveFrameSize(value)
                                                  : model.EditNumber(*control, value);
    std::string said = r.Message ? r.Message->Text : std::string();
    std::replace(said.begin(), said.end(), '\n', ' ');
    // Four cases follow from Written and Message. Written without a message is accepted quietly;
    // written with one was corrected and gives a warning; not written with one is refused; not
    // written without one is stored here as typed. The refusal must be tested first, or the
    // refused value would reach the file.
    if (!r.Written && r.Message) return pick + ": " + said;
    if (!r.Written) ini.WriteString(section, key, value); // "as source": kept as typed
    if (r.Message) std::fprintf(stderr, "%s: warning: %s: %s\n", kName, pick.c_str(), said.c_str());
  }
  return std::nullopt;
}

int usageError(const std::string &why) {
  std::fprintf(stderr, "%s: %s\n\n", kName, why.c_str());
  usage(stderr);
  return 2;
}

int failure(const std::string &why) {
  std::fprintf(stderr, "%s: %s\n", kName, why.c_str());
  return 1;
}

// Names are bytes on Linux, in whatever encoding they were made: kept as they are, never
// through a text type that would replace what is not UTF-8.
std::string absolute(const std::string &path) {
  // Relative paths are taken from the current directory: in /data/in, "../a.avi" becomes
  // "/data/a.avi". The dots are resolved on the text alone, without following symbolic links. If
  // the absolute path cannot be had, the given one is used.
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  return (ec ? fs::path(path) : full).lexically_normal().string();
}

} // namespace

int RunConvert(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage(stdout);
      return 0;
    }
  Args args;
  // Parsing comes before the Qt application is made, because the record tells whether a text
  // watermark needs fonts.
  if (auto error = parse(argc, argv, args)) return usageError(*error);
  if (!args.Record.MarkImageFile.empty() &&
      !QFileInfo(QString::fromStdString(args.Record.MarkImageFile)).isReadable())
    return usageError("cannot read the watermark picture \"" + args.Record.MarkImageFile + "\"");

  auto app = makeApplication(!args.Record.MarkText.empty(), argv[0]);
  // The batch and what its handlers use outlive the stop's handler, and the handler is
  // installed before any work: a signal while a slow input opens ends the program cleanly,
  // with the temporary settings folder below removed, instead of killing it.
  std::unique_ptr<TConversionBatch> batch;
  bool progressShown = false;
  TSignalStop signalStop([&] {
    // The handler is live before the batch exists, so it checks the pointer first. It asks for the
    // stop without waiting; the main flow below does the waiting.
    if (batch) batch->Stop(false);
  });
  if (!signalStop.Ok()) return failure(signalStop.Error());

  // Decides both how the console log is set up and whether a progress line is drawn, so redirected
  // output gets none of the line's control sequences.
  const bool terminal = ::isatty(STDERR_FILENO);
  if (!InstallConsoleLog(args.LogLevel, terminal))
    return usageError("unknown log level \"" + args.LogLevel + "\"");

  const std::string settingsFile =
      args.SettingsFile.empty() ? GlobalObject().SettingsFile() : args.SettingsFile;
  // Only a file named on the command line has to exist. A missing default file is allowed: the
  // copy below is then skipped and the run's settings start out empty.
  if (!args.SettingsFile.empty() && !QFileInfo::exists(QString::fromStdString(settingsFile)))
    return usageError("no settings file \"" + settingsFile + "\"");
  const std::string profileFile =
      args.ProfileFile.empty() ? GlobalObject().ProfileFile() : args.ProfileFile;
  const int code = args.FormatCode ? *args.FormatCode : TAppSettings(settingsFile).FormatCode();
  // A code from --format was already checked in parse, so this catches one that came from the
  // settings. It is therefore reported as a failure with status 1, not as a usage error.
  if (FormatDisplayName(code).empty())
    return failure("the settings name format code " + std::to_string(code) +
                   ", which no format has; choose one with --format");
  if (!TIniFile(profileFile).SectionExists(FormatSectionName(code)))
    return failure("no profile for format " + std::to_string(code) + " in \"" + profileFile + "\"");

  // The picks and the output folder of this run go into a copy of the settings, so the
  // user's file stays as it is.
  QTemporaryDir scratch;
  if (!scratch.isValid())
    return failure("cannot make a temporary folder: " + scratch.errorString().toStdString());
  const std::string runSettings = (scratch.path() + "/settings.ini").toStdString();
  if (QFile::exists(QString::fromStdString(settingsFile)) &&
      !QFile::copy(QString::fromStdString(settingsFile), QString::fromStdString(runSettings)))
    return failure("cannot read the settings file \"" + settingsFile + "\"");
  // A folder named for this run is made now: falling back to another one would put the
  // results where nobody looks for them.
  if (!args.OutDir.empty()) {
    const std::string outDir = absolute(args.OutDir);
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // The lack of an error is not taken as proof: the path is also checked to be a folder, so that
    // a plain file of that name is reported here and not at the first conversion.
    if (!ec && !fs::is_directory(outDir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return failure("cannot make the output folder \"" + outDir + "\": " + ec.message());
  }
  try {
    if (!args.OutDir.empty()) TAppSettings(runSettings).SetOutPutDir(absolute(args.OutDir));
    if (auto refused = storePicks(args.Picks, code, profileFile, runSettings)) {
      // A refused pick has the status of a usage error, but only its own message is printed,
      // without the help text.
      std::fprintf(stderr, "%s: %s\n", kName, refused->c_str());
      return 2;
    }
  } catch (const TIniWriteError &e) {
    return failure(e.what());
  }

  TBatchSettings settings;
  settings.FormatCode = code;
  settings.ProfileFile = profileFile;
  settings.SettingsFile = runSettings;
  settings.Warn = [](const std::string &text, const std::string &) {
    std::fprintf(stderr, "%s: warning: %s\n", kName, text.c_str());
  };
  // Nobody is there to answer: the default is taken, and the user is told.
  settings.Ask = [](const std::string &text, const std::string &) {
    std::fprintf(stderr, "%s: warning: %s Yes.\n", kName, text.c_str());
    return true;
  };
  // Indexed by the stored setting, whose order does not run steadily from high to low: 1 is
  // normal, 2 and 3 are lower, 0 is idle. A value outside 0 to 3 would read past the table, so it
  // leaves the batch's default, tpNormal.
  static constexpr TThreadPriority byPriority[] = {tpIdle, tpNormal, tpLower, tpLowest};
  const int prioritySetting = TAppSettings(runSettings).Priority();
  if (prioritySetting >= 0 && prioritySetting <= 3) settings.Priority = byPriority[prioritySetting];

  batch = std::make_unique<TConversionBatch>(settings);
  if (!batch->LoadAVLib(LibraryFolder())) return failure(batch->LastErrMsg());

  // Set before Queue, as the batch requires of its events.
  if (terminal)
    batch->OnFileProgress = [&](const TFileProgressInfo &info) {
      drawProgress(info);
      progressShown = true;
    };

  std::vector<TBatchFile> files;
  for (size_t i = 0; i < args.Files.size(); ++i) {
    TBatchFile file;
    // The position in args.Files is the number handed back in the results, and printSummary uses
    // it to find the name. Every file gets its own copy of the shared trim, crop and effects.
    file.Index = int(i);
    file.Record = args.Record;
    file.Record.SourceFile = absolute(args.Files[i]);
    files.push_back(std::move(file));
  }
  // The returned count is not needed: a file that could not be queued appears in Results as Failed
  // and is counted below.
  batch->Queue(files);

  // A stop that came while the files were queued: none of them starts.
  const bool stoppedEarly = signalStop.Signal() != 0;
  if (stoppedEarly) {
    batch->Stop(true);
  } else {
    batch->Start();
    // Serves this thread's events while it waits, which lets the progress handler run here.
    batch->WaitForEnd();
  }
  if (progressShown) std::fputs("\r\033[K", stderr);

  const std::vector<TFileResult> results = batch->Results();
  printSummary(results, args.Files);
  if (stoppedEarly) return 3;
  bool failed = false, allFinished = true;
  for (const TFileResult &r : results) {
    // A short output counts as a failure although its outcome is Finished, so allFinished alone
    // would not show it.
    failed |= r.Outcome == TFileOutcome::Failed || r.Short;
    allFinished &= r.Outcome == TFileOutcome::Finished;
  }
  // A failure outranks a stop: if one file failed and the run was then interrupted, the status is
  // 1. Status 3 is left for an interrupted run without failures, and for the early stop above,
  // which returns before the outcomes are looked at.
  if (failed) return 1;
  if (signalStop.Stopped()) return 3;
  return allFinished ? 0 : 1;
}

} // namespace cli
