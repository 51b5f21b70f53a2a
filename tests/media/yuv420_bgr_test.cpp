// YUV 4:2:0 to BGR and back: each way against BT.601 over its whole range, chroma as the mean
// of its pixels on the way back, every kernel giving the portable kernel's bytes at every size,
// and the round trip through the bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "media/yuv420_bgr.h"
#include "media/ffapi.h"
#include "media/ffowners.h"
#include "media/framebitmap.h"
#include "media/loader.h"
#include "media/yuv420_bgr.h"

namespace {

struct TPlanes {
  int Width, Height;
  std::vector<uint8_t> Y, U, V;
  TPlanes(int w, int h)
      : Width(w), Height(h), Y(size_t(w) * h, 0xEE), U(size_t((w + 1) / 2) * ((h + 1) / 2), 0xEE),
        V(U.size(), 0xEE) {}
  TYuv420Planes Out(bool full) {
    return {{Y.data(), U.data(), V.data()}, {Width, (Width + 1) / 2, (Width + 1) / 2}, full};
  }
};

// BT.601 in real numbers: luma and the two chroma differences of one colour.
void exact601(bool full, double r, double g, double b, double &y, double &u, double &v) {
  const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
  const double scaleY = full ? 1 : 219.0 / 255, scaleC = full ? 1 : 224.0 / 255;
  y = (full ? 0 : 16) + luma * scaleY;
  u = 128 + (b - luma) / 1.772 * scaleC;
  v = 128 + (r - luma) / 1.402 * scaleC;
}

TEST(BgrToYuv420, FollowsBT601OverTheColourCube) {
  // Each colour fills a 2 x 2 block, so its chroma sample is its own.
  const int step = 5, levels = 255 / step + 1, colours = levels * levels * levels;
  const int blocksWide = 256, w = 2 * blocksWide, h = 2 * ((colours + blocksWide - 1) / blocksWide);
  std::vector<uint8_t> bgr(size_t(w) * 3 * h, 0);
  for (int i = 0; i < colours; ++i) {
    const int r = (i % levels) * step, g = (i / levels % levels) * step, b = (i / levels / levels) * step;
    const int bx = 2 * (i % blocksWide), by = 2 * (i / blocksWide);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        uint8_t *px = &bgr[size_t(by + dy) * w * 3 + size_t(bx + dx) * 3];
        px[0] = uint8_t(b), px[1] = uint8_t(g), px[2] = uint8_t(r);
      }
  }
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full range" : "limited range");
    TPlanes p(w, h);
    BgrToYuv420(FastestYuvKernel(), bgr.data(), w * 3, w, h, p.Out(full));
    int worst = 0;
    for (int i = 0; i < colours; ++i) {
      const int r = (i % levels) * step, g = (i / levels % levels) * step, b = (i / levels / levels) * step;
      double y, u, v;
      exact601(full, r, g, b, y, u, v);
      const int bx = 2 * (i % blocksWide), by = 2 * (i / blocksWide);
      const int gotY = p.Y[size_t(by) * w + bx], gotU = p.U[size_t(by / 2) * p.Width / 2 + bx / 2],
                gotV = p.V[size_t(by / 2) * p.Width / 2 + bx / 2];
      const int err = int(std::max({std::fabs(gotY - y), std::fabs(gotU - std::min(u, 255.0)),
                                    std::fabs(gotV - std::min(v, 255.0))}) +
                          0.5);
      if (err > worst) {
        worst = err;
        EXPECT_LE(err, 1) << "r " << r << " g " << g << " b " << b << ": got " << gotY << "," << gotU << ","
                          << gotV << " want " << y << "," << u << "," << v;
      }
    }
  }
}

// RGB of one YUV colour in real numbers, clamped as a bitmap holds it.
void exactInverse601(bool full, int y, int u, int v, double rgb[3]) {
  const double luma = full ? y : (y - 16) * 255.0 / 219, scaleC = full ? 1 : 255.0 / 224;
  const double du = (u - 128) * scaleC, dv = (v - 128) * scaleC;
  const double r = luma + 1.402 * dv, b = luma + 1.772 * du;
  const double g = (luma - 0.299 * r - 0.114 * b) / 0.587;
  rgb[0] = std::clamp(r, 0.0, 255.0);
  rgb[1] = std::clamp(g, 0.0, 255.0);
  rgb[2] = std::clamp(b, 0.0, 255.0);
}

