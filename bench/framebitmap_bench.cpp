// Times the hook's two colour conversions, a decoded YUV 4:2:0 picture into a 24-bit bitmap and
// the bitmap back, at 720p and 1080p: as FrameBitmapConverter does them, the way there with the
// scaler's slice threads (compared with the converter's bytes), and the way back with each
// usable kernel and with the scaler it replaced. A measuring tool only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/bgr_yuv420.h"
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

// The scaler as the converter sets it up (same size, bicubic), with `threads` slice threads.
TSwsPtr threadedScaler(int w, int h, AVPixelFormat from, AVPixelFormat to, int threads) {
  TSwsPtr c(ff.sws_alloc_context());
  const std::pair<const char *, int64_t> options[] = {
      {"srcw", w},         {"srch", h},         {"src_format", from}, {"dstw", w},
      {"dsth", h},         {"dst_format", to},  {"sws_flags", SWS_BICUBIC}, {"threads", threads}};
  for (const auto &[name, value] : options)
    if (!c || ff.av_opt_set_int(c.get(), name, value, 0) < 0) {
      std::fprintf(stderr, "bench_framebitmap: the scaler refuses %s\n", name);
      std::exit(1);
    }
  if (ff.sws_init_context(c.get(), nullptr, nullptr) < 0) {
    std::fprintf(stderr, "bench_framebitmap: cannot set up a threaded scaler\n");
    std::exit(1);
  }
  return c;
}

void scaleFrame(SwsContext *c, AVFrame *dst, const AVFrame *src) {
  if (ff.sws_scale_frame(c, dst, src) < 0) {
    std::fprintf(stderr, "bench_framebitmap: threaded conversion failed\n");
    std::exit(1);
  }
}

// Bytes that differ between the first rowBytes of each row of two pictures' plane.
long differingBytes(const uint8_t *a, int strideA, const uint8_t *b, int strideB, int rowBytes,
                    int rows) {
  long n = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < rowBytes; ++x) n += a[y * strideA + x] != b[y * strideB + x];
  return n;
}

std::string sameText(long differing) {
  return differing == 0 ? "yes" : "NO, " + std::to_string(differing) + " bytes differ";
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
  const int threads = int(std::max(2u, std::thread::hardware_concurrency()));
  std::printf("The hook's conversions, YUV 4:2:0 <-> 24-bit BGR bitmap, same size, bicubic\n");
  std::printf("(best of 5 rounds, the rows taking turns; wall and process CPU time per call;\n"
              " slice threads: %d)\n\n", threads);
  std::printf("%-44s %10s %10s  %s\n", "conversion", "wall ms", "CPU ms",
              "same bytes as converter");

  for (const auto &[w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    const TFramePtr picture = sourcePicture(w, h);
    TFramePtr back = makeFrame(AV_PIX_FMT_YUV420P, w, h);
    FrameBitmapConverter conv;
    if (!FrameToBitmap(conv, picture.get()) || !BitmapToFrame(conv, conv.Bitmap(), back.get())) {
      std::fprintf(stderr, "bench_framebitmap: the converter failed at %dx%d\n", w, h);
      return 1;
    }

    const TSwsPtr toThreaded =
        threadedScaler(w, h, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, threads);
    const TSwsPtr backScaler = threadedScaler(w, h, AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, 1);
    TFramePtr bitmap2 = makeFrame(AV_PIX_FMT_BGR24, w, h);
    TFramePtr back2 = makeFrame(AV_PIX_FMT_YUV420P, w, h);
    scaleFrame(toThreaded.get(), bitmap2.get(), picture.get());
    const QImage &bmp = conv.Bitmap();
    const long toDiff = differingBytes(bitmap2->data[0], bitmap2->linesize[0], bmp.constBits(),
                                       int(bmp.bytesPerLine()), 3 * w, h);
    // The scaler's way back reads the very same bitmap bytes.
    for (int y = 0; y < h; ++y)
      std::memcpy(bitmap2->data[0] + y * bitmap2->linesize[0], bmp.constScanLine(y), size_t(3) * w);

    struct Row {
      std::string what;
      std::function<void()> work;
      std::string same;
      Times best;
    };
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    auto pair = [&] {
      FrameToBitmap(conv, picture.get());
      BitmapToFrame(conv, conv.Bitmap(), back.get());
    };
    auto toBitmap = [&] { FrameToBitmap(conv, picture.get()); };
    auto toBitmapThreaded = [&] { scaleFrame(toThreaded.get(), bitmap2.get(), picture.get()); };
    auto backToPicture = [&] { BitmapToFrame(conv, conv.Bitmap(), back.get()); };
    auto backByScaler = [&] { scaleFrame(backScaler.get(), back2.get(), bitmap2.get()); };
    std::vector<Row> rows = {
        {size + " pair, converter (as the hook runs)", pair, "", {}},
        {size + " to bitmap, converter", toBitmap, "", {}},
        {size + " to bitmap, slice threads", toBitmapThreaded, sameText(toDiff), {}},
        {size + " back, converter (" + YuvKernelName(FastestYuvKernel()) + ")", backToPicture, "", {}},
    };
    for (TYuvKernel kernel : UsableYuvKernels()) {
      if (kernel == FastestYuvKernel()) continue;
      const TYuv420Planes planes{{back2->data[0], back2->data[1], back2->data[2]},
                                 {back2->linesize[0], back2->linesize[1], back2->linesize[2]},
                                 false};
      auto run = [&bmp, planes, kernel, w, h] {
        BgrToYuv420(kernel, bmp.constBits(), int(bmp.bytesPerLine()), w, h, planes);
      };
      rows.push_back({size + " back, " + YuvKernelName(kernel) + " kernel", run, "", {}});
    }
    rows.push_back({size + " back, the scaler (before)", backByScaler, "", {}});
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
      std::printf("%-44s %10.2f %10.2f  %s\n", r.what.c_str(), r.best.wallMs, r.best.cpuMs,
                  r.same.c_str());
  }
  return 0;
}
