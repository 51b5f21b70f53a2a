// The "engine" verb run as a program: exit statuses, outputs it writes, and a stop by
// signal that still leaves a playable file. What the conversions do is the engine's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_testing.h"
#include "fixtures/fixtures.h"
#include "media/avprobe.h"
#include "media/loader.h"

namespace {

namespace fs = std::filesystem;

class EngineVerb : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cli_engine_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    input_ = fixtures::Path("av.mp4");
    ASSERT_TRUE(FFLoader().LoadLibs(ConverterLibs)) << FFLoader().LastError();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Out(const std::string &name) const { return (dir_ / name).string(); }

  // Starts the program with `args`, standard error caught in a file; returns its pid.
  pid_t Start(const std::vector<std::string> &args) {
    const std::string program = MARLO_CONVERT;
    std::vector<std::string> all{"engine"};
    all.insert(all.end(), args.begin(), args.end());
    return cli_testing::Start(program, all, "/dev/null", Out("stderr"));
  }
  int Wait(pid_t pid) { return cli_testing::Wait(pid); }
  int Run(const std::vector<std::string> &args) { return Wait(Start(args)); }
  std::string Stderr() const { return cli_testing::ReadFile(Out("stderr")); }
  // Seconds the file plays and its stream count, or -1 when it cannot be read.
  std::pair<double, int> Plays(const std::string &file) {
    TAVProbe probe;
    if (!probe.LoadFile(file)) return {-1, 0};
    TFileStreamInfo info;
    probe.GetFileStreamInfo(info);
    return {info.Duration / 1e6, probe.StreamCount()};
  }

  fs::path dir_;
  std::string input_;
};

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Standard error shows warnings and errors; the engine's reports (stream mapping, the
// status lines) only from "info" on.
TEST_F(EngineVerb, TheLogLevelDecidesWhatStandardErrorShows) {
  const struct {
    std::vector<std::string> level;
    bool reports;
  } cases[] = {{{}, false}, {{"--loglevel", "warning"}, false}, {{"--loglevel", "info"}, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level.empty() ? "default" : c.level[1]);
    std::vector<std::string> args = {"--input", input_, "--output", Out("log.mkv"), "--out-opt",
                                     "vcodec=mpeg4", "--out-opt", "acodec=mp2"};
    args.insert(args.end(), c.level.begin(), c.level.end());
    ASSERT_EQ(Run(args), 0) << Stderr();
    const std::string err = Stderr();
    EXPECT_EQ(err.find("Stream mapping") != std::string::npos, c.reports) << err;
  }
}

TEST_F(EngineVerb, UsageErrorsExitWith2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--input", "a.mp4"},
      {"--output", "b.mkv"},
      {"--input", "a.mp4", "--out-opt", "vn", "--output", "b.mkv"},
      {"--input", "a.mp4", "--output", "b.mkv", "--frobnicate"},
      {"--input", "a.mp4", "--input", "c.mp4", "--output", "b.mkv"},
      {"--input", "a.mp4", "--output"},
      {"--input", "a.mp4", "--output", "b.mkv", "--loglevel", "loud"},
  };
  for (const auto &args : cases) {
    std::string line;
    for (const auto &a : args) line += a + " ";
    EXPECT_EQ(Run(args), 2) << line;
    EXPECT_NE(Stderr().find("Usage:"), std::string::npos) << line;
  }
}

TEST_F(EngineVerb, ConvertsIntoEveryOutputWithItsOwnOptions) {
  EXPECT_EQ(Run({"--input", input_, "--in-opt", "ss=0.5", "--output", Out("both.mkv"),
                 "--out-opt", "vcodec=mpeg4", "--out-opt", "acodec=mp2", "--output",
                 Out("sound.mka"), "--out-opt", "vn", "--out-opt", "acodec=flac", "--loglevel",
                 "quiet"}),
            0)
      << Stderr();
  const auto [bothSeconds, bothStreams] = Plays(Out("both.mkv"));
  EXPECT_NEAR(bothSeconds, 1.5, 0.2);
  EXPECT_EQ(bothStreams, 2);
  const auto [soundSeconds, soundStreams] = Plays(Out("sound.mka"));
  EXPECT_NEAR(soundSeconds, 1.5, 0.2);
  EXPECT_EQ(soundStreams, 1);
}

TEST_F(EngineVerb, FailuresExitWith1AndSayWhy) {
  // Each message names its file, and only once.
  EXPECT_EQ(Run({"--input", Out("missing.mp4"), "--output", Out("x.mkv")}), 1);
  EXPECT_EQ(count(Stderr(), "missing.mp4"), 1u) << Stderr();

  EXPECT_EQ(Run({"--input", input_, "--output", Out("no/such/folder/x.mkv")}), 1);
  EXPECT_EQ(count(Stderr(), "x.mkv"), 1u) << Stderr();

  // An output that is the input under another name is refused; the source stays whole.
  const std::string source = Out("source.mp4");
  fs::copy_file(input_, source);
  const auto size = fs::file_size(source);
  fs::create_symlink(source, Out("alias.mp4"));
  EXPECT_EQ(Run({"--input", source, "--output", Out("alias.mp4"), "--out-opt", "vcodec=mpeg4"}), 1);
  EXPECT_NE(Stderr().find("the output is the input file"), std::string::npos) << Stderr();
  EXPECT_EQ(fs::file_size(source), size);

  // Set-up fails once the task runs: the engine's message is printed.
  EXPECT_EQ(Run({"--input", input_, "--output", Out("bad.mkv"), "--out-opt", "map=7:7"}), 1);
  EXPECT_FALSE(fs::exists(Out("bad.mkv")));
}

TEST_F(EngineVerb, SignalStopsWithAPlayableOutputAndExit3) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string out = Out("stopped" + std::to_string(sig) + ".mkv");
    const pid_t pid = Start({"--input", input_, "--in-opt", "re", "--output", out, "--out-opt",
                             "vcodec=mpeg4", "--loglevel", "quiet"});
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    ::kill(pid, sig);
    EXPECT_EQ(Wait(pid), 3) << Stderr();
    const auto [seconds, streams] = Plays(out);
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 1.9);
    EXPECT_EQ(streams, 2);
  }
}

// A source that is slow to open (here a pipe nobody writes into yet): a stop while it opens
// ends the program as stopped, with no output, instead of killing it.
TEST_F(EngineVerb, ASignalWhileTheInputOpensExitsWith3AndLeavesNoOutput) {
  const std::string pipe = Out("slow.mkv");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const pid_t pid = Start({"--input", pipe, "--output", Out("never.mkv"), "--loglevel", "quiet"});
  // The program is opening the pipe once a writer can open it without waiting.
  int writer = -1;
  for (int i = 0; i < 400 && writer < 0; ++i) {
    writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GE(writer, 0);
  ::kill(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::close(writer); // the source ends: the open gives up
  EXPECT_EQ(Wait(pid), 3) << Stderr();
  EXPECT_FALSE(fs::exists(Out("never.mkv")));
}

} // namespace
