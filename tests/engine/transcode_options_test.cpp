// What the cutting, limiting, mapping, metadata and timestamp options do to real files.
#include "transcode_support.h"

#include "fixtures/fixtures.h"
#include "media/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

using namespace ts;

namespace {

// Two inputs into one output, each input with its own options.
TRunResult ConvertTwo(const std::string &in0, const std::string &in1, const std::string &output,
                      const OptionList &outOpts) {
  TCustomFFmpeg engine;
  Prepare(engine);
  // The order of opening gives the inputs their numbers: in0 becomes #0 and in1 becomes #1, which
  // is what the maps in the tests refer to. A failure here or in the steps below comes back in the
  // same form as a failed run, so callers look at one ErrorMessage whatever step refused.
  if (!engine.OpenInput(in0) || !engine.OpenInput(in1)) return {false, true, engine.LastError};
  try {
    // An option that is refused throws; the text of the exception becomes the result's message
    // instead of ending the test program.
    for (const auto &[n, v] : outOpts) DispatchOption(engine, n, v);
  } catch (const std::exception &e) {
    return {false, true, e.what()};
  }
  if (engine.OpenOutput(output) < 0) return {false, true, engine.LastError};
  return engine.Run();
}

// Pictures without sound. Pass whole seconds: the name is cut to an integer, so 1 and 1.5 would
// both ask for video1s.mkv.
std::string VideoOnly(double seconds) {
  fixtures::MediaRecipe s;
  s.container = "matroska";
  s.vcodec = "mpeg4";
  s.seconds = seconds;
  return fixtures::Make("video" + std::to_string(int(seconds)) + "s.mkv", s);
}

// Sound without pictures, with the same rule of whole seconds for the name.
std::string AudioOnly(double seconds) {
  fixtures::MediaRecipe s;
  s.container = "matroska";
  s.acodec = "mp2";
  s.seconds = seconds;
  return fixtures::Make("audio" + std::to_string(int(seconds)) + "s.mka", s);
}

} // namespace

TEST(TranscodeOptions, CuttingAndLimitsShortenTheOutput) {
  // Each row states only what its option decides; a field left at -1 is skipped. The start of the
  // pictures is checked in every row and is zero unless given. For "output ss 0.5 copy" the next
  // key picture is at 1.0 s of the source, so the copy starts at 1.0 - 0.5 = 0.5 s and keeps 25
  // pictures, while the sound keeps 1.5 s.
  struct Case {
    const char *name;
    OptionList inOpts, outOpts;
    double videoLength, audioLength; // seconds, -1 = not checked
    int videoPackets, audioPackets;  // -1 = not checked
    double videoStart = 0;           // seconds
  } cases[] = {
      // A copied picture stream can only start at a key frame: from the input the one before
      // the start is kept (in time before zero, moved to zero by the muxer) ...
      {"input ss 0.5 copy", {{"ss", "0.5"}}, {{"vcodec", "copy"}, {"acodec", "copy"}}, 2.0, 2.0, 50, -1},
      // ... for the output the next one, shown at its own time.
      {"output ss 0.5 copy", {}, {{"vcodec", "copy"}, {"acodec", "copy"}, {"ss", "0.5"}}, 1.0, 1.5, 25, -1, 0.5},
      {"t 1 copy", {}, {{"vcodec", "copy"}, {"acodec", "copy"}, {"t", "1"}}, 1.0, 1.0, -1, -1},
      {"t 1 encode", {}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"t", "1"}}, 1.0, 1.0, 25, -1},
      {"input ss 1", {{"ss", "1"}}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, 1.0, 1.0, 25, -1},
      {"output ss 0.5", {}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"ss", "0.5"}}, 1.5, 1.5, -1, -1},
      {"vframes 1", {}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"vframes", "1"}}, -1, -1, 1, -1},
      {"aframes 5", {}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"aframes", "5"}}, -1, -1, -1, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = TempDir() + "/out.mkv";
    TRunResult r = Convert(fixtures::Path("av.mkv"), c.inOpts, output, c.outOpts);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    FileSummary out = Inspect(output);
    const StreamSummary *v = out.First(AVMEDIA_TYPE_VIDEO), *a = out.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    if (c.videoLength >= 0) {
      // The length runs from the first picture and not from zero, so a row whose pictures start
      // late, at 0.5 s, still expects 1.0 here.
      EXPECT_NEAR(v->End - v->FirstPts, c.videoLength, 0.1);
    }
    if (c.audioLength >= 0) {
      EXPECT_NEAR(a->End - a->FirstPts, c.audioLength, 0.1);
    }
    if (c.videoPackets >= 0) {
      EXPECT_EQ(v->Packets, c.videoPackets);
    }
    if (c.audioPackets >= 0) {
      EXPECT_EQ(a->Packets, c.audioPackets);
    }
    EXPECT_NEAR(v->FirstPts, c.videoStart, 0.05);
  }
}

