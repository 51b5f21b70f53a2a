// The run's stages on threads of their own: the coded output does not depend on how many
// threads decode or on how the stages interleave, a stop while every queue is full ends
// the run at once with a playable file, a pause holds every stage, and a stage's failure
// ends the run with its message.
#include "transcode_support.h"

#include "../fixtures/fixtures.h"
#include "../fixtures/packet_digest.h"
#include "media/ffapi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ts;
using namespace std::chrono_literals;

namespace {

// Six seconds of 640 x 360 H.264 with AAC: long enough for every queue to fill.
std::string LongSource() {
  fixtures::MediaRecipe recipe;
  recipe.vcodec = "libx264";
  recipe.acodec = "aac";
  recipe.width = 640;
  recipe.height = 360;
  recipe.seconds = 6;
  return fixtures::Make("long.mp4", recipe);
}

} // namespace

// Deterministic encoders must write the same packets whether the decoder runs on one
// thread or on its own pool, run after run, with or without sound alongside, through the
// scaler or a filter text, with B-pictures held back and flushed at the end. "threads" sets
// encoders' counts too, and the MPEG encoders cut pictures into slices by it: those cases
// compare one thread with the automatic count (a pool where there are four cores or more),
// and a picture-by-picture encoder takes a pool on both sides wherever it runs.
TEST(Stages, CodedStreamsDoNotDependOnThreads) {
  struct Case {
    const char *Name;
    const char *Extension;
    OptionList Out;
    std::vector<const char *> Threads; // "threads" of each run; empty for automatic
  };
  const Case cases[] = {
      {"mpeg4 and mp2 in avi, scaled", ".avi", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"s", "320x180"}}, {"", "1", ""}},
      {"mpeg4 with B-pictures, filter text, no sound", ".avi",
       {{"vcodec", "mpeg4"}, {"bf", "2"}, {"vfilters", "hflip"}, {"an", "1"}}, {"", "1", ""}},
      {"mpeg2 and ac3 in mpeg", ".mpg", {{"vcodec", "mpeg2video"}, {"acodec", "ac3"}}, {"", "1", ""}},
      {"mjpeg at a fixed quantiser, pools decoding and encoding", ".avi",
       {{"vcodec", "mjpeg"}, {"qscale", "4"}, {"an", "1"}}, {"1", "3", "3"}},
  };
  const std::string source = LongSource();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = TempDir();
    std::vector<std::vector<fixtures::StreamDigest>> runs;
    for (const char *threads : c.Threads) {
      OptionList in;
      if (*threads) in.push_back({"threads", threads});
      const std::string out = dir + "/out" + std::to_string(runs.size()) + c.Extension;
      LogCapture log;
      TRunResult r = Convert(source, in, out, c.Out);
      ASSERT_FALSE(r.Failed) << r.ErrorMessage;
      ASSERT_TRUE(r.Finished);
      // The decoder's picture pool may be called from its threads; a decoder told otherwise
      // warns the user that it cannot be.
      EXPECT_EQ(log.Text().find("thread safe"), std::string::npos) << log.Text();
      runs.push_back(fixtures::DigestPackets(out));
    }
    ASSERT_FALSE(runs[0].empty());
    for (const auto &stream : runs[0]) EXPECT_FALSE(stream.Packets.empty()) << stream.Codec;
    for (size_t k = 1; k < runs.size(); ++k)
      for (const std::string &difference : fixtures::PacketDifferences(runs[0], runs[k]))
        ADD_FAILURE() << "run " << k << ": " << difference;
    std::filesystem::remove_all(dir);
  }
}