TEST(Yuv420ToBgr, FollowsBT601OverEveryLevel) {
  // Every luma level against a grid of chroma pairs, both ends included; each 2 x 2 block
  // one colour, so every pixel should show it.
  std::vector<int> chroma;
  for (int c = 0; c < 256; c += 15) chroma.push_back(c);
  chroma.push_back(255);
  const int pairs = int(chroma.size() * chroma.size()), w = 2 * 256, h = 2 * pairs;
  std::vector<uint8_t> Y(size_t(w) * h), U(size_t(w / 2) * (h / 2)), V(U.size());
  for (int row = 0; row < pairs; ++row)
    for (int level = 0; level < 256; ++level) {
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) Y[size_t(2 * row + dy) * w + 2 * level + dx] = uint8_t(level);
      U[size_t(row) * (w / 2) + level] = uint8_t(chroma[row % chroma.size()]);
      V[size_t(row) * (w / 2) + level] = uint8_t(chroma[row / chroma.size()]);
    }
  for (TYuvKernel kernel : UsableYuvKernels())
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::string(YuvKernelName(kernel)) + (full ? ", full range" : ", limited range"));
      const TYuv420Planes in{{Y.data(), U.data(), V.data()}, {w, w / 2, w / 2}, full};
      std::vector<uint8_t> bgr(size_t(w) * 3 * h);
      Yuv420ToBgr(kernel, in, w, h, bgr.data(), w * 3);
      int worst = 0;
      for (int row = 0; row < h && worst <= 1; ++row)
        for (int x = 0; x < w; ++x) {
          const int u = U[size_t(row / 2) * (w / 2) + x / 2], v = V[size_t(row / 2) * (w / 2) + x / 2];
          double want[3];
          exactInverse601(full, Y[size_t(row) * w + x], u, v, want);
          const uint8_t *px = &bgr[size_t(row) * w * 3 + size_t(x) * 3];
          const double got[3] = {double(px[2]), double(px[1]), double(px[0])};
          for (int c = 0; c < 3; ++c) {
            const int err = int(std::fabs(got[c] - want[c]) + 0.5);
            if (err > worst) {
              worst = err;
              EXPECT_LE(err, 1) << "Y " << int(Y[size_t(row) * w + x]) << " U " << u << " V " << v << " channel "
                                << "RGB"[c] << ": got " << got[c] << " want " << want[c];
            }
          }
        }
    }
}

TEST(BgrToYuv420, ChromaIsTheMeanOfItsPixels) {
  // One red pixel among three black ones gives the same chroma wherever it sits, and a
  // quarter of the red's; a converter sampling one pixel in four gets this wrong.
  TPlanes black(2, 2);
  const std::vector<uint8_t> none(12, 0);
  BgrToYuv420(ykPortable, none.data(), 6, 2, 2, black.Out(false));
  for (TYuvKernel kernel : UsableYuvKernels())
    for (int at = 0; at < 4; ++at) {
      // Wide enough for every vector kernel: the block is repeated across 64 pixels.
      const int w = 64;
      std::vector<uint8_t> bgr(size_t(w) * 3 * 2, 0);
      for (int x = 0; x < w; x += 2) bgr[size_t(at / 2) * w * 3 + size_t(x + at % 2) * 3 + 2] = 255;
      TPlanes p(w, 2);
      BgrToYuv420(kernel, bgr.data(), w * 3, w, 2, p.Out(false));
      SCOPED_TRACE(std::string(YuvKernelName(kernel)) + ", red pixel " + std::to_string(at));
      double y, u, v;
      exact601(false, 255 / 4.0, 0, 0, y, u, v);
      EXPECT_NEAR(p.U[0], u, 1);
      EXPECT_NEAR(p.V[0], v, 1);
      EXPECT_EQ(p.U[15], p.U[0]);
      EXPECT_NE(p.V[0], black.V[0]);
    }
}

