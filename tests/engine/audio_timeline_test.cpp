// Sound that stays with its picture and survives damaged or changing sources: a hole in
// the sound stays a hole without a sync method, a source whose channels change midway
// converts through a new resampler, and samples far beyond full scale reach no encoder.
#include "paths_support.h"

#include "fixtures/fixtures.h"
#include "media/ffowners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

using namespace ts;

namespace {

// The time of the first sound packet more than `gap` seconds after the one before, less
// the time of the first picture: where the sound comes back, on the picture's clock.
// -1 when the sound has no such gap.
double SoundAfterGap(const std::string &path, double gap) {
  AVFormatContext *raw = nullptr;
  if (ff.avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << path << " does not open";
    return -1;
  }
  std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> owner(&raw, [](AVFormatContext **c) {
    ff.avformat_close_input(c);
  });
  ff.avformat_find_stream_info(raw, nullptr);
  const int v = ff.av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int a = ff.av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (v < 0 || a < 0) {
    ADD_FAILURE() << path << " lacks a picture or sound";
    return -1;
  }
  TPacketPtr pkt(ff.av_packet_alloc());
  double firstPicture = 1e9, soundAt = -1, back = -1;
  while (ff.av_read_frame(raw, pkt.get()) >= 0) {
    const AVStream *st = raw->streams[pkt->stream_index];
    if (pkt->pts != AV_NOPTS_VALUE) {
      const double at = pkt->pts * av_q2d(st->time_base);
      if (pkt->stream_index == v) firstPicture = std::min(firstPicture, at);
      if (pkt->stream_index == a) {
        // Step from packet to packet: MP4 keeps a hole as a long last packet before it.
        if (back < 0 && soundAt >= 0 && at - soundAt > gap) back = at;
        soundAt = at;
      }
    }
    ff.av_packet_unref(pkt.get());
  }
  return back < 0 ? -1 : back - firstPicture;
}

// Two files joined byte for byte: what a player makes of one after the other.
std::string Joined(const std::string &first, const std::string &second, const std::string &to) {
  std::ofstream out(to, std::ios::binary);
  out << std::ifstream(first, std::ios::binary).rdbuf() << std::ifstream(second, std::ios::binary).rdbuf();
  return to;
}

} // namespace

