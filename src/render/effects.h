// The colour effects of a frame: brightness, contrast and saturation (the colour step) and
// exposure, by lookup tables built once per set of parameters. Knows nothing of watermarks or
// of step order.
#pragma once

#include <QImage>
#include <optional>

#include "render/effects_rows.h"

// Frames are QImage::Format_BGR888 (blue, green, red bytes; rows padded to 4 bytes) and are
// changed in place. Parameters outside their ranges are clamped into them:
// brightness 0..512, contrast -100..100, saturation 0..512, exposure -255..512.

// Brightness scales the levels (256 keeps them), contrast pivots around level 170,
// saturation sets each channel's distance from the pixel's grey level (256 keeps it).
void ColorStep(QImage &frame, int brightness, int contrast, int saturation);

// Exponential lightening (positive) or darkening (negative); levels 0 and 255 never move.
void ExposureStep(QImage &frame, float exposure);

// The colour step followed by the exposure step in a single pass over the pixels; either
// may be switched off. The result is the same as running the two steps one after the other.
void EffectsStep(QImage &frame, bool color, int brightness, int contrast, int saturation,
                 bool exposure, float exposureValue);

// The colour and exposure steps made ready once (their tables built) and then run over any
// number of rows: for a frame drawn a band at a time, or frame after frame. The parameters are
// clamped as above.
class TColourEffects {
public:
  // Throws TRenderError for a kernel this processor cannot run, unless neither step is on.
  TColourEffects(TRowKernel kernel, bool color, int brightness, int contrast, int saturation,
                 bool exposure, float exposureValue);
  TColourEffects(bool color, int brightness, int contrast, int saturation, bool exposure,
                 float exposureValue);
  // Whether running them changes anything at all.
  bool Active() const { return rows_.has_value(); }
  // Both steps as one table on every byte of a pixel, when they are that (no saturation at
  // work); null otherwise, and when they are not active.
  const uint8_t *Table() const { return rows_ ? rows_->Table() : nullptr; }
  void Run(QImage &frame) const;

private:
  std::optional<TRowEffects> rows_;
};

// The same with a chosen row kernel, one of UsableRowKernels(); every kernel gives the same
// bytes. The forms above use FastestRowKernel().
void EffectsStep(TRowKernel kernel, QImage &frame, bool color, int brightness, int contrast,
                 int saturation, bool exposure, float exposureValue);
