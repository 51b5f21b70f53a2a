// Opening inputs and outputs, the codec lookup and the set-up checks: every refusal
// comes with its message, and a refused run leaves no empty file behind.
#include "transcode_support.h"

#include "fixtures/fixtures.h"
#include "media/logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

using namespace ts;
namespace fs = std::filesystem;

TEST(TranscodeSetup, InputsThatCannotBeOpenedSayWhy) {
  struct Case {
    const char *name;
    std::string file;
    // These are dispatched before OpenInput and so apply to the input: vcodec and acodec name
    // decoders here, while the same names given after the opening choose encoders.
    OptionList inOpts;
    std::string error;
  } cases[] = {
      {"missing file", "/nonexistent/none.avi", {}, "/nonexistent/none.avi: No such file or directory"},
      {"unknown forced format", fixtures::Path("av.avi"), {{"f", "nosuchformat"}},
       "Unknown input format: \"nosuchformat\""},
      {"unknown decoder", fixtures::Path("av.avi"), {{"vcodec", "nosuchcodec"}}, "Unknown decoder 'nosuchcodec'"},
      {"decoder of another type", fixtures::Path("av.avi"), {{"acodec", "mpeg4"}}, "Invalid decoder type 'mpeg4'"},
      {"missing program", fixtures::Path("programs.ts"), {{"programid", "7"}}, "Specified program id not found"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TCustomFFmpeg engine;
    Prepare(engine);
    for (const auto &[n, v] : c.inOpts) DispatchOption(engine, n, v);
    EXPECT_FALSE(engine.OpenInput(c.file));
    // The whole text is compared, so a prefix or a reworded message fails. A caller gets the
    // reason from LastError, since OpenInput itself returns only false.
    EXPECT_EQ(engine.LastError, c.error);
    // An input refused at any stage must not stay in the list, even when the file itself could be
    // opened and only an option was wrong.
    EXPECT_EQ(engine.InputCount(), 0);
  }
}

TEST(TranscodeSetup, AProgramIdSelectsThatProgramsStreams) {
  TCustomFFmpeg engine;
  Prepare(engine);
  DispatchOption(engine, "programid", "2");
  ASSERT_TRUE(engine.OpenInput(fixtures::Path("programs.ts"))) << engine.LastError;
  // Were the id to stay set, it would also be applied to the next input opened with this engine.
  EXPECT_EQ(engine.Options().ProgramId, 0) << "the id is used up by the input";
  std::string output = TempDir() + "/program.mkv";
  // Copying leaves the packets as they are, which is what allows the sound to be compared by its
  // number of bytes at the end.
  DispatchOption(engine, "vcodec", "copy");
  DispatchOption(engine, "acodec", "copy");
  ASSERT_EQ(engine.OpenOutput(output), 1) << engine.LastError;
  TRunResult r = engine.Run();
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  // The sound of program 2 comes from that program's own stream: read it back and make
  // sure it is the one the demuxer lists under program 2.
  AVFormatContext *ic = nullptr;
  // The fixture is read here directly through the demuxer, so the expected number of bytes does
  // not come from the engine under test.
  ASSERT_GE(ff.avformat_open_input(&ic, fixtures::Path("programs.ts").c_str(), nullptr, nullptr), 0);
  ff.avformat_find_stream_info(ic, nullptr);
  int64_t programBytes = 0, otherBytes = 0;
  AVPacket *pkt = ff.av_packet_alloc();
  while (ff.av_read_frame(ic, pkt) >= 0) {
    // Passing no previous program starts the search at the first one. The result is null for a
    // stream that belongs to no program, hence the test on p before its id is read.
    AVProgram *p = ff.av_find_program_from_stream(ic, nullptr, pkt->stream_index);
    bool audio = ic->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    // The conditional yields one of the two variables itself, not a copy, so the size is added to
    // the sum it picks. Only sound packets are counted.
    if (audio) (p && p->id == 2 ? programBytes : otherBytes) += pkt->size;
    // Each successful read hands over a reference to the packet's data, which has to be given back
    // before the packet is used again.
    ff.av_packet_unref(pkt);
  }
  ff.av_packet_free(&pkt);
  ff.avformat_close_input(&ic);
  FileSummary out = Inspect(output);
  ASSERT_TRUE(out.First(AVMEDIA_TYPE_AUDIO));
  EXPECT_EQ(out.First(AVMEDIA_TYPE_AUDIO)->Bytes, programBytes);
  // Without this, two sums of zero would agree and the comparison above would prove nothing.
  EXPECT_NE(programBytes, 0);
}

TEST(TranscodeSetup, OutputsThatCannotBeMadeSayWhy) {
  std::string dir = TempDir();
  struct Case {
    const char *name;
    std::string file;
    OptionList outOpts;
    std::string error;
  } cases[] = {
      {"unknown extension", dir + "/out.nosuchext", {}, "Unable to find a suitable output format for '" + dir +
                                                            "/out.nosuchext'"},
      // A name past the length of a path: the message still carries all of it.
      {"unknown extension, long name", dir + "/" + std::string(4200, 'n') + ".nosuchext", {},
       "Unable to find a suitable output format for '" + dir + "/" + std::string(4200, 'n') + ".nosuchext'"},
      {"unknown forced format", dir + "/out.avi", {{"f", "nosuchformat"}},
       "Requested output format 'nosuchformat' is not a suitable output format"},
      {"unknown encoder", dir + "/out.avi", {{"vcodec", "nosuchcodec"}}, "new_video_stream fail: Unknown encoder 'nosuchcodec'"},
      {"encoder of another type", dir + "/out.avi", {{"acodec", "mpeg4"}},
       "new_audio_stream fail: Invalid encoder type 'mpeg4'"},
      {"experimental encoder", dir + "/out.mkv", {{"acodec", "opus"}},
       "new_audio_stream fail: encoder 'opus' is experimental and might produce bad results.\r\n"
       "Add '-strict experimental' if you want to use it.\r\nOr use the non experimental encoder 'libopus'."},
      {"folder that does not exist", dir + "/missing/out.avi", {}, dir + "/missing/out.avi: No such file or directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TCustomFFmpeg engine;
    Prepare(engine);
    // The input is known to open, so a failure can only come from the output or its options. Those
    // are dispatched after this call, which makes them apply to the output.
    ASSERT_TRUE(engine.OpenInput(fixtures::Path("av.avi"))) << engine.LastError;
    for (const auto &[n, v] : c.outOpts) DispatchOption(engine, n, v);
    EXPECT_EQ(engine.OpenOutput(c.file), -1);
    EXPECT_EQ(engine.LastError, c.error);
    // Some of these refusals come only when a stream is added, after the format has been chosen.
    // The half-made output must be dropped all the same, and no file may appear on disk.
    EXPECT_EQ(engine.OutputCount(), 0);
    // With an error code, exists answers false for a name that is too long; the form without one
    // would throw and end the test.
    std::error_code tooLong; // the long name cannot even be looked up
    EXPECT_FALSE(fs::exists(c.file, tooLong));
  }
}

TEST(TranscodeSetup, AReadOnlyFolderRefusesTheOutput) {
  const std::string dir = TempDir();
  // The fixture is fetched before the child changes its user, because an ordinary user might not
  // be able to make it.
  const std::string input = fixtures::Path("av.avi");
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Permissions do not bind the super-user: run as root, the check runs in a child process
  // that has become an ordinary user.
  auto check = [&] {
    const uid_t nobody = 65534;
    // Giving up the super-user cannot be undone within a process, so it must happen only in the
    // child that EXPECT_EXIT starts. An ordinary user skips setuid and goes straight on.
    if (geteuid() == 0 && setuid(nobody) != 0) {
      std::fprintf(stderr, "cannot become an ordinary user\n");
      std::_Exit(2);
    }
    TCustomFFmpeg engine;
    Prepare(engine);
    // The codes 2 and 3 mark a failed preparation. Only 0 is accepted below, so neither can pass
    // for a refused output.
    if (!engine.OpenInput(input)) std::_Exit(3);
    const int opened = engine.OpenOutput(dir + "/out.avi");
    std::fprintf(stderr, "%d %s\n", opened, engine.LastError.c_str());
    // _Exit skips the destructors of static objects. A normal exit would run the one that removes
    // the temporary folders, and the child would delete folders its parent still uses.
    std::_Exit(0);
  };
  // The child reports through its error stream, which is matched from start to end: a result of
  // -1, the path, the reason, and no other text.
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "^-1 " + dir + "/out.avi: Permission denied\n$");
  EXPECT_FALSE(fs::exists(dir + "/out.avi"));
  fs::permissions(dir, fs::perms::owner_all);
}

TEST(TranscodeSetup, StreamsFollowTheInputAndTheDisableOptions) {
  std::string dir = TempDir();
  struct Case {
    const char *name;
    const char *fixture, *target;
    // An empty value is enough to set a switch such as vn or an.
    OptionList outOpts;
    bool video, audio;
  } cases[] = {
      {"audio-only input into a video container", "tone.wav", "out.avi", {}, false, true},
      {"video-only input", "bgr24.avi", "out.mkv", {}, true, false},
      {"vn", "av.avi", "out.avi", {{"vn", ""}}, false, true},
      {"an", "av.avi", "out.avi", {{"an", ""}}, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TRunResult r = Convert(fixtures::Path(c.fixture), {}, dir + "/" + c.target, c.outOpts);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    FileSummary out = Inspect(dir + "/" + c.target);
    // Presence is compared with the expected flag, so a stream too many fails just like a missing
    // one. A tone put into an AVI file must not gain a picture stream.
    EXPECT_EQ(out.First(AVMEDIA_TYPE_VIDEO) != nullptr, c.video);
    EXPECT_EQ(out.First(AVMEDIA_TYPE_AUDIO) != nullptr, c.audio);
  }
}

TEST(TranscodeSetup, TheClosestSupportedSampleRateIsTaken) {
  // 47000 is 1000 away from 48000 and 3000 from 44100, so it moves up. 46050 is 1950 from both.
  // 8000 lies below all the rates offered and gets the lowest, 16000.
  struct Case {
    const char *asked;
    int used;
    bool warned;
  } cases[] = {
      {"44100", 44100, false},
      {"47000", 48000, true},
      {"46050", 44100, true}, // the midpoint of 44100 and 48000: the earlier listed wins
      {"8000", 16000, true},
  };
  std::string dir = TempDir();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.asked);
    std::string log;
    std::mutex lock;
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([&](const void *, uint32_t, TLogLevel level, const std::string &msg) {
      std::lock_guard g(lock);
      // Only warnings are kept, so the same words logged at another level would not count.
      if (level == llWarning) log += msg + "\n";
    });
    TRunResult r = Convert(fixtures::Path("tone.wav"), {}, dir + "/out.mp2", {{"acodec", "mp2"}, {"ar", c.asked}});
    FFLogger().SetOnLog(nullptr);
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    // The rate is read from the finished file, so the encoder must really have run at it. The log
    // is then checked for the same number.
    EXPECT_EQ(Inspect(dir + "/out.mp2").Streams.at(0).SampleRate, c.used);
    bool warned = log.find("Requested sampling rate unsupported using closest supported (" + std::to_string(c.used) +
                           ")") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << log;
  }
}

