// Builds the colour and exposure lookup tables and runs them over a frame's rows in one pass,
// through the row kernels. Knows nothing of watermarks or of the order of a frame's steps.
#include "render/effects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "render/effects_rows.h"
#include "render/render_error.h"

namespace {

using ByteTable = std::array<uint8_t, 256>;

uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Nearest integer, halves to the even neighbour, whatever the FPU's rounding mode is.
int64_t roundEven(double v) {
  const double lower = std::floor(v);
  const double diff = v - lower;
  auto r = static_cast<int64_t>(lower);
  if (diff > 0.5 || (diff == 0.5 && (r & 1))) ++r;
  return r;
}

ByteTable contrastTable(int contrast) {
  // At 100 the factor 1 / cos(pi/2) would be infinite.
  if (contrast == 100) contrast = 99;
  // The two branches use slightly different constants for pi/200. Do not unify them: some
  // levels would move by one, and users' settings would no longer give the pictures they gave.
  const double k = contrast > 0 ? 1.0 / std::cos(contrast * 0.015707963267948966)
                                : std::cos(contrast * 0.015708) * 1.0;
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t[i] = clampByte(roundEven((i - 170) * k + 170));
  return t;
}

ByteTable levelTable(int brightness, const ByteTable &contrast) {
  ByteTable t{};
  for (int j = 0; j < 256; ++j) {
    const int d = (brightness * (j - 1) + 256) / 256; // truncates toward zero
    t[j] = contrast[clampByte(d)];
  }
  return t;
}

ByteTable exposureTable(float exposure) {
  const double x = exposure;
  ByteTable t{};
  for (int i = 0; i < 256; ++i) {
    const double f = std::exp((i / -128.0) * (x / 128.0));
    const int64_t v = roundEven((1.0 - f) * 256.0);
    const int64_t inv = i ^ 255;
    int64_t e;
    if (x >= 0)
      e = i + ((v * inv) >> 8);
    else
      e = i - static_cast<int32_t>((-v * inv) >> 8); // the darkening is a 32-bit amount
    t[i] = clampByte(e);
  }
  return t;
}

ByteTable identityTable() {
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

// One table folds the levels and the exposure (when asked) into a single lookup per byte;
// the row kernel runs the saturation arithmetic before it. Without the colour step only the
// exposure table runs.
TRowEffects rowEffects(TRowKernel kernel, bool colour, int brightness, int contrast, int saturation,
                       const ByteTable &after) {
  ByteTable lut = after;
  if (colour) {
    const ByteTable levels = levelTable(brightness, contrastTable(contrast));
    for (int i = 0; i < 256; ++i) lut[i] = after[levels[i]];
  }
  return TRowEffects(kernel, colour ? saturation : TRowEffects::NoSaturation, lut.data());
}

} // namespace

TColourEffects::TColourEffects(TRowKernel kernel, bool color, int brightness, int contrast,
                               int saturation, bool exposure, float exposureValue) {
  if (!color && !exposure) return;
  const auto &usable = UsableRowKernels();
  if (std::find(usable.begin(), usable.end(), kernel) == usable.end())
    throw TRenderError(std::string("This processor cannot run the ") + RowKernelName(kernel) +
                       " colour kernel");
  const ByteTable after =
      exposure ? exposureTable(std::clamp(exposureValue, -255.0f, 512.0f)) : identityTable();
  rows_.emplace(rowEffects(kernel, color, std::clamp(brightness, 0, 512), std::clamp(contrast, -100, 100),
                           std::clamp(saturation, 0, 512), after));
}

TColourEffects::TColourEffects(bool color, int brightness, int contrast, int saturation, bool exposure,
                               float exposureValue)
    : TColourEffects(FastestRowKernel(), color, brightness, contrast, saturation, exposure, exposureValue) {}

void TColourEffects::Run(QImage &frame) const {
  if (!rows_ || !RenderableFrame(frame)) return;
  const int w = frame.width(), h = frame.height();
  const qsizetype stride = frame.bytesPerLine();
  uint8_t *base = frame.bits();
  for (int y = 0; y < h; ++y) rows_->Run(base + y * stride, w);
}

void EffectsStep(TRowKernel kernel, QImage &frame, bool color, int brightness, int contrast,
                 int saturation, bool exposure, float exposureValue) {
  if (!RenderableFrame(frame)) return;
  TColourEffects(kernel, color, brightness, contrast, saturation, exposure, exposureValue).Run(frame);
}

void EffectsStep(QImage &frame, bool color, int brightness, int contrast, int saturation,
                 bool exposure, float exposureValue) {
  EffectsStep(FastestRowKernel(), frame, color, brightness, contrast, saturation, exposure,
              exposureValue);
}

void ColorStep(QImage &frame, int brightness, int contrast, int saturation) {
  EffectsStep(frame, true, brightness, contrast, saturation, false, 0);
}

void ExposureStep(QImage &frame, float exposure) {
  EffectsStep(frame, false, 0, 0, 0, true, exposure);
}
