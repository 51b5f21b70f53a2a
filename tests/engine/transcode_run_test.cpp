// A running conversion: progress values, the status line, stopping and pausing, and
// failures of the disk or the source half-way through.
#include "transcode_support.h"

#include "fixtures/fixtures.h"
#include "media/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace ts;
namespace fs = std::filesystem;

namespace {

// Twenty seconds of material leave room to act in the middle of a run. One test asks for its stop
// just past 2 s and another closes the pause gate just past 1 s, so both are far from the natural
// end of the input.
std::string LongSource() {
  fixtures::MediaRecipe s;
  s.container = "matroska";
  s.vcodec = "mpeg4";
  s.acodec = "mp2";
  s.seconds = 20;
  return fixtures::Make("long20s.mkv", s);
}

// Runs one engine with a progress handler that records every report.
struct Recorder {
  std::vector<TProgressInfo> Reports;
  TRunResult Result;
  // The engine lives only inside this call, so callers look at the output after it is gone. also
  // runs after the report has been stored and gets the engine itself, which lets a test change the
  // run from within a report.
  void Run(const std::string &input, const OptionList &inOpts, const std::string &output, const OptionList &outOpts,
           std::function<void(TCustomFFmpeg &, const TProgressInfo &)> also = nullptr) {
    TCustomFFmpeg engine;
    Prepare(engine);
    engine.ProgressInterval = 0; // every packet
    engine.ProgressSlot = [&](const TProgressInfo &info) {
      Reports.push_back(info);
      if (also) also(engine, info);
    };
    std::string err = Open(engine, input, inOpts, output, outOpts);
    // ASSERT_EQ returns from Run only, not from the test. After a refused opening Reports stays
    // empty, which the callers' checks on its size, or on a value set by also, then catch.
    ASSERT_EQ(err, "");
    Result = engine.Run();
  }
};

} // namespace

TEST(TranscodeRun, AudioOnlyProgressHasNoPictureValuesAndGrows) {
  Recorder rec;
  rec.Run(fixtures::Path("tone.wav"), {}, TempDir() + "/out.mp2", {{"acodec", "mp2"}});
  ASSERT_FALSE(rec.Result.Failed) << rec.Result.ErrorMessage;
  // This also protects front() and back() below, which must not be called on an empty vector.
  ASSERT_GT(rec.Reports.size(), 10u);
  int64_t last = 0;
  for (const auto &p : rec.Reports) {
    // Without a video stream the picture values hold -1 in each report, so a handler can tell "no
    // picture" from a real count or rate of 0.
    EXPECT_EQ(p.FrameNumber, -1);
    EXPECT_EQ(p.FPS, -1);
    EXPECT_EQ(p.Quality, -1.0f);
    // Times are in microseconds: even the first report has to stand at 10 ms or more, and 2e6
    // below is the two seconds of the tone. Equal neighbours are allowed, because two reports may
    // fall on the same time.
    EXPECT_GE(p.CurrentDuration, 10000);
    EXPECT_GE(p.CurrentDuration, last);
    EXPECT_NEAR(double(p.TotalDuration), 2e6, 1e4);
    last = p.CurrentDuration;
  }
  // The reports of the single output carry its index, 0, while the closing one carries -1. A
  // handler that uses FileIndex as an array index has to deal with that last value first.
  EXPECT_EQ(rec.Reports.back().FileIndex, -1) << "the final report";
  EXPECT_EQ(rec.Reports.front().FileIndex, 0);
  EXPECT_NEAR(double(last), 2e6, 0.1e6);
  EXPECT_GT(rec.Reports.back().CurrentSize, 20000);
  EXPECT_GT(rec.Reports.back().BitRate, 100.0f);
}