// Without a sync method every block goes where its time says: the sound after a 2-second
// hole comes back at the same picture as in the source.
TEST(AudioTimeline, AHoleInTheSoundStaysAHole) {
  fixtures::MediaRecipe recipe;
  recipe.container = "matroska";
  recipe.vcodec = "mpeg4";
  recipe.acodec = "aac";
  recipe.width = 160;
  recipe.height = 120;
  recipe.seconds = 4;
  recipe.holeAt = 1;
  recipe.holeFor = 2;
  const std::string src = fixtures::Make("hole.mkv", recipe);
  TCustomFFmpeg engine;
  Prepare(engine);
  const double inSource = SoundAfterGap(src, 1.0);
  // The hole starts at the first sound frame from 1 s on, and the encoder's priming moves
  // it a little more.
  ASSERT_NEAR(inSource, 3.0, 0.06) << "the fixture's hole";

  struct Case {
    const char *name, *vcodec, *acodec;
  };
  const Case cases[] = {{"hole.mkv", "mpeg4", "aac"}, {"hole.mp4", "mpeg4", "aac"}, {"hole.mpg", "mpeg1video", "mp2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempDir() + "/" + c.name;
    TRunResult r = Convert(src, {}, out, {{"vcodec", c.vcodec}, {"acodec", c.acodec}, {"ar", "48000"}});
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    EXPECT_NEAR(SoundAfterGap(out, 1.0), inSource, 0.04);
  }
}

// A source whose channel count or sample rate changes midway (a stereo file followed by a
// mono one, or by one at half the rate) converts whole: the resampler made for the first
// part is replaced at the change. A raw ADTS stream has no times of its own: the reader
// times it at the first part's rate, and yet none of the second part may be lost.
TEST(AudioTimeline, ChannelsOrRateChangingMidwayConverts) {
  // ADTS keeps each part's encoder delay and last-frame padding: every part decodes to
  // whole 1024-sample frames, one frame more than its second of sound needs.
  auto adts = [](int firstRate, int secondRate) {
    auto part = [](int rate) { return double((rate + 1024 + 1023) / 1024 * 1024) / rate; };
    return part(firstRate) + part(secondRate);
  };
  struct Case {
    const char *container, *codec, *ext;
    int secondChannels, secondRate;
    double seconds; // of the whole joined sound
  };
  const Case cases[] = {{"mp3", "libmp3lame", "mp3", 1, 44100, 2.0},
                        {"adts", "aac", "aac", 1, 44100, adts(44100, 44100)},
                        {"mp3", "libmp3lame", "mp3", 2, 22050, 2.0},
                        {"adts", "aac", "aac", 2, 22050, adts(44100, 22050)}};
  TCustomFFmpeg engine;
  Prepare(engine);
  const std::string dir = TempDir();
  for (const auto &c : cases) {
    const std::string second = std::to_string(c.secondChannels) + "ch" + std::to_string(c.secondRate);
    SCOPED_TRACE(std::string(c.codec) + ", then " + second);
    fixtures::MediaRecipe part;
    part.container = c.container;
    part.acodec = c.codec;
    part.seconds = 1;
    part.channels = 2;
    const std::string first = fixtures::Make(std::string("stereo.") + c.ext, part);
    part.channels = c.secondChannels;
    part.sampleRate = c.secondRate;
    part.toneHz = 880;
    const std::string then = fixtures::Make("then" + second + "." + c.ext, part);
    const std::string src = Joined(first, then, dir + "/joined." + c.ext);
    for (const char *rate : {"44100", "22050"}) {
      SCOPED_TRACE(rate);
      const std::string out = dir + "/joined.wav";
      TRunResult r = Convert(src, {}, out, {{"acodec", "pcm_s16le"}, {"ac", "2"}, {"ar", rate}});
      ASSERT_FALSE(r.Failed) << r.ErrorMessage;
      paths::Sound s = paths::DecodeSound(out);
      EXPECT_EQ(s.Channels, 2);
      EXPECT_NEAR(double(s.Frames()) / s.SampleRate, c.seconds, 0.1);
      // Both parts are there; a mono one is heard on both channels (at the mixer's
      // centre level, -3 dB, or in full where the decoder hands it out as stereo).
      const int64_t half = s.Frames() / 2;
      EXPECT_NEAR(paths::Peak(s, s.SampleRate / 10, half - s.SampleRate / 10), fixtures::kToneAmplitude, 0.1);
      const float after = paths::Peak(s, half + s.SampleRate / 10, s.Frames() - s.SampleRate / 10);
      const double least = c.secondChannels == 1 ? fixtures::kToneAmplitude * M_SQRT1_2 : fixtures::kToneAmplitude;
      EXPECT_GT(after, least - 0.1);
      EXPECT_LT(after, fixtures::kToneAmplitude + 0.1);
    }
  }
}

// Decoded samples 100000 times full scale (what a damaged stream can decode to) are
// clipped before any encoder sees them: every encoder converts them, and what comes out
// stays near full scale.
TEST(AudioTimeline, SamplesFarBeyondFullScaleAreClipped) {
  fixtures::MediaRecipe recipe;
  recipe.container = "wav";
  recipe.acodec = "pcm_f32le";
  recipe.seconds = 1;
  recipe.toneAmplitude = 1e5;
  const std::string src = fixtures::Make("huge.wav", recipe);
  struct Case {
    const char *out, *acodec;
  };
  const Case cases[] = {{"huge.ac3", "ac3"},  {"huge.m4a", "aac"},        {"huge.mp3", "libmp3lame"},
                        {"huge.ogg", "libvorbis"}, {"huge.wma", "wmav2"}, {"huge.mp2", "mp2"},
                        {"huge.wav", "pcm_f32le"}};
  const std::string dir = TempDir();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.acodec);
    const std::string out = dir + "/" + c.out;
    TRunResult r = Convert(src, {}, out, {{"acodec", c.acodec}, {"ar", "44100"}});
    ASSERT_FALSE(r.Failed) << r.ErrorMessage;
    paths::Sound s = paths::DecodeSound(out);
    ASSERT_GT(s.Frames(), 0);
    // Lossy codecs overshoot the edges of the clipped wave, but nowhere near the source.
    EXPECT_LT(paths::Peak(s, 0, s.Frames()), 2.0f);
    EXPECT_GT(paths::Peak(s, 0, s.Frames()), 0.5f);
  }
}

// Reading from a start position lands on sound before it (the seek goes back to a key
// picture): that sound stays out, however many blocks it fills.
TEST(AudioTimeline, SoundBeforeTheStartPositionStaysOut) {
  const std::string out = TempDir() + "/started.mkv";
  TRunResult r = Convert(fixtures::Path("av.mkv"), {{"ss", "0.5"}}, out, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}});
  ASSERT_FALSE(r.Failed) << r.ErrorMessage;
  FileSummary f = Inspect(out);
  const StreamSummary *a = f.First(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(a);
  EXPECT_GT(a->FirstPts, -0.03);
  EXPECT_NEAR(a->End, 1.5, 0.06);
}