// Raw elementary streams carry no presentation times: the recording time still ends them.
TEST(TranscodeOptions, RecordingTimeEndsARawStreamWithoutTimestamps) {
  fixtures::MediaRecipe h264;
  h264.container = "h264";
  h264.vcodec = "libx264";
  h264.seconds = 7;
  // Two raw formats, both much longer than, or at least cut by, the 1.2 s asked for; neither
  // container can supply the times by which the limit would normally be judged.
  const std::string inputs[] = {fixtures::Make("raw7s.h264", h264), fixtures::Path("raw.m4v")};
  for (const std::string &input : inputs) {
    SCOPED_TRACE(input);
    const std::string output = TempDir() + "/cut.mkv";
    TRunResult r = Convert(input, {}, output, {{"vcodec", "mpeg4"}, {"t", "1.2"}});
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    const FileSummary summary = Inspect(output);
    const StreamSummary *v = summary.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->End - v->FirstPts, 1.2, 0.1);
    // A raw stream's packets are placed by the decoded pictures, which lag the reading by
    // the decoder's delay: a picture or two more may come through.
    EXPECT_NEAR(v->Packets, 30, 3);
  }
}

TEST(TranscodeOptions, FileSizeLimitStopsWritingNearTheLimit) {
  std::string dir = TempDir();
  // The finest quantiser makes the pictures large, so that the unlimited file is far above the
  // limit set below.
  OptionList opts = {{"vcodec", "mpeg4"}, {"qscale", "1"}, {"acodec", "mp2"}};
  TRunResult full = Convert(fixtures::Path("av.mp4"), {}, dir + "/full.avi", opts);
  ASSERT_FALSE(full.Failed) << full.ErrorMessage;
  // Added to the same list after the first run, so the two conversions differ in the size limit
  // alone.
  opts.push_back({"fs", "40000"});
  TRunResult r = Convert(fixtures::Path("av.mp4"), {}, dir + "/limited.avi", opts);
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  auto fullSize = std::filesystem::file_size(dir + "/full.avi");
  auto limited = std::filesystem::file_size(dir + "/limited.avi");
  // Without this a small source could end by itself near the limit and the test would pass with no
  // limit at work.
  ASSERT_GT(fullSize, 100000u) << "the source must be well above the limit";
  // The limit stops the writing once it is reached and does not trim the file, so the result is
  // never below 40000 bytes.
  EXPECT_GE(limited, 40000u);
  // What the muxer still held to interleave counts towards the limit as well: the file ends
  // within a packet (a few KB here) and the index of the limit, however far the sound ran
  // ahead of the pictures.
  EXPECT_LT(limited, 40000u + 8 * 1024);
}

TEST(TranscodeOptions, ShortestEndsWithTheShortestInput) {
  std::string dir = TempDir();
  OptionList opts = {{"vcodec", "mpeg4"}, {"acodec", "mp2"}};
  TRunResult whole = ConvertTwo(VideoOnly(3), AudioOnly(1), dir + "/whole.mkv", opts);
  ASSERT_FALSE(whole.Failed) << whole.ErrorMessage;
  // The run without the option proves that the pictures go on for their full 3 s after the sound
  // has ended at 1 s; only then do the cuts below show that the option did it.
  EXPECT_NEAR(Inspect(dir + "/whole.mkv").First(AVMEDIA_TYPE_VIDEO)->End, 3.0, 0.1);

  opts.push_back({"shortest", "1"});
  struct Case {
    const char *name;
    int videoSeconds, audioSeconds;
  } cases[] = {{"the sound is shorter", 3, 1}, {"the pictures are shorter", 1, 3}};
  // Tried both ways round, since either kind of stream may be the one that ends the other. The
  // shorter input lasts 1 s in both rows, hence the fixed 1.0 below.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TRunResult shortest = ConvertTwo(VideoOnly(c.videoSeconds), AudioOnly(c.audioSeconds), dir + "/shortest.mkv", opts);
    ASSERT_FALSE(shortest.Failed) << shortest.ErrorMessage;
    // Both end where the shorter input ended, however far the stages lag behind the reading.
    FileSummary cut = Inspect(dir + "/shortest.mkv");
    EXPECT_NEAR(cut.First(AVMEDIA_TYPE_VIDEO)->End, 1.0, 0.1);
    EXPECT_NEAR(cut.First(AVMEDIA_TYPE_AUDIO)->End, 1.0, 0.1);
  }
}