TEST(TranscodeRun, VideoProgressWaitsForTheFirstPicture) {
  // The H.264 encoder holds many pictures back before its first packet.
  Recorder rec;
  rec.Run(fixtures::Path("av.mkv"), {}, TempDir() + "/out.mp4", {{"vcodec", "libx264"}, {"acodec", "aac"}});
  ASSERT_FALSE(rec.Result.Failed) << rec.Result.ErrorMessage;
  ASSERT_FALSE(rec.Reports.empty());
  // With a report possible at every packet, sound packets could report before the encoder has
  // delivered anything. Requiring frame 1 and a quantiser above 0 in the very first report shows
  // that such early reports are held back.
  for (const auto &p : rec.Reports) {
    EXPECT_GE(p.FrameNumber, 1);
    EXPECT_GE(p.FPS, 0);
    EXPECT_GT(p.Quality, 0.0f);
  }
  // The source has 50 pictures, so those the encoder still held at the end of the input must have
  // been flushed and counted before the final report.
  EXPECT_EQ(rec.Reports.back().FrameNumber, 50);
}

TEST(TranscodeRun, TotalDurationFollowsTheRecordingTime) {
  Recorder rec;
  rec.Run(fixtures::Path("av.mkv"), {}, TempDir() + "/out.avi", {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"t", "1"}});
  ASSERT_FALSE(rec.Result.Failed) << rec.Result.ErrorMessage;
  ASSERT_FALSE(rec.Reports.empty());
  // The option t=1 limits the recording to one second of a source of about two. The total must be
  // exactly 1000000 in each report, the first included, or a percentage worked out from it would
  // stop near 50.
  for (const auto &p : rec.Reports) EXPECT_EQ(p.TotalDuration, 1000000);
  EXPECT_NEAR(double(rec.Reports.back().CurrentDuration), 1e6, 0.1e6) << "about 100 per cent at the end";
}

TEST(TranscodeRun, TheStatusLineIsLoggedWithoutAHandlerAndAfterDuplicates) {
  // The first two rows run the same conversion and look for different parts of the log: the
  // running status line and the closing statistics. The third asks for 50 pictures a second, which
  // makes the engine repeat pictures of the slower source.
  struct Case {
    const char *name;
    bool handler;
    OptionList outOpts;
    const char *expected;
  } cases[] = {
      {"no handler", false, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, "frame=   50 fps="},
      {"no handler, final statistics", false, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, "muxing overhead"},
      {"handler and duplicates", true, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"r", "50"}}, " dup="},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    // The log handler may be called from a thread other than the test's, so each append to the
    // text holds this lock.
    std::mutex lock;
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([&](const void *, uint32_t, TLogLevel, const std::string &msg) {
      std::lock_guard g(lock);
      log += msg + "\n";
    });
    TCustomFFmpeg engine;
    Prepare(engine);
    // A handler that does nothing still counts as one. With it in place, the status line can be
    // expected in the log only because pictures were duplicated.
    if (c.handler) engine.ProgressSlot = [](const TProgressInfo &) {};
    ASSERT_EQ(Open(engine, fixtures::Path("av.mkv"), {}, TempDir() + "/out.avi", c.outOpts), "");
    TRunResult r = engine.Run();
    // The handler refers to log and lock, which belong to this pass of the loop, so it is taken
    // off before they go. It also means that log is no longer being added to when it is searched
    // below.
    FFLogger().SetOnLog(nullptr);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    EXPECT_NE(log.find(c.expected), std::string::npos) << log;
  }
}

