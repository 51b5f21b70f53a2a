// Times the hook's two colour conversions, a decoded YUV 4:2:0 picture into a 24-bit bitmap and
// the bitmap back, at 720p and 1080p: as FrameBitmapConverter does them, each way with every
// other usable kernel, and each way with the scaler the converter replaced. A measuring tool
// only.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <memory>
#include <vector>

#include "media/yuv420_bgr.h"
#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/framebitmap.h"
#include "media/loader.h"

namespace {

struct Times {
  double wallMs = 1e30, cpuMs = 1e30;
};

double processCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TFramePtr makeFrame(AVPixelFormat fmt, int w, int h) {
  TFramePtr f(ff.av_frame_alloc());
  f->format = fmt;
  f->width = w;
  f->height = h;
  if (ff.av_frame_get_buffer(f.get(), 0) < 0) {
    std::fprintf(stderr, "bench_framebitmap: cannot allocate a %dx%d picture\n", w, h);
    std::exit(1);
  }
  return f;
}

// A picture with detail in every plane, so that no conversion meets a flat shortcut.
TFramePtr sourcePicture(int w, int h) {
  TFramePtr f = makeFrame(AV_PIX_FMT_YUV420P, w, h);
  std::mt19937 rng(5);
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        f->data[p][y * f->linesize[p] + x] = uint8_t((x * (p + 1) + y * 3) / 4 + rng() % 24);
  }
  return f;
}

// A same-size bicubic scaler between two formats.
TSwsPtr scaler(int w, int h, AVPixelFormat from, AVPixelFormat to) {
  TSwsPtr c(ff.sws_getContext(w, h, from, w, h, to, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!c) {
    std::fprintf(stderr, "bench_framebitmap: cannot set up the scaler\n");
    std::exit(1);
  }
  return c;
}

void scaleFrame(SwsContext *c, AVFrame *dst, const AVFrame *src) {
  if (ff.sws_scale_frame(c, dst, src) < 0) {
    std::fprintf(stderr, "bench_framebitmap: the scaler failed\n");
    std::exit(1);
  }
}

} // namespace

int main(int argc, char **argv) {
  // --quick: shorter rounds, for a smoke run.
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const double roundSeconds = quick ? 0.05 : 0.3;
  if (!FFLoader().LoadLibs(ConverterLibs)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastError().c_str());
    return 1;
  }
  std::printf("The hook's conversions, YUV 4:2:0 <-> 24-bit BGR bitmap, same size\n");
  std::printf("(best of 5 rounds, the rows taking turns; wall and process CPU time per call)\n\n");
  std::printf("%-44s %10s %10s\n", "conversion", "wall ms", "CPU ms");

  for (const auto &[w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    const TFramePtr picture = sourcePicture(w, h);
    TFramePtr back = makeFrame(AV_PIX_FMT_YUV420P, w, h);
    FrameBitmapConverter conv;
    if (!FrameToBitmap(conv, picture.get()) || !BitmapToFrame(conv, conv.Bitmap(), back.get())) {
      std::fprintf(stderr, "bench_framebitmap: the converter failed at %dx%d\n", w, h);
      return 1;
    }

    // The scaler as the converter set it up before (same size, bicubic, one thread).
    const TSwsPtr toScaler = scaler(w, h, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24);
    const TSwsPtr backScaler = scaler(w, h, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P);
    TFramePtr bitmap2 = makeFrame(AV_PIX_FMT_BGR24, w, h);
    TFramePtr back2 = makeFrame(AV_PIX_FMT_YUV420P, w, h);
    const QImage &bmp = conv.Bitmap();
    // The scaler's way back reads the very same bitmap bytes.
    for (int y = 0; y < h; ++y)
      std::memcpy(bitmap2->data[0] + y * bitmap2->linesize[0], bmp.constScanLine(y), size_t(3) * w);

    struct Row {
      std::string what;
      std::function<void()> work;
      Times best;
    };
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string fastest = YuvKernelName(FastestYuvKernel());
    std::vector<Row> rows = {
        {size + " pair, converter (as the hook runs)",
         [&] {
           FrameToBitmap(conv, picture.get());
           BitmapToFrame(conv, conv.Bitmap(), back.get());
         },
         {}},
        {size + " to bitmap, converter (" + fastest + ")", [&] { FrameToBitmap(conv, picture.get()); }, {}},
        {size + " back, converter (" + fastest + ")", [&] { BitmapToFrame(conv, conv.Bitmap(), back.get()); }, {}},
    };
    const TYuv420Planes source{{picture->data[0], picture->data[1], picture->data[2]},
                               {picture->linesize[0], picture->linesize[1], picture->linesize[2]},
                               false};
    const TYuv420Planes target{{back2->data[0], back2->data[1], back2->data[2]},
                               {back2->linesize[0], back2->linesize[1], back2->linesize[2]},
                               false};
    uint8_t *bitmapBytes = bitmap2->data[0];
    const int bitmapStride = bitmap2->linesize[0];
    // The effects' rows without the bitmap: out, through a table and back in one pass.
    auto table = std::make_shared<std::array<uint8_t, 256>>();
    for (int i = 0; i < 256; ++i) (*table)[i] = uint8_t(255 - i);
    for (TYuvKernel kernel : {FastestYuvKernel()})
      rows.push_back({size + " through a table, " + YuvKernelName(kernel) + " kernel",
                      [=] { Yuv420ThroughTable(kernel, source, w, h, table->data(), target); }, {}});
    for (TYuvKernel kernel : UsableYuvKernels()) {
      if (kernel == FastestYuvKernel()) continue;
      const std::string name = YuvKernelName(kernel);
      // Into a bitmap of its own, so that the way back keeps reading the converter's bytes.
      auto scratch = std::make_shared<std::vector<uint8_t>>(size_t(bitmapStride) * h);
      rows.push_back({size + " to bitmap, " + name + " kernel",
                      [=] { Yuv420ToBgr(kernel, source, w, h, scratch->data(), bitmapStride); }, {}});
      rows.push_back({size + " back, " + name + " kernel",
                      [=] { BgrToYuv420(kernel, bitmapBytes, bitmapStride, w, h, target); }, {}});
    }
    rows.push_back({size + " to bitmap, the scaler (before)",
                    [&] { scaleFrame(toScaler.get(), bitmap2.get(), picture.get()); }, {}});
    // After the way there above has written bitmap2: the same bytes again, so nothing changes.
    rows.push_back({size + " back, the scaler (before)",
                    [&] { scaleFrame(backScaler.get(), back2.get(), bitmap2.get()); }, {}});
    for (int round = 0; round < 5; ++round)
      for (Row &r : rows) {
        int n = 0;
        const double wall0 = wallSeconds(), cpu0 = processCpuSeconds();
        do {
          r.work();
          ++n;
        } while (wallSeconds() - wall0 < roundSeconds);
        r.best.wallMs = std::min(r.best.wallMs, (wallSeconds() - wall0) * 1000 / n);
        r.best.cpuMs = std::min(r.best.cpuMs, (processCpuSeconds() - cpu0) * 1000 / n);
      }
    for (const Row &r : rows)
      std::printf("%-44s %10.2f %10.2f\n", r.what.c_str(), r.best.wallMs, r.best.cpuMs);
  }
  return 0;
}
