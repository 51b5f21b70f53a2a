// Every row kernel of the colour and exposure steps against the plain per-pixel formulas, over
// random pixels, every parameter edge and every row length the vector kernel splits
// differently. Exact bytes: a kernel that rounds or clamps one level differently fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "frames.h"
#include "render/effects.h"

namespace {

int clampByte(long long v) { return int(std::clamp<long long>(v, 0, 255)); }

// The colour step as written down, one pixel at a time. Halves round to even (nearbyint in
// the default rounding mode).
std::vector<int> plainColourTable(int brightness, int contrast) {
  brightness = std::clamp(brightness, 0, 512);
  contrast = std::clamp(contrast, -100, 100);
  if (contrast == 100) contrast = 99;
  const double k = contrast > 0 ? 1.0 / std::cos(contrast * 0.015707963267948966)
                                : std::cos(contrast * 0.015708) * 1.0;
  std::vector<int> ct(256), levels(256);
  for (int i = 0; i < 256; ++i) ct[i] = clampByte(std::llrint((i - 170) * k + 170));
  for (int j = 0; j < 256; ++j) levels[j] = ct[clampByte((brightness * (j - 1) + 256) / 256)];
  return levels;
}

std::vector<int> plainExposureTable(float exposure) {
  const double x = std::clamp(exposure, -255.0f, 512.0f);
  std::vector<int> e(256);
  for (int i = 0; i < 256; ++i) {
    const long long v = std::llrint((1 - std::exp((i / -128.0) * (x / 128.0))) * 256);
    const long long inv = i ^ 255;
    e[i] = clampByte(x >= 0 ? i + ((v * inv) >> 8) : i - int32_t((-v * inv) >> 8));
  }
  return e;
}

struct Settings {
  bool colour;
  int brightness, contrast, saturation;
  bool exposure;
  float exposureValue;
};

std::string describe(const Settings &s) {
  std::ostringstream o;
  if (s.colour) o << "B " << s.brightness << " C " << s.contrast << " S " << s.saturation << " ";
  if (s.exposure) o << "exposure " << s.exposureValue;
  return o.str();
}

QImage plainEffects(QImage f, const Settings &s) {
  std::vector<int> levels(256), after(256);
  for (int i = 0; i < 256; ++i) levels[i] = after[i] = i;
  if (s.colour) levels = plainColourTable(s.brightness, s.contrast);
  if (s.exposure) after = plainExposureTable(s.exposureValue);
  const int sat = std::clamp(s.saturation, 0, 512);
  auto st = [sat](int i) { return int16_t(((i + 1) * sat) >> 8); };
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) {
      uchar *p = f.scanLine(y) + 3 * x;
      if (s.colour) {
        const int q = (p[0] + p[1] + p[2]) / 3;
        const int grey = q - st(q);
        for (int c = 0; c < 3; ++c) p[c] = uchar(levels[clampByte(grey + st(p[c]))]);
      }
      for (int c = 0; c < 3; ++c) p[c] = uchar(after[p[c]]);
    }
  return f;
}

// Random bytes with the extreme pixels (sums 0 and 765, one channel apart from the others)
// planted at the start, the middle and the end of the rows.
QImage noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  QImage f(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) f.scanLine(y)[x] = uint8_t(rng());
  const Bgr extremes[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 255}, {1, 254, 128}};
  for (int i = 0; i < 5; ++i) {
    const int y = i % h;
    for (int x : {i % w, (w / 2 + i) % w, w - 1 - i % w}) SetPixel(f, x, y, extremes[i]);
  }
  return f;
}