TEST(Yuv420Bgr, EveryKernelGivesThePortableBytesAtEverySizeBothWays) {
  std::mt19937 random(7);
  const int widths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 1280, 1283};
  for (TYuvKernel kernel : UsableYuvKernels()) {
    if (kernel == ykPortable) continue;
    for (int w : widths)
      for (int h = 1; h <= 5; ++h)
        for (bool full : {false, true}) {
          // Rows padded as a bitmap's are, the padding holding bytes that must not count.
          const int stride = (w * 3 + 3) & ~3;
          std::vector<uint8_t> bgr(size_t(stride) * h);
          for (uint8_t &byte : bgr) byte = uint8_t(random());
          TPlanes want(w, h), got(w, h);
          BgrToYuv420(ykPortable, bgr.data(), stride, w, h, want.Out(full));
          BgrToYuv420(kernel, bgr.data(), stride, w, h, got.Out(full));
          SCOPED_TRACE(std::string(YuvKernelName(kernel)) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       (full ? " full" : " limited"));
          EXPECT_EQ(got.Y, want.Y);
          EXPECT_EQ(got.U, want.U);
          EXPECT_EQ(got.V, want.V);
          // And the way there from random planes; the bitmap's padding is left alone.
          for (auto *plane : {&want.Y, &want.U, &want.V})
            for (uint8_t &byte : *plane) byte = uint8_t(random());
          std::vector<uint8_t> wantBgr(bgr.size(), 0x5A), gotBgr(bgr.size(), 0x5A);
          Yuv420ToBgr(ykPortable, want.Out(full), w, h, wantBgr.data(), stride);
          Yuv420ToBgr(kernel, want.Out(full), w, h, gotBgr.data(), stride);
          EXPECT_EQ(gotBgr, wantBgr);
        }
  }
}

// Through a table without the bitmap, every kernel gives what the bitmap's way gives: the
// conversion out, the table on every byte and the conversion back.
TEST(Yuv420Bgr, ThroughATableEveryKernelGivesTheBitmapWaysBytes) {
  std::mt19937 random(11);
  uint8_t table[256];
  for (uint8_t &entry : table) entry = uint8_t(random());
  const int widths[] = {1, 2, 3, 63, 64, 65, 127, 128, 130, 1283};
  for (TYuvKernel kernel : UsableYuvKernels())
    for (int w : widths)
      for (int h = 1; h <= 4; ++h)
        for (bool full : {false, true}) {
          SCOPED_TRACE(std::string(YuvKernelName(kernel)) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       (full ? " full" : " limited"));
          TPlanes in(w, h), want(w, h), got(w, h);
          for (auto *plane : {&in.Y, &in.U, &in.V})
            for (uint8_t &byte : *plane) byte = uint8_t(random());
          const int stride = (w * 3 + 3) & ~3;
          std::vector<uint8_t> bgr(size_t(stride) * h);
          Yuv420ToBgr(ykPortable, in.Out(full), w, h, bgr.data(), stride);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x) bgr[size_t(y) * stride + x] = table[bgr[size_t(y) * stride + x]];
          BgrToYuv420(ykPortable, bgr.data(), stride, w, h, want.Out(full));
          Yuv420ThroughTable(kernel, in.Out(full), w, h, table, got.Out(full));
          EXPECT_EQ(got.Y, want.Y);
          EXPECT_EQ(got.U, want.U);
          EXPECT_EQ(got.V, want.V);
        }
}

// A smooth picture into the bitmap and back comes back as it was, give or take the 8-bit
// rounding of each way, in both ranges.
TEST(Yuv420Bgr, TheRoundTripThroughTheBitmapKeepsThePicture) {
  ASSERT_TRUE(FFLoader().LoadLibs(ConverterLibs)) << FFLoader().LastError();
  for (AVPixelFormat fmt : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
    SCOPED_TRACE(fmt == AV_PIX_FMT_YUV420P ? "yuv420p" : "yuvj420p");
    const int w = 64, h = 48;
    TFramePtr f(ff.av_frame_alloc());
    f->format = fmt;
    f->width = w;
    f->height = h;
    ASSERT_EQ(ff.av_frame_get_buffer(f.get(), 0), 0);
    // Gentle ramps inside the range both formats share, away from clipping.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(60 + x + y);
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        f->data[1][y * f->linesize[1] + x] = uint8_t(110 + x);
        f->data[2][y * f->linesize[2] + x] = uint8_t(140 - y);
      }
    TFramePtr before(ff.av_frame_clone(f.get()));
    ASSERT_EQ(ff.av_frame_make_writable(f.get()), 0);
    FrameBitmapConverter conv;
    ASSERT_TRUE(FrameToBitmap(conv, f.get()));
    ASSERT_TRUE(BitmapToFrame(conv, conv.Bitmap(), f.get()));
    int worst[3] = {0, 0, 0};
    for (int plane = 0; plane < 3; ++plane) {
      const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
          worst[plane] = std::max(worst[plane], std::abs(f->data[plane][y * f->linesize[plane] + x] -
                                                         before->data[plane][y * before->linesize[plane] + x]));
    }
    EXPECT_LE(worst[0], 2);
    EXPECT_LE(worst[1], 2);
    EXPECT_LE(worst[2], 2);
  }
}

} // namespace
