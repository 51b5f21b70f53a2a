// What a run leaves behind before its task is freed, and the reading options that shape a
// run: the statistics file is complete and the plug-ins are released when the run ends;
// previews show what went into the file; "loop_input", "dump" and "hex" act.
#include <dlfcn.h>

#include "fixtures/fixtures.h"
#include "transcode_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ts;

namespace {

const std::string testHook = std::string(MARLO_HOOK_DIR) + "/marlo_test_hook.so";

int HookReleases() {
  void *handle = dlopen(testHook.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return -1;
  auto fn = reinterpret_cast<int (*)()>(dlsym(handle, "TestHookReleases"));
  dlclose(handle);
  return fn ? fn() : -1;
}

int Lines(const std::string &path, const std::string &needle) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find(needle) != std::string::npos;
  return n;
}

int CountOf(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

} // namespace

TEST(RunEnd, StatisticsAreCompleteAndPluginsReleasedWhenTheRunEnds) {
  TCustomFFmpeg engine;
  Prepare(engine);
  const std::string dir = TempDir();
  const std::string stats = dir + "/vstats.log";
  ASSERT_EQ(Open(engine, fixtures::Path("av.mkv"), {}, dir + "/hooked.avi",
                 {{"vcodec", "mpeg4"}, {"an", "1"}, {"vstats_file", stats}, {"vhook", testHook + " 40"}}),
            "");
  const int releasesBefore = HookReleases();
  ASSERT_GE(releasesBefore, 0) << "the plug-in is loaded";
  TRunResult r = engine.Run();
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  // The engine (the task) still lives: what it wrote must be on disk, what it held given back.
  EXPECT_EQ(Lines(stats, "frame="), 50);
  EXPECT_EQ(HookReleases() - releasesBefore, 1);
}

TEST(RunEnd, PreviewsCarryTheCodedTimeAndThePictureCount) {
  TCustomFFmpeg engine;
  Prepare(engine);
  // B-pictures hold the encoder's first output back: no preview before bytes come out.
  ASSERT_EQ(Open(engine, fixtures::Path("av.mkv"), {}, TempDir() + "/previewed.mp4",
                 {{"vcodec", "mpeg4"}, {"bf", "2"}, {"an", "1"}, {"s", "160x120"}}),
            "");
  struct Seen {
    int64_t Pts;
    int Frame;
  };
  std::vector<Seen> seen;
  engine.PreviewFlags = 2;
  engine.PreviewBitmapSlot = [&](const TPreviewInfo &info) { seen.push_back({info.PTS, info.FrameNumber}); };
  TRunResult r = engine.Run();
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  ASSERT_FALSE(seen.empty());
  for (const auto &p : seen) {
    // Pictures are counted from 1 as they are decoded; the coded picture lags the one just
    // counted by the encoder's hold-back (at most the B-pictures and one more).
    EXPECT_GE(p.Frame, 1);
    EXPECT_LE(p.Frame, 50);
    const double codedFrame = p.Pts / 40000.0; // 25 pictures a second, counted from 0
    EXPECT_LE(codedFrame, p.Frame - 1 + 0.01) << "a preview of a picture not yet coded";
    EXPECT_GE(codedFrame, p.Frame - 1 - 3.01) << "a preview time far behind its picture";
  }
  // The first picture cannot come out before the B-pictures that follow it are in.
  EXPECT_GE(seen.front().Frame, 2);
}

// "loop_input" reads the input again from its start until the recording time is reached.
TEST(RunEnd, LoopInputRepeatsTheInputUntilTheRecordingTime) {
  const std::string out = TempDir() + "/looped.mkv";
  TRunResult r = Convert(fixtures::Path("av.mkv"), {{"loop_input", "1"}}, out,
                         {{"vcodec", "mpeg4"}, {"acodec", "libvorbis"}, {"t", "5"}});
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  FileSummary f = Inspect(out);
  const StreamSummary *v = f.First(AVMEDIA_TYPE_VIDEO), *a = f.First(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(v && a);
  EXPECT_NEAR(v->End, 5.0, 0.1);
  EXPECT_NEAR(a->End, 5.0, 0.15);
  EXPECT_NEAR(v->Packets, 125, 2);
  EXPECT_LT(v->MaxDtsGap, 0.1) << "the turns follow on without a hole";
  EXPECT_LT(a->MaxDtsGap, 0.1);
}

// "dump" logs every read packet at debug level, "hex" adds its bytes.
TEST(RunEnd, DumpAndHexLogThePackets) {
  struct Case {
    bool hex;
  } cases[] = {{false}, {true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hex ? "hex" : "dump");
    FFLogger().SetLogLevel(llDebug);
    LogCapture log;
    OptionList in = {{"dump", "1"}};
    if (c.hex) in.push_back({"hex", "1"});
    TRunResult r = Convert(fixtures::Path("tone.wav"), in, TempDir() + "/dumped.wav", {{"acodec", "pcm_s16le"}});
    FFLogger().SetLogLevel(llInfo);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    const std::string text = log.Text();
    EXPECT_GT(CountOf(text, "keyframe="), 10);
    // A payload line: offset, then the first bytes in hexadecimal.
    EXPECT_EQ(text.find("00000000  ") != std::string::npos, c.hex);
  }
}
