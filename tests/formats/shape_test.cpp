// Every catalogue format with video shows a 16:9 and a 4:3 source in their own shapes:
// the picture inside the letter-box bars, measured in a decoded picture and taken with
// the stream's pixel shape, has the source's shape; disc formats say 4:3 or 16:9, and
// their multiplex knows the video buffer size. The sweep checks everything else.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/media_converter.h"
#include "fixtures/fixtures.h"
#include "formats/catalogue.h"
#include "formats/option_builder.h"
#include "formats/profile.h"
#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/loader.h"
#include "media/logger.h"
#include "convert_as_start.h"
#include "test_files.h"

namespace {


struct Source {
  const char *Name;
  int Width, Height; // square pixels
};
const Source kSources[] = {{"wide", 320, 180}, {"narrow", 240, 180}};

std::string MakeSource(const Source &src) {
  fixtures::MediaRecipe recipe;
  recipe.container = "mp4";
  recipe.vcodec = "mpeg4";
  recipe.acodec = "aac"; // some device formats want their sound
  recipe.width = src.Width;
  recipe.height = src.Height;
  recipe.seconds = 0.4;
  recipe.lifted = true;
  return fixtures::Make(std::string("shape-") + src.Name + ".mp4", recipe);
}

// What a decoded picture shows: the frame, its pixel shape and the part that is not bars.
struct Shown {
  int Width = 0, Height = 0;
  AVRational Sar{0, 1};
  int Left = 0, Right = 0, Top = 0, Bottom = 0; // the picture: [Left, Right) x [Top, Bottom)
  double FrameShape() const { return av_q2d(Sar) * Width / Height; }
  double PictureShape() const { return av_q2d(Sar) * (Right - Left) / (Bottom - Top); }
};

// The third picture of the first video stream (past any start-up of the encoder), with
// the lines and columns that are mostly brighter than bar black.
std::string Measure(const std::string &path, Shown &shown) {
  AVFormatContext *raw = nullptr;
  if (ff.avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return "does not open";
  std::unique_ptr<AVFormatContext *, void (*)(AVFormatContext **)> ctx(&raw, [](AVFormatContext **c) {
    ff.avformat_close_input(c);
  });
  if (ff.avformat_find_stream_info(raw, nullptr) < 0) return "no stream information";
  const int v = ff.av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0) return "no video stream";
  AVStream *st = raw->streams[v];
  const AVCodec *codec = ff.avcodec_find_decoder(st->codecpar->codec_id);
  TCodecContextPtr dec(ff.avcodec_alloc_context3(codec));
  if (!dec || ff.avcodec_parameters_to_context(dec.get(), st->codecpar) < 0 ||
      ff.avcodec_open2(dec.get(), codec, nullptr) < 0)
    return "no decoder";
  TPacketPtr pkt(ff.av_packet_alloc());
  TFramePtr frame(ff.av_frame_alloc());
  int pictures = 0;
  bool have = false;
  auto receive = [&] {
    while (!have && ff.avcodec_receive_frame(dec.get(), frame.get()) >= 0)
      if (++pictures == 3) have = true;
      else ff.av_frame_unref(frame.get());
  };
  while (!have && ff.av_read_frame(raw, pkt.get()) >= 0) {
    if (pkt->stream_index == v) ff.avcodec_send_packet(dec.get(), pkt.get());
    ff.av_packet_unref(pkt.get());
    receive();
  }
  if (!have) {
    ff.avcodec_send_packet(dec.get(), nullptr);
    receive();
  }
  if (!have) return "fewer than three pictures";

  shown.Width = frame->width;
  shown.Height = frame->height;
  shown.Sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : frame->sample_aspect_ratio;
  if (shown.Sar.num <= 0) shown.Sar = {1, 1};
  std::vector<uint8_t> grey(size_t(frame->width) * frame->height);
  TSwsPtr sws(ff.sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                frame->height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws) return "no grey conversion";
  uint8_t *planes[4] = {grey.data()};
  int pitches[4] = {frame->width};
  ff.sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, planes, pitches);
  // Bars are black; the lifted picture is nowhere darker than about kLift.
  const int threshold = fixtures::kLift / 2;
  auto bright = [&](int x, int y) { return grey[size_t(y) * frame->width + x] > threshold; };
  auto rowLit = [&](int y) {
    int n = 0;
    for (int x = 0; x < frame->width; ++x) n += bright(x, y);
    return n * 4 > frame->width; // a quarter: the picture may be as narrow as that
  };
  auto columnLit = [&](int x) {
    int n = 0;
    for (int y = 0; y < frame->height; ++y) n += bright(x, y);
    return n * 4 > frame->height;
  };
  while (shown.Top < frame->height && !rowLit(shown.Top)) ++shown.Top;
  shown.Bottom = frame->height;
  while (shown.Bottom > shown.Top && !rowLit(shown.Bottom - 1)) --shown.Bottom;
  while (shown.Left < frame->width && !columnLit(shown.Left)) ++shown.Left;
  shown.Right = frame->width;
  while (shown.Right > shown.Left && !columnLit(shown.Right - 1)) --shown.Right;
  if (shown.Bottom - shown.Top < 8 || shown.Right - shown.Left < 8) return "no picture between the bars";
  return {};
}