// Runs `s` through every usable kernel (and through the public steps, which pick the fastest)
// and compares each with the plain formulas; reports the first differing byte.
void expectEveryKernelPlain(const QImage &source, const Settings &s) {
  const QImage want = plainEffects(source, s);
  auto firstDifference = [&](const QImage &got) -> std::string {
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x)
        if (PixelAt(got, x, y) != PixelAt(want, x, y)) {
          const Bgr in = PixelAt(source, x, y), g = PixelAt(got, x, y), w = PixelAt(want, x, y);
          std::ostringstream o;
          o << "pixel (" << x << "," << y << ") " << in[0] << " " << in[1] << " " << in[2]
            << " gave " << g[0] << " " << g[1] << " " << g[2] << ", want " << w[0] << " " << w[1]
            << " " << w[2];
          return o.str();
        }
    return "";
  };
  for (TRowKernel k : UsableRowKernels()) {
    QImage got = source.copy();
    EffectsStep(k, got, s.colour, s.brightness, s.contrast, s.saturation, s.exposure,
                s.exposureValue);
    ASSERT_EQ(firstDifference(got), "") << RowKernelName(k) << " kernel, " << describe(s)
                                        << ", width " << source.width();
  }
  QImage got = source.copy();
  if (s.colour) ColorStep(got, s.brightness, s.contrast, s.saturation);
  if (s.exposure) ExposureStep(got, s.exposureValue);
  ASSERT_EQ(firstDifference(got), "") << "public steps, " << describe(s);
}

// Each range's ends, the values beside them, the neutral values and what lies outside. The
// saturations 255 to 257 change nothing, so the kernels skip their arithmetic: 254 and 258
// are the nearest that do change pixels.
const int brightnessEdges[] = {-1, 0, 1, 2, 127, 128, 254, 255, 256, 257, 511, 512, 513};
const int contrastEdges[] = {-101, -100, -99, -50, -1, 0, 1, 50, 98, 99, 100, 101};
const int saturationEdges[] = {-1, 0, 1, 2, 127, 254, 255, 256, 257, 258, 511, 512, 513};
const float exposureEdges[] = {-300, -255, -254.5f, -254, -100, -1, -0.5f, 0,
                               0.5f, 1,  100,  255,    511,  512,  600};

TEST(EffectsKernels, ColourStepMatchesThePlainFormulasAtEveryParameterEdge) {
  // 67 pixels: two full rounds of the vector kernel and a partial third.
  const QImage source = noise(67, 4, 11);
  for (int b : brightnessEdges)
    for (int c : contrastEdges)
      for (int s : saturationEdges) {
        expectEveryKernelPlain(source, {true, b, c, s, false, 0});
        if (HasFatalFailure()) return;
      }
}

TEST(EffectsKernels, ExposureStepMatchesThePlainFormulasAtEveryEdge) {
  const QImage source = noise(67, 4, 12);
  for (float x : exposureEdges) {
    expectEveryKernelPlain(source, {false, 0, 0, 0, true, x});
    if (HasFatalFailure()) return;
  }
}

TEST(EffectsKernels, BothStepsInOnePassMatchThePlainFormulas) {
  const QImage source = noise(45, 3, 13);
  for (int b : {0, 255, 512})
    for (int c : {-100, 0, 99})
      for (int s : {0, 256, 512})
        for (float x : {-255.0f, -1.0f, 1.0f, 512.0f}) {
          expectEveryKernelPlain(source, {true, b, c, s, true, x});
          if (HasFatalFailure()) return;
        }
}

TEST(EffectsKernels, EveryRowLengthComesOutRightAndKeepsItsPadding) {
  // Lengths around every place the vector kernel splits a row (21 and 22 pixels fill its first
  // 64 bytes, 32 pixels a round), and a full-HD row.
  std::vector<int> widths;
  for (int w = 1; w <= 100; ++w) widths.push_back(w);
  widths.push_back(1920);
  for (int w : widths) {
    QImage source = noise(w, 3, unsigned(w));
    const int pad = int(source.bytesPerLine()) - 3 * w;
    for (int y = 0; y < 3; ++y) std::fill_n(source.scanLine(y) + 3 * w, pad, 0xAB);
    expectEveryKernelPlain(source, {true, 300, 20, 200, true, 100});
    expectEveryKernelPlain(source, {false, 0, 0, 0, true, -100});
    if (HasFatalFailure()) return;
    for (TRowKernel k : UsableRowKernels()) {
      QImage f = source.copy();
      EffectsStep(k, f, true, 300, 20, 200, true, 100);
      for (int y = 0; y < 3; ++y)
        for (int i = 0; i < pad; ++i)
          ASSERT_EQ(f.constScanLine(y)[3 * w + i], 0xAB) << RowKernelName(k) << " width " << w;
    }
  }
}

} // namespace