TEST(TranscodeOptions, MapsChooseSourcesAndAreChecked) {
  std::string video = VideoOnly(3), audio = AudioOnly(1);
  std::string dir = TempDir();
  // A map names a source as file and stream, with an optional second pair for the stream to sync
  // to: "0:0:1:0" takes #0.0 and syncs it to #1.0. A row sets either error or logLine; a row
  // without an error must have a logLine, because it is searched for unconditionally.
  struct Case {
    const char *name;
    std::vector<const char *> maps;
    const char *error;        // expected failure, or nullptr
    const char *logLine;      // expected in the log on success, or nullptr
  } cases[] = {
      {"plain maps", {"0.0", "1.0"}, nullptr, "  Stream #0.0 -> #0.0 (Video)\n  Stream #1.0 -> #0.1 (Audio)\n"},
      {"video synced to the sound", {"0:0:1:0", "1.0"}, nullptr, "  Stream #0.0 -> #0.0 (Video) [sync #1.0 (Audio)]"},
      {"too few maps", {"0.0"}, "Number of stream maps must match number of output streams", nullptr},
      {"missing stream", {"0.0", "1.5"}, "Could not find input stream #1.5", nullptr},
      {"missing sync stream", {"0:0:3:0", "1.0"}, "Could not find sync stream #3.0", nullptr},
      {"type mismatch", {"1.0", "0.0"}, "Codec type mismatch for mapping #1.0 (Audio) -> #0.0 (Video)", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Must exist before the conversion, which is when the mapping lines are logged.
    LogCapture log;
    OptionList opts = {{"vcodec", "mpeg4"}, {"acodec", "mp2"}};
    // The option is repeated, and its order counts: the first map feeds output stream #0.0, the
    // pictures, and the second #0.1, the sound. That is why the same two sources in reverse order
    // are a type mismatch.
    for (const char *m : c.maps) opts.push_back({"map", m});
    TRunResult r = ConvertTwo(video, audio, dir + "/map.mkv", opts);
    if (c.error) {
      EXPECT_TRUE(r.Failed);
      EXPECT_EQ(r.ErrorMessage, c.error);
      // A refused map leaves no mapping to look for, and logLine is null in these rows.
      continue;
    }
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();
  }
}

TEST(TranscodeOptions, MetadataComesFromOptionsAndMetadataMaps) {
  std::string dir = TempDir();
  std::string tagged = fixtures::Path("tags.mp3");
  TRunResult plain = Convert(tagged, {}, dir + "/plain.mka", {{"acodec", "copy"}});
  ASSERT_FALSE(plain.Failed) << plain.ErrorMessage;
  // Asked with count, since a missing title and an empty one would look the same through the index
  // operator.
  EXPECT_EQ(Inspect(dir + "/plain.mka").Metadata.count("title"), 0u) << "file tags travel only with a map";

  TRunResult mapped = Convert(tagged, {}, dir + "/mapped.mka",
                              {{"acodec", "copy"}, {"map_meta_data", "0:0"}, {"metadata", "comment=Overridden"}});
  ASSERT_FALSE(mapped.Failed) << mapped.ErrorMessage;
  FileSummary out = Inspect(dir + "/mapped.mka");
  // The index operator may insert a missing key, so the summary cannot be const; a lost title
  // would then read as empty and fail the comparison.
  EXPECT_EQ(out.Metadata["title"], "Test Tone");
  EXPECT_EQ(out.Metadata["comment"], "Overridden") << "the option wins over the mapped input";

  // The second number of the map is the input file. There is only input 0, so 3 is refused and the
  // message names it.
  TRunResult bad = Convert(tagged, {}, dir + "/bad.mka", {{"acodec", "copy"}, {"map_meta_data", "0:3"}});
  EXPECT_TRUE(bad.Failed);
  EXPECT_EQ(bad.ErrorMessage, "Invalid input file index 3 map_meta_data(0,3)");
}

TEST(TranscodeOptions, TimestampOffsetsAndCopiedTimestamps) {
  std::string dir = TempDir();
  // The gap limits tell a corrected jump from a kept one. Pictures at 25 fps are 0.04 s apart, so
  // a largest step under 0.5 s means no jump is left, whereas the last row demands a step of
  // nearly the whole kJumpBy.
  struct Case {
    const char *name;
    const char *fixture;
    OptionList inOpts, outOpts;
    double firstPts;   // seconds, of the video stream
    double maxGapMin;  // the largest timestamp step is at least / below these
    double maxGapBelow;
  } cases[] = {
      {"ts starts at zero", "av.ts", {}, {{"vcodec", "copy"}, {"acodec", "copy"}}, 0.0, 0, 0.5},
      {"copyts keeps the start", "av.ts", {}, {{"vcodec", "copy"}, {"acodec", "copy"}, {"copyts", ""}}, 0.04, 0, 0.5},
      {"itsoffset moves the input", "av.mkv", {{"itsoffset", "2"}}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, 2.0, 0,
       0.5},
      {"jump is corrected", "jump.ts", {}, {{"vcodec", "copy"}, {"acodec", "copy"}}, 0.0, 0, 0.5},
      {"jump is corrected when encoding", "jump.ts", {}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, 0.0, 0, 0.5},
      {"copyts keeps the jump", "jump.ts", {}, {{"vcodec", "copy"}, {"acodec", "copy"}, {"copyts", ""}}, 0.04,
       fixtures::kJumpBy - 1, 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = dir + "/ts.mkv";
    TRunResult r = Convert(fixtures::Path(c.fixture), c.inOpts, output, c.outOpts);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    FileSummary out = Inspect(output);
    const StreamSummary *v = out.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(v);
    // The tolerance is half a picture at 25 fps, tight enough to tell a start at 0.04 s, kept by
    // "copyts", from one moved to zero.
    EXPECT_NEAR(v->FirstPts, c.firstPts, 0.02);
    EXPECT_GE(v->MaxDtsGap, c.maxGapMin);
    EXPECT_LT(v->MaxDtsGap, c.maxGapBelow);
    // Shifting or correcting times must not cost or double a picture: all 50 arrive in every row.
    EXPECT_EQ(v->Packets, 50);
  }
}

TEST(TranscodeOptions, ChaptersFollowTheCutWindow) {
  std::string dir = TempDir();
  std::string source = dir + "/chapters.mkv";
  // Two chapters that meet at 1.0 s, so a cut can fall inside the first and either keep or lose
  // the second.
  AddChapters(fixtures::Path("av.mkv"), source, {{0.0, 1.0}, {1.0, 2.0}});
  struct Case {
    const char *name;
    OptionList inOpts, outOpts;
    // Expected times are on the output's clock. Starting at 0.5 s moves 0.0-1.0 to -0.5-0.5,
    // clipped to 0.0-0.5, and 1.0-2.0 to 0.5-1.5. With 0.3 s to record, the first is cut to
    // 0.0-0.3 and the second, which would begin at 0.5, is dropped.
    std::vector<std::pair<double, double>> chapters;
  } cases[] = {
      {"whole", {}, {}, {{0.0, 1.0}, {1.0, 2.0}}},
      {"from 0.5", {{"ss", "0.5"}}, {}, {{0.0, 0.5}, {0.5, 1.5}}},
      {"from 0.5 for 0.3", {{"ss", "0.5"}}, {{"t", "0.3"}}, {{0.0, 0.3}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OptionList opts = c.outOpts;
    opts.push_back({"vcodec", "mpeg4"});
    opts.push_back({"acodec", "mp2"});
    TRunResult r = Convert(source, c.inOpts, dir + "/out.mkv", opts);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    FileSummary out = Inspect(dir + "/out.mkv");
    // Fatal on a mismatch, because the loop indexes both lists by the same number.
    ASSERT_EQ(out.Chapters.size(), c.chapters.size());
    for (size_t i = 0; i < c.chapters.size(); ++i) {
      EXPECT_NEAR(out.Chapters[i].first, c.chapters[i].first, 0.01);
      EXPECT_NEAR(out.Chapters[i].second, c.chapters[i].second, 0.01);
      // Titles are numbered from 1 by position, which holds as long as a row loses chapters only
      // from the end; a row that cuts away the first chapter would need its own titles.
      EXPECT_EQ(out.ChapterTitles[i], "Chapter " + std::to_string(i + 1));
    }
  }
}

TEST(TranscodeOptions, MuxPreloadDelaysAProgramStream) {
  std::string dir = TempDir();
  // Converts with the given preload, or with the engine's default for nullptr, and returns the
  // time of the first picture. It returns a value, so it can use only the non-fatal EXPECT checks;
  // the ASSERT ones return nothing.
  auto firstPts = [&](const char *preload) {
    OptionList opts = {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}};
    if (preload) opts.push_back({"muxpreload", preload});
    TRunResult r = Convert(fixtures::Path("av.mkv"), {}, dir + "/out.mpg", opts);
    EXPECT_FALSE(r.Failed) << r.ErrorMessage;
    return Inspect(dir + "/out.mpg").First(AVMEDIA_TYPE_VIDEO)->FirstPts;
  };
  // Both runs write the same out.mpg. That works because the first initialiser is complete, file
  // inspected, before the second starts.
  double standard = firstPts(nullptr), later = firstPts("1.5");
  // Only the difference is checked, as the muxer may add a delay of its own to both. A shift of
  // 1.0 s for a preload of 1.5 puts the default at 0.5 s.
  EXPECT_NEAR(later - standard, 1.0, 0.05);
}
