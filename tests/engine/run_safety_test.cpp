// What a task never does to the user's files: write over its own input under any name,
// make its output before it runs, leave a stub after an early stop, or call a conversion
// that put nothing of a stream into the file finished.
#include "converter_support.h"
#include "transcode_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace convtest;

namespace {

std::string Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A FLAC file whose frames are all zeroed: the header promises sound, none can be read.
std::string SilentFlac(const std::string &dir) {
  fixtures::MediaRecipe recipe;
  recipe.container = "flac";
  recipe.acodec = "flac";
  const std::string good = Bytes(fixtures::Make("tone.flac", recipe));
  // "fLaC", then metadata blocks (one flag-and-type byte, a 24-bit length) up to the last.
  size_t at = 4;
  for (bool last = false; !last && at + 4 <= good.size();) {
    last = static_cast<unsigned char>(good[at]) & 0x80;
    const size_t length = (size_t(uint8_t(good[at + 1])) << 16) | (size_t(uint8_t(good[at + 2])) << 8) |
                          uint8_t(good[at + 3]);
    at += 4 + length;
  }
  std::string damaged = good;
  EXPECT_LT(at, damaged.size());
  std::fill(damaged.begin() + std::min(at, damaged.size()), damaged.end(), '\0');
  const std::string path = dir + "/damaged.flac";
  std::ofstream(path, std::ios::binary) << damaged;
  return path;
}

struct CwdGuard {
  std::string saved = fs::current_path().string();
  ~CwdGuard() { fs::current_path(saved); }
};

} // namespace

TEST_F(ConverterTest, AnOutputThatIsTheInputUnderAnyNameIsRefusedAndTheSourceKept) {
  const std::string dir = Out("same");
  fs::create_directories(dir + "/sub");
  const std::string source = dir + "/clip.mkv";
  fs::copy_file(fixtures::Path("av.mkv"), source);
  fs::create_symlink(source, dir + "/link.mkv");
  fs::create_hard_link(source, dir + "/hard.mkv");
  const std::string original = Bytes(source);
  CwdGuard cwd;
  fs::current_path(dir);

  const std::string spellings[] = {source, "./clip.mkv", "clip.mkv", dir + "/sub/../clip.mkv",
                                   dir + "/link.mkv", dir + "/hard.mkv", "file:" + source};
  for (const std::string &output : spellings) {
    SCOPED_TRACE(output);
    converter->ClearTasks();
    const int task = converter->AddTask(source);
    ASSERT_GE(task, 0) << converter->LastErrMsg();
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    EXPECT_FALSE(converter->SetOutputFile(task, output, &options));
    EXPECT_NE(converter->LastErrMsg().find(output + ": the output is the input file"), std::string::npos)
        << converter->LastErrMsg();
    converter->StartTask(0);
    EXPECT_TRUE(TerminationOf(task).Failed) << "a task without output does not run";
    EXPECT_EQ(Bytes(source), original) << "the source is never touched";
  }
  // The input given through a link is the same file as well.
  converter->ClearTasks();
  const int task = converter->AddTask(dir + "/link.mkv");
  ASSERT_GE(task, 0);
  EXPECT_FALSE(converter->SetOutputFile(task, source));
  EXPECT_EQ(Bytes(source), original);
}

TEST_F(ConverterTest, AnOutputIsCreatedOnlyWhenItsTaskRuns) {
  const int first = Add("tone.wav");
  Output(first, "first.wav");
  const int second = Add("tone.wav");
  Output(second, "second.wav");
  EXPECT_FALSE(fs::exists(Out("first.wav")));
  EXPECT_FALSE(fs::exists(Out("second.wav")));
  // Stopped before anything ran: nothing is left on disk.
  converter->Stop(true);
  EXPECT_FALSE(fs::exists(Out("first.wav")));
  EXPECT_FALSE(fs::exists(Out("second.wav")));

  converter->ClearTasks();
  Output(Add("tone.wav"), "third.wav");
  converter->StartTask(0);
  EXPECT_GT(fs::file_size(Out("third.wav")), 0u);
}

// Whatever the step a stop or a failure comes at, a file with no packet in it is not left.
TEST(RunSafety, AStopBeforeTheFirstPacketLeavesNoFile) {
  const std::string dir = ts::TempDir();
  const std::string output = dir + "/stopped.mkv";
  TCustomFFmpeg engine;
  ts::Prepare(engine);
  ASSERT_EQ(ts::Open(engine, fixtures::Path("av.mkv"), {}, output, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}), "");
  engine.StopRequested = true;
  const TRunResult r = engine.Run();
  EXPECT_FALSE(r.Finished);
  EXPECT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_FALSE(fs::exists(output)) << "no stub without streams or with half a header";
}

TEST(RunSafety, AStreamThatGotNoDataFailsTheRunWithTheReason) {
  const std::string dir = ts::TempDir();
  struct Case {
    const char *name;
    std::string input;
    ts::OptionList inOpts, outOpts;
    std::string output;
    std::string reason;
  } cases[] = {
      {"a source that decodes to nothing", SilentFlac(dir), {}, {{"acodec", "pcm_s16le"}}, dir + "/silent.wav",
       "Output stream #0.0 (Audio) got no data from input stream #0.0"},
      {"a start past the end", fixtures::Path("av.mkv"), {{"ss", "30"}}, {{"vcodec", "mpeg4"}, {"an", "1"}},
       dir + "/late.avi", "Output stream #0.0 (Video) got no data from input stream #0.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TRunResult r = ts::Convert(c.input, c.inOpts, c.output, c.outOpts);
    EXPECT_TRUE(r.Failed);
    EXPECT_FALSE(r.Finished);
    EXPECT_NE(r.ErrorMessage.find(c.reason), std::string::npos) << r.ErrorMessage;
    EXPECT_FALSE(fs::exists(c.output)) << "a file with no packet is no result";
  }
}