TEST(TranscodeRun, AStopRequestEndsSoonWithAPlayableFile) {
  std::string source = LongSource();
  std::string output = TempDir() + "/stopped.avi";
  int64_t stoppedAt = 0;
  Recorder rec;
  rec.Run(source, {}, output, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}},
          [&](TCustomFFmpeg &engine, const TProgressInfo &p) {
            // Reports go on arriving after the request while the run winds down. The test on
            // stoppedAt keeps the time of the first one past 2 s, which the length of the file is
            // compared with later.
            if (!stoppedAt && p.CurrentDuration > 2000000) {
              stoppedAt = p.CurrentDuration;
              engine.StopRequested = true;
            }
          });
  // If no report ever got past 2 s, no stop was requested and the checks below would say nothing.
  ASSERT_NE(stoppedAt, 0);
  EXPECT_FALSE(rec.Result.Failed) << rec.Result.ErrorMessage;
  // A stopped run is neither failed nor finished: both flags are false. A caller that looks at
  // Failed alone would take it for a complete conversion.
  EXPECT_FALSE(rec.Result.Finished);
  FileSummary out = Inspect(output);
  const StreamSummary *v = out.First(AVMEDIA_TYPE_VIDEO), *a = out.First(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(v && a);
  // The time reported is that of the stream furthest behind, and a stop writes what was
  // encoded: that stream ends there. The other may be ahead of it by what the stages
  // hold of the one behind (the sound's queues hold the most: about 0.75 s).
  const double first = std::min(v->End, a->End), last = std::max(v->End, a->End);
  // For a stop at 2.05 s, the stream that ends first may end anywhere from 1.85 s to 2.25 s.
  EXPECT_NEAR(first, stoppedAt / 1e6, 0.2) << "the file ends where the run stopped";
  EXPECT_LT(last - first, 0.8) << "video ends at " << v->End << ", sound at " << a->End;
  EXPECT_GT(out.Duration, 1.5) << "the trailer was written: the length is known";
}

TEST(TranscodeRun, APausedRunHoldsStillAndStopsWhenAsked) {
  std::string source = LongSource();
  std::string output = TempDir() + "/paused.avi";
  TCustomFFmpeg engine;
  Prepare(engine);
  ASSERT_EQ(Open(engine, source, {}, output, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}), "");
  // The slot runs during engine.Run on the worker thread while the test thread reads the count,
  // hence the atomics.
  std::atomic<int> reports{0};
  std::atomic<int64_t> reached{0};
  engine.ProgressInterval = 0;
  engine.ProgressSlot = [&](const TProgressInfo &p) {
    reports++;
    reached = p.CurrentDuration;
    // The pause is triggered by the position in the stream, not by the clock, so it falls just
    // past 1 s on a slow machine as well as on a fast one.
    if (p.CurrentDuration > 1000000) engine.PauseGate.Close();
  };
  TRunResult result;
  // Run blocks until the conversion ends, so it needs a thread of its own for the test to watch
  // the pause. result is written by that thread and may be read only after join.
  std::thread worker([&] { result = engine.Run(); });
  // Polling ends after 20 s at the latest, so a run that never reaches the pause fails the
  // assertion below instead of waiting for ever.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!engine.PauseGate.IsClosed() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(engine.PauseGate.IsClosed());
  // A report may still be under way when the gate closes. The count is taken 100 ms later, and
  // then has to stay the same for a further 300 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int held = reports;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reports, held) << "no progress while paused";
  // The request is made while the gate is still closed, so the worker finds it as soon as it moves
  // again. In the other order it could convert more of the source before seeing the flag.
  engine.StopRequested = true;
  engine.PauseGate.Open();
  worker.join();
  EXPECT_FALSE(result.Failed) << result.ErrorMessage;
  EXPECT_FALSE(result.Finished);
  // The pause came just past 1 s, so an end below 2 s shows that the run did not carry on through
  // the 20 s source after the gate opened.
  EXPECT_LT(Inspect(output).First(AVMEDIA_TYPE_VIDEO)->End, 2.0);
}