TEST(TranscodeSetup, RunTimeRefusalsLeaveNoEmptyFile) {
  std::string dir = TempDir();
  struct Case {
    const char *name;
    OptionList outOpts;
    // Some rows below write true or false here, which become 1 and 0.
    int hook; // 0 none, 1 the hook's event, 2 a change of picture rows
    uint8_t previewFlags;
    std::string error;
  } cases[] = {
      {"copy with a hook", {{"vcodec", "copy"}}, true, 0,
       "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
      {"copy with a change of picture rows", {{"vcodec", "copy"}}, 2, 0,
       "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
      {"copy with preview bitmaps", {{"vcodec", "copy"}}, false, 2,
       "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
      {"copy with a preview window", {{"vcodec", "copy"}}, false, 1,
       "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
      {"copy with a volume", {{"acodec", "copy"}, {"vol", "512"}}, false, 0,
       "-acodec copy and -vol are incompatible (frames are not decoded)"},
      {"too many maps", {{"map", "0.0"}, {"map", "0.1"}, {"map", "0.1"}}, false, 0,
       "Number of stream maps must match number of output streams"},
      {"a map for a missing file", {{"map", "3.0"}, {"map", "0.1"}}, false, 0, "Could not find input stream #3.0"},
      {"encoder refusing its settings", {{"vcodec", "mpeg4"}, {"s", "100000x100000"}}, false, 0,
       "Error while opening encoder for output stream #0.0 (Video) - maybe incorrect parameters such as bit_rate, "
       "rate, width or height. Please check error log message to find out more detail information."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = dir + "/refused.avi";
    TCustomFFmpeg engine;
    Prepare(engine);
    // Opening has to succeed in each case: these conflicts are found only when Run sets up the
    // streams. By then the output may already exist as an empty file, which is why its removal is
    // checked at the end.
    ASSERT_EQ(Open(engine, fixtures::Path("av.avi"), {}, output, c.outOpts), "");
    // This object changes nothing. That it is set at all is enough for the refusal, because
    // changing rows needs decoded pictures and copying never decodes.
    struct NoChange : TPictureRows {
      std::pair<int, int> WholeRows(int, int) override { return {0, 0}; }
      bool ChangesOtherRows() const override { return false; }
      void ChangeRows(QImage &, int, int, int) override {}
    };
    if (c.hook == 1) engine.HookSlot = [](THookInfo &) {};
    if (c.hook == 2) engine.PictureRows = std::make_shared<NoChange>();
    engine.PreviewFlags = c.previewFlags;
    TRunResult r = engine.Run();
    EXPECT_TRUE(r.Failed);
    EXPECT_FALSE(r.Finished);
    // The map cases rest on av.avi having one picture and one sound stream: three maps do not
    // match two output streams, and 3.0 asks for stream 0 of file 3 when only file 0 is open.
    EXPECT_EQ(r.ErrorMessage, c.error);
    EXPECT_FALSE(fs::exists(output)) << "an empty output is removed";
  }
}

TEST(TranscodeSetup, BitstreamFiltersSeeEveryCopiedPacket) {
  std::string dir = TempDir();
  // The source is measured first, as the yardstick for the copied stream.
  FileSummary in = Inspect(fixtures::Path("av.avi"));
  // dump_extra puts the stream's headers in front of every key frame.
  TRunResult r = Convert(fixtures::Path("av.avi"), {}, dir + "/headers.avi",
                         {{"vcodec", "copy"}, {"acodec", "copy"}, {"vbsf", "dump_extra=all"}});
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  FileSummary out = Inspect(dir + "/headers.avi");
  const StreamSummary *a = in.First(AVMEDIA_TYPE_VIDEO), *b = out.First(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(a && b);
  // The filter must change packets without losing or adding any: the count stays equal while the
  // bytes grow by the repeated headers.
  EXPECT_EQ(a->Packets, b->Packets);
  EXPECT_GT(b->Bytes, a->Bytes);

  // This filter accepts H.264 only and refuses the video of av.avi. The run must then fail, name
  // the filter and leave no file.
  TRunResult wrong = Convert(fixtures::Path("av.avi"), {}, dir + "/wrong.avi",
                             {{"vcodec", "copy"}, {"acodec", "copy"}, {"vbsf", "h264_mp4toannexb"}});
  EXPECT_TRUE(wrong.Failed);
  EXPECT_NE(wrong.ErrorMessage.find("h264_mp4toannexb"), std::string::npos) << wrong.ErrorMessage;
  EXPECT_FALSE(fs::exists(dir + "/wrong.avi"));
}

TEST(TranscodeSetup, TwoPassEncodingWritesThenReadsItsLog) {
  std::string dir = TempDir();
  std::string prefix = dir + "/stats";
  OptionList opts = {{"vcodec", "mpeg4"}, {"b", "200k"}, {"an", ""}, {"passlogfile", prefix}};
  // Each call works on its own copy of the options, so one pass number does not pile up on
  // another. pass("1") writes pass1.avi, and both passes share the log prefix.
  auto pass = [&](const char *n) {
    OptionList o = opts;
    o.push_back({"pass", n});
    return Convert(fixtures::Path("av.mkv"), {}, dir + "/pass" + n + ".avi", o);
  };
  // The second pass goes first on purpose, while there is no log yet. After the first pass has
  // written one, this failure could no longer be provoked with the same prefix.
  TRunResult second = pass("2");
  EXPECT_TRUE(second.Failed);
  EXPECT_EQ(second.ErrorMessage,
            "Cannot read file: Error reading log file \"" + prefix + "-0.log\" for pass-2 encoding");
  TRunResult first = pass("1");
  ASSERT_FALSE(first.Failed) << first.ErrorMessage;
  ASSERT_TRUE(fs::exists(prefix + "-0.log"));
  EXPECT_GT(fs::file_size(prefix + "-0.log"), 1000u);
  // The same call that failed above now succeeds, and the only difference is the log left by the
  // first pass.
  second = pass("2");
  ASSERT_FALSE(second.Failed) << second.ErrorMessage;
  EXPECT_EQ(Inspect(dir + "/pass2.avi").First(AVMEDIA_TYPE_VIDEO)->Packets, 50);
}

TEST(TranscodeSetup, AForcedRawInputTakesItsPictureFromTheOptions) {
  std::string dir = TempDir();
  std::string raw = dir + "/pictures.yuv";
  TRunResult made = Convert(fixtures::Path("av.mkv"), {}, raw,
                            {{"f", "rawvideo"}, {"vcodec", "rawvideo"}, {"pix_fmt", "yuv420p"}, {"an", ""}});
  ASSERT_FALSE(made.Failed) << made.ErrorMessage;
  // In yuv420p a pixel takes one and a half bytes: 320 x 240 x 3 / 2 is 115200 bytes a picture,
  // and 50 of them make 5760000. An exact match shows that there is no header or padding.
  ASSERT_EQ(fs::file_size(raw), 50u * 320 * 240 * 3 / 2);

  // A raw file says nothing about its contents, so size, pixel format and rate must all come from
  // the input options. A wrong size would cut the same bytes into a different number of pictures.
  TRunResult back = Convert(raw, {{"f", "rawvideo"}, {"s", "320x240"}, {"pix_fmt", "yuv420p"}, {"r", "25"}},
                            dir + "/back.avi", {{"vcodec", "mpeg4"}});
  ASSERT_FALSE(back.Failed) << back.ErrorMessage;
  FileSummary out = Inspect(dir + "/back.avi");
  ASSERT_TRUE(out.First(AVMEDIA_TYPE_VIDEO));
  EXPECT_EQ(out.First(AVMEDIA_TYPE_VIDEO)->Width, 320);
  EXPECT_EQ(out.First(AVMEDIA_TYPE_VIDEO)->Packets, 50);
  // 50 pictures at 25 a second end at 2.0 s, so this checks that the rate given for the input
  // reached the output.
  EXPECT_NEAR(out.First(AVMEDIA_TYPE_VIDEO)->End, 2.0, 0.05);
}