// A slow hook fills every queue before it; a stop then must not wait for them to drain
// through the hook at its pace, nor deadlock on a full queue, and the file gets its index.
TEST(Stages, AStopWithFullQueuesEndsPromptlyWithAPlayableFile) {
  TCustomFFmpeg engine;
  Prepare(engine);
  const std::string out = TempDir() + "/stopped.mp4";
  ASSERT_EQ(Open(engine, LongSource(), {}, out, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}), "");
  std::atomic<int> hooked{0};
  engine.HookSlot = [&](THookInfo &) {
    ++hooked;
    std::this_thread::sleep_for(40ms);
  };
  std::thread stopper([&] {
    while (hooked < 10) std::this_thread::sleep_for(5ms);
    engine.StopRequested = true;
  });
  const auto started = std::chrono::steady_clock::now();
  TRunResult r = engine.Run();
  const auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_FALSE(r.Finished);
  // 150 pictures at 40 ms would take 6 s; what was queued at the stop is a handful.
  EXPECT_LT(took, 3s);
  EXPECT_LT(hooked, 40);
  const FileSummary f = Inspect(out);
  ASSERT_NE(f.First(AVMEDIA_TYPE_VIDEO), nullptr) << "the stopped file has no pictures";
  EXPECT_GT(f.First(AVMEDIA_TYPE_VIDEO)->Packets, 5);
  EXPECT_GT(f.Duration, 0.2) << "the stopped file lacks its index";
}

// While paused no stage moves: no picture reaches the hook and the file does not grow.
TEST(Stages, APauseHoldsEveryStage) {
  TCustomFFmpeg engine;
  Prepare(engine);
  const std::string out = TempDir() + "/paused.avi";
  ASSERT_EQ(Open(engine, LongSource(), {}, out, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}), "");
  std::atomic<int> hooked{0};
  engine.HookSlot = [&](THookInfo &) { ++hooked; };
  std::atomic<bool> checked{false};
  std::thread pauser([&] {
    while (hooked < 20) std::this_thread::sleep_for(1ms);
    engine.PauseGate.Close();
    // What each stage had in hand when the gate closed goes through; then all is still.
    std::this_thread::sleep_for(300ms);
    const int hookedThen = hooked;
    const auto sizeThen = std::filesystem::file_size(out);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(hooked, hookedThen) << "the picture work went on while paused";
    EXPECT_EQ(std::filesystem::file_size(out), sizeThen) << "the file grew while paused";
    checked = true;
    engine.PauseGate.Open();
  });
  TRunResult r = engine.Run();
  pauser.join();
  EXPECT_TRUE(checked);
  EXPECT_TRUE(r.Finished) << r.ErrorMessage;
  EXPECT_EQ(hooked, 150);
}

// A failure in the decoding stage ends every stage and the run with the stream's message
// when the user asked for that ("xerror"); otherwise the run goes on without the picture
// that failed. Raw pictures whose file ends halfway through one give that failure every time.
TEST(Stages, ADecodingFailureEndsTheRunOnlyWhenAskedTo) {
  const std::string dir = TempDir();
  const std::string raw = dir + "/cut.yuv";
  const int w = 64, h = 48, frame = w * h * 3 / 2;
  {
    std::vector<char> bytes(size_t(frame) * 5 / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    std::FILE *f = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  const OptionList in = {{"f", "rawvideo"}, {"s", "64x48"}, {"pix_fmt", "yuv420p"}, {"r", "25"}};
  for (bool exitOnError : {false, true}) {
    SCOPED_TRACE(exitOnError ? "xerror" : "without xerror");
    OptionList out = {{"vcodec", "mpeg4"}};
    if (exitOnError) out.push_back({"xerror", "1"});
    const std::string target = dir + (exitOnError ? "/x.avi" : "/plain.avi");
    const TRunResult r = Convert(raw, in, target, out);
    if (exitOnError) {
      EXPECT_TRUE(r.Failed);
      EXPECT_NE(r.ErrorMessage.find("Error while decoding stream #0.0 (Video)"), std::string::npos) << r.ErrorMessage;
    } else {
      EXPECT_FALSE(r.Failed) << r.ErrorMessage;
      EXPECT_TRUE(r.Finished);
      const FileSummary f = Inspect(target);
      ASSERT_NE(f.First(AVMEDIA_TYPE_VIDEO), nullptr);
      EXPECT_EQ(f.First(AVMEDIA_TYPE_VIDEO)->Packets, 2) << "the two whole pictures";
    }
  }
  std::filesystem::remove_all(dir);
}