TEST(TranscodeRun, AFullDiskFailsWithTheCauseAndLeavesNoEmptyFile) {
  std::string source = fixtures::Path("av.mkv"); // made before the limit applies
  std::string dir = TempDir();
  signal(SIGXFSZ, SIG_IGN); // a write beyond the limit then fails with EFBIG instead
  // A limit on the size of files stands in for a full disk. 40000 bytes let the beginning of the
  // file through, so a partial file stays; 0 refuses the very first byte, so the empty file has to
  // be removed.
  struct Case {
    const char *name;
    rlim_t limit;
    bool fileRemains;
  } cases[] = {
      {"disk fills while writing", 40000, true},
      {"disk full from the start", 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = dir + "/full.avi";
    rlimit old{}, limit{c.limit, c.limit};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. An ordinary process cannot raise its hard limit again, so
    // lowering that too would make the restoring call after the conversion fail and leave the next
    // case with the wrong limits.
    limit.rlim_max = old.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // A qscale of 1 asks for the finest quantiser, which makes the output large enough to run into
    // the 40000 bytes.
    TRunResult r = Convert(source, {}, output, {{"vcodec", "mpeg4"}, {"qscale", "1"}, {"acodec", "mp2"}});
    // The limit holds for the whole process, so it is lifted straight after the conversion, before
    // any check can return early or anything else writes to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(r.Failed);
    EXPECT_FALSE(r.Finished);
    EXPECT_NE(r.ErrorMessage.find("File too large"), std::string::npos) << r.ErrorMessage;
    EXPECT_EQ(fs::exists(output), c.fileRemains);
    if (c.fileRemains) {
      EXPECT_GT(fs::file_size(output), 0u);
    }
    // Both cases use the same name: a file left by the first would make the second find one where
    // none may remain. Removing a file that is not there is no error.
    fs::remove(output);
  }
}

TEST(TranscodeRun, ASourceCorruptHalfWayEndsCleanly) {
  std::string dir = TempDir();
  std::string damaged = dir + "/damaged.ts";
  // The damage is done to a copy, since the fixture itself is used by other tests.
  fs::copy_file(fixtures::Path("av.ts"), damaged);
  {
    // The enclosing block closes the stream, which writes out its buffer before the converter
    // opens the file. Opening for both reading and writing keeps the old contents, so only the
    // bytes put below change.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    std::streamoff size = f.tellg();
    f.seekp(size / 2);
    uint32_t x = 12345;
    // The third quarter is overwritten in place: in a file of 400000 bytes, those from 200000 to
    // 299999. The size stays the same and the last quarter is intact, so there is something to
    // pick up again after the damage.
    for (std::streamoff i = size / 2; i < size * 3 / 4; ++i) {
      // The fixed start value gives the same damage in each run. The multiplication wraps at 32
      // bits, and the top byte is used because the low bits of such a generator repeat after a
      // short period.
      x = x * 1103515245 + 12345;
      f.put(char(x >> 24));
    }
  }
  std::string output = dir + "/out.avi";
  TRunResult r = Convert(damaged, {}, output, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}});
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  EXPECT_TRUE(r.Finished);
  FileSummary out = Inspect(output);
  ASSERT_TRUE(out.First(AVMEDIA_TYPE_VIDEO));
  // The first half holds about 25 of the 50 pictures, so 20 leaves some margin for those lost at
  // the edge. The damage covers roughly 1.0 s to 1.5 s, so an end beyond 1.5 s can only come from
  // the last quarter.
  EXPECT_GE(out.First(AVMEDIA_TYPE_VIDEO)->Packets, 20) << "the sound half converts";
  EXPECT_GT(out.First(AVMEDIA_TYPE_VIDEO)->End, 1.5) << "and so does the part after the damage";

  for (const char *bad : {"empty.mp4", "truncated.mp4", "random.bin"}) {
    SCOPED_TRACE(bad);
    TCustomFFmpeg engine;
    Prepare(engine);
    EXPECT_FALSE(engine.OpenInput(fixtures::Path(bad)));
    EXPECT_NE(engine.LastError.find(fixtures::Path(bad)), std::string::npos) << engine.LastError;
  }
}

