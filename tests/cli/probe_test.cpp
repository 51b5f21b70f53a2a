// The "probe" verb run as a program: what it prints, where, and its exit status.
// The report's content is the probe's and is tested with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_testing.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program and compares its exit status, standard output and standard error with
// what a user should see. run() starts any program and collects the three results in a RunResult,
// and probe() puts the verb in front of the arguments and calls run() on the built program. Tests
// that need another program or no verb call run() directly. Both streams are kept apart because
// several tests check that a text appears on one and not on the other.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// Runs `program` with `args`, standard output and error each caught in a file.
RunResult run(const std::string &program, const std::vector<std::string> &args) {
  const fs::path dir = fs::temp_directory_path() / ("cli_probe_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  RunResult r;
  // Waits for the end before the files are read, so both texts are complete.
  r.status = cli_testing::Wait(cli_testing::Start(program, args, out, err));
  r.out = cli_testing::ReadFile(out);
  r.err = cli_testing::ReadFile(err);
  // The folder has the same name for each call in this process; removing it keeps one run's texts
  // out of the next.
  fs::remove_all(dir);
  return r;
}

RunResult probe(const std::vector<std::string> &args) {
  std::vector<std::string> all{"probe"};
  all.insert(all.end(), args.begin(), args.end());
  return run(MARLO_CONVERT, all);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

} // namespace

TEST(CliProbe, PrintsEveryFileReportWithPlainLineEnds) {
  const std::string mp4 = fixtures::Path("av.mp4"), mp3 = fixtures::Path("tags.mp3"),
                    cyrillic = fixtures::Path("Кино с пробелами.mp4");
  const RunResult r = probe({mp4, mp3, cyrillic});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The two lines are matched as one piece, so the format has to follow the name directly, with a
  // bare line feed between them.
  EXPECT_TRUE(contains(r.out, "File Name: " + mp4 + "\nFormat Name: mov,mp4,m4a,3gp,3g2,mj2\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "File Name: " + mp3 + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n  title           : Test Tone\n")) << r.out;
  // A name with spaces and letters outside ASCII has to come out byte for byte as it was passed.
  EXPECT_TRUE(contains(r.out, "File Name: " + cyrillic + "\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "\r"));
}

TEST(CliProbe, UnreadableFilesGoToStandardErrorAndTheRestIsStillPrinted) {
  const std::string missing = fixtures::Dir() + "/not here.avi";
  const std::string good = fixtures::Path("av.avi");
  const std::string random = fixtures::Path("random.bin");
  // The readable file stands between the bad ones, so the run has to get past a failure to print
  // it and go on to report the rest.
  const RunResult r = probe({missing, good, fixtures::Dir(), random});
  EXPECT_EQ(r.status, 1);
  const std::string want = missing + ": No such file or directory\n";
  // Compares just the start, which makes the missing file's message the first one.
  EXPECT_EQ(r.err.substr(0, want.size()), want) << r.err;
  // The leading line feed means the message begins a line of its own; the reason after the colon
  // is left open.
  EXPECT_TRUE(contains(r.err, "\n" + fixtures::Dir() + ": ")) << r.err;
  EXPECT_TRUE(contains(r.err, "\n" + random + ": Invalid data found when processing input\n"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "File Name: " + good + "\n")) << r.out;
  EXPECT_FALSE(contains(r.out, missing));
}

TEST(CliProbe, UsageAndItsErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout, usageOnStderr;
  };
  const Case cases[] = {
      {{"--help"}, 0, true, false},
      {{"-h"}, 0, true, false},
      {{}, 2, false, true},
      {{"--bogus", "x.avi"}, 2, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    const RunResult r = probe(c.args);
    EXPECT_EQ(r.status, c.status);
    // Comparing with a flag checks both ways: usage has to be on the expected stream and absent
    // from the other.
    EXPECT_EQ(contains(r.out, "Usage: marlo-convert probe FILE..."), c.usageOnStdout) << r.out;
    EXPECT_EQ(contains(r.err, "Usage: marlo-convert probe FILE..."), c.usageOnStderr) << r.err;
  }
  // After "--" a name that looks like an option is a file.
  const RunResult r = probe({"--", "--help"});
  EXPECT_EQ(r.status, 1);
  // The whole of standard error is compared, so usage text printed as well would fail.
  EXPECT_EQ(r.err, "--help: No such file or directory\n");
}

TEST(CliProbe, LibrariesBesideTheProgramComeFirstAndTheirFailureIsReported) {
  // A copy of the program with a LibAV folder holding a codec library that lacks entries.
  const fs::path dir = fs::temp_directory_path() / ("cli_libav_" + std::to_string(::getpid()));
  // copy_file() throws if its target exists, so leftovers under the same process id have to go
  // first.
  fs::remove_all(dir);
  fs::create_directories(dir / "LibAV");
  fs::copy_file(MARLO_CONVERT, dir / "marlo-convert");
  fs::copy_file(FAKE_AVCODEC_PARTIAL, dir / "LibAV" / "libavcodec.so.59");
  // Runs the copy, not the built program, so that the folder beside it is the one made here. The
  // input is a fixture other tests probe successfully, which leaves the library as the cause of
  // the failure.
  const RunResult r = run((dir / "marlo-convert").string(), {"probe", fixtures::Path("av.mp4")});
  fs::remove_all(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "Load function ")) << r.err;
  // The full path in the message shows that the library beside the program was the one tried.
  EXPECT_TRUE(contains(r.err, (dir / "LibAV" / "libavcodec.so.59").string())) << r.err;
}

TEST(CliProgram, VersionAndVerbList) {
  const RunResult version = run(MARLO_CONVERT, {"--version"});
  EXPECT_EQ(version.status, 0);
  // MARLO_VERSION is a string literal joined to its neighbours when compiled, and the match is
  // exact, so no further output may appear.
  EXPECT_EQ(version.out, "marlo-convert " MARLO_VERSION "\n");
  const RunResult help = run(MARLO_CONVERT, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "--version")) << help.out;
}