bool IsDisc(const TFormatProfile &profile) {
  const std::string f = profile.Format();
  for (const char *disc : {"ntsc-dvd", "pal-dvd", "ntsc-svcd", "pal-svcd", "ntsc-vcd", "pal-vcd"})
    if (f == disc) return true;
  return false;
}


constexpr int kParts = 4;

class ShapeSweep : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ShapeSweep, EveryVideoFormatShowsTheSourceInItsOwnShape) {
  int argc = 1;
  char name[] = "shape_tests";
  char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ASSERT_TRUE(FFLoader().LoadLibs(ConverterLibs)) << FFLoader().LastError();
  const Source &src = kSources[std::get<0>(GetParam())];
  const int part = std::get<1>(GetParam());
  const std::string source = MakeSource(src);
  const double sourceShape = double(src.Width) / src.Height;
  formats_test::ScratchDir dir;
  const std::string settings = dir.File("settings.ini"); // never written: no picks stored

  std::string log;
  std::mutex logMutex;
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetOnLog([&](const void *, uint32_t, TLogLevel, const std::string &msg) {
    std::lock_guard lock(logMutex);
    log += msg + "\n";
  });

  const auto all = CatalogueFormats();
  const size_t from = all.size() * part / kParts, to = all.size() * (part + 1) / kParts;
  int measured = 0;
  for (size_t k = from; k < to; ++k) {
    const TCatalogueFormat &format = all[k];
    const TFormatProfile profile(formats_test::kShippedProfile, format.Code);
    if (!profile.DefaultItem("VideoEncoder")) continue; // sound only
    const std::string which = "format " + std::to_string(format.Code) + " " + format.Name + ", " + src.Name +
                              " source: ";
    const std::string output = dir.File("out" + std::to_string(format.Code) + "." + profile.FileExt());
    {
      std::lock_guard lock(logMutex);
      log.clear();
    }
    std::string options;
    TOutputOptions used;
    const std::string error = formats_test::ConvertAsStart(format.Code, source, output, settings, used);
    options = "s=" + used.FrameSize + " aspect=" + used.FrameAspectRatio + " vf=" + used.VideoFilters;
    if (!error.empty()) {
      ADD_FAILURE() << which << error << "\noptions: " << options;
      continue;
    }
    Shown shown;
    const std::string bad = Measure(output, shown);
    if (!bad.empty()) {
      ADD_FAILURE() << which << bad;
      continue;
    }
    ++measured;
    std::ostringstream seen;
    seen << shown.Width << "x" << shown.Height << " pixels " << shown.Sar.num << ":" << shown.Sar.den
         << ", picture [" << shown.Left << "," << shown.Right << ")x[" << shown.Top << "," << shown.Bottom
         << "), frame shape " << shown.FrameShape() << ", options " << options;
    // Printed for the record: the table of what each format shows.
    std::printf("SHAPE %s | %s | %.4f | %.4f\n", format.Name.c_str(), src.Name, shown.FrameShape(),
                shown.PictureShape());
    EXPECT_NEAR(shown.PictureShape() / sourceShape, 1.0, 0.02) << which << seen.str();
    if (IsDisc(profile)) {
      // VCD has 4:3 only; DVD and SVCD have 16:9 for the wide source.
      const bool vcd = profile.Format().find("vcd") != std::string::npos &&
                       profile.Format().find("svcd") == std::string::npos;
      const double screen = !vcd && src.Width * 9 == src.Height * 16 ? 16.0 / 9 : 4.0 / 3;
      EXPECT_NEAR(shown.FrameShape() / screen, 1.0, 0.01) << which << seen.str();
      std::lock_guard lock(logMutex);
      EXPECT_EQ(log.find("VBV buffer size not set"), std::string::npos) << which << "the multiplex lacks the "
                                                                          "video buffer size";
    }
    std::filesystem::remove(output);
  }
  FFLogger().SetOnLog(nullptr);
  EXPECT_GT(measured, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, ShapeSweep,
                         ::testing::Combine(::testing::Range(0, 2), ::testing::Range(0, kParts)));

} // namespace