TEST(TranscodeRun, TheHookSeesEveryPictureAndCanStopOrFail) {
  struct Case {
    const char *name;
    int stopAt;  // the hook asks to stop at this call (0 never)
    int throwAt; // the hook raises at this call (0 never)
    int calls;   // calls expected
  } cases[] = {
      {"every picture", 0, 0, 50},
      {"StopHook ends the calls", 10, 0, 10},
      {"a raising hook is called again", 0, 3, 50},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TCustomFFmpeg engine;
    Prepare(engine);
    ASSERT_EQ(Open(engine, fixtures::Path("av.mkv"), {}, TempDir() + "/hooked.avi", {{"vcodec", "mpeg4"}}), "");
    int calls = 0;
    std::vector<int> frameNumbers;
    engine.HookSlot = [&](THookInfo &info) {
      ++calls;
      frameNumbers.push_back(info.FrameNumber);
      // Inside the slot a failed assertion leaves only this call. The run goes on and the test is
      // marked as failed.
      ASSERT_TRUE(info.Bitmap);
      EXPECT_EQ(info.Bitmap->width(), 320);
      EXPECT_EQ(info.Bitmap->format(), QImage::Format_BGR888);
      // info is passed by reference, so the engine can read the flag once the call returns; the
      // tenth call is therefore still counted.
      if (calls == c.stopAt) info.StopHook = true;
      if (calls == c.throwAt) throw std::runtime_error("hook trouble");
    };
    TRunResult r = engine.Run();
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    EXPECT_EQ(calls, c.calls);
    // Picture numbers start at 1, so entry 0 must hold 1. In the raising case this also shows that
    // picture 3 is neither repeated nor skipped.
    for (size_t i = 0; i < frameNumbers.size(); ++i) EXPECT_EQ(frameNumbers[i], int(i) + 1);
  }
}

TEST(TranscodeRun, PreviewBitmapsComeAtMostTenTimesASecond) {
  TCustomFFmpeg engine;
  Prepare(engine);
  ASSERT_EQ(Open(engine, LongSource(), {}, TempDir() + "/previewed.avi", {{"vcodec", "mpeg4"}, {"s", "160x120"}}),
            "");
  std::vector<std::chrono::steady_clock::time_point> at;
  engine.PreviewFlags = 2;
  engine.PreviewBitmapSlot = [&](const TPreviewInfo &info) {
    // The time is taken before the checks, so their cost does not blur the spacing measured below.
    at.push_back(std::chrono::steady_clock::now());
    ASSERT_TRUE(info.Bitmap);
    EXPECT_EQ(info.Bitmap->width(), 160) << "the encoder's picture, at the output size";
    EXPECT_EQ(info.Bitmap->height(), 120);
  };
  auto start = std::chrono::steady_clock::now();
  TRunResult r = engine.Run();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  ASSERT_GE(at.size(), 1u);
  // The extra one is for the bitmap at the very start: a run of 3 s may deliver 31, not 30.
  EXPECT_LE(double(at.size()), seconds * 10 + 1);
  // The engine spaces its decisions 100 ms apart; the bitmap conversion between a
  // decision and the call may take a little longer one time than the next.
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_GE(at[i] - at[i - 1], std::chrono::milliseconds(60));
}

// The quantiser in the progress reports is the encoder's, never a number made up from a
// packet that carries none (read unsigned, those showed as q=36398028.0).
TEST(TranscodeRun, EveryReportedQuantiserIsAReadingOfTheEncoder) {
  for (const char *codec : {"mpeg4", "libx264", "mpeg2video", "mjpeg"}) {
    SCOPED_TRACE(codec);
    TCustomFFmpeg engine;
    Prepare(engine);
    std::mutex lock;
    std::vector<float> seen;
    engine.ProgressInterval = 0;
    engine.ProgressSlot = [&](const TProgressInfo &p) {
      // Quality values are collected under a lock because the slot may be called from a thread
      // other than the test's.
      std::lock_guard guard(lock);
      seen.push_back(p.Quality);
    };
    const std::string output = TempDir() + "/quality.mkv";
    ASSERT_EQ(Open(engine, fixtures::Path("av.mkv"), {}, output, {{"vcodec", codec}, {"an", "1"}}), "");
    const TRunResult r = engine.Run();
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    ASSERT_FALSE(seen.empty());
    for (const float q : seen) {
      // The lower bound also rejects -1, the value for "no picture", so each report of these
      // video-only runs has to carry a real reading.
      EXPECT_GE(q, 0.0f);
      EXPECT_LE(q, 255.0f);
    }
  }
}
