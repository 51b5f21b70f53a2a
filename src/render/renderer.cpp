// Runs a frame's steps in the order the process flags choose, for both forms of the renderer.
// The steps themselves live in effects, text_mark and blend; file reading in watermark_image.
#include "render/renderer.h"

#include <algorithm>
#include <array>
#include <climits>

namespace {

enum class Step { Effects, Text, Image };
using Order = std::array<Step, 3>;

// Effects run after a watermark exactly when that watermark's process flag is on, so that
// they change it too. Indexed [processText][processImage].
constexpr Order orders[2][2] = {
    {{Step::Effects, Step::Text, Step::Image}, {Step::Image, Step::Effects, Step::Text}},
    {{Step::Text, Step::Effects, Step::Image}, {Step::Text, Step::Image, Step::Effects}},
};

bool colourActive(int b, int c, int s) {
  return b != NeutralBrightness || c != NeutralContrast || s != NeutralSaturation;
}

// Both forms reduce to this: everything placed in frame pixels.
void render(QImage &frame, const TRenderJob &s) {
  if (!RenderableFrame(frame)) return;
  // Read the picture before touching the frame: a missing file fails the frame as a whole.
  std::shared_ptr<const QImage> overlay;
  if (!s.MarkImageFile.empty()) overlay = LoadWatermarkImage(s.MarkImageFile);

  const bool colour = colourActive(s.Brightness, s.Contrast, s.Saturation);
  const bool exposure = s.Exposure != NeutralExposure;
  for (Step step : orders[s.ProcessText][s.ProcessImage]) {
    switch (step) {
    case Step::Effects:
      EffectsStep(frame, colour, s.Brightness, s.Contrast, s.Saturation, exposure,
                  static_cast<float>(s.Exposure));
      break;
    case Step::Text:
      TextStep(frame, s.MarkText, s.MarkFont, s.MarkTextX, s.MarkTextY);
      break;
    case Step::Image:
      if (overlay) ImageBlend(frame, *overlay, s.MarkImageX, s.MarkImageY, s.MarkImageAlpha,
                              s.MarkImageStyle);
      break;
    }
  }
}

// A stored percentage may be anything: the position is held within the integer range.
int percentOf(int size, int pct) {
  return int(std::clamp<qint64>(qint64(size) * pct / 100, INT_MIN, INT_MAX));
}

} // namespace

bool RenderActive(const TRenderJob &job) {
  return colourActive(job.Brightness, job.Contrast, job.Saturation) ||
         job.Exposure != NeutralExposure || !job.MarkText.empty() || !job.MarkImageFile.empty();
}

void RenderFrame(QImage &frame, const TRenderJob &job) { render(frame, job); }

void RenderFrame(QImage &frame, TWaterMarkParams &p) {
  TRenderJob s;
  s.MarkText = p.Text;
  s.MarkFont = p.Font;
  s.MarkTextX = percentOf(frame.width(), p.TextHorzPct);
  s.MarkTextY = percentOf(frame.height(), p.TextVertPct);
  s.MarkImageFile = p.ImageFile;
  s.MarkImageX = percentOf(frame.width(), p.ImageHorzPct);
  s.MarkImageY = percentOf(frame.height(), p.ImageVertPct);
  s.MarkImageAlpha = p.ImageAlpha;
  s.MarkImageStyle = p.ImageStyle == 1 ? 1 : 2;
  s.Brightness = p.Brightness;
  s.Contrast = p.Contrast;
  s.Saturation = p.Saturation;
  s.Exposure = p.Exposure;
  s.ProcessText = p.ProcessText;
  s.ProcessImage = p.ProcessImage;
  render(frame, s);
  p.LastTextX = s.MarkTextX;
  p.LastTextY = s.MarkTextY;
  p.LastImageX = s.MarkImageX;
  p.LastImageY = s.MarkImageY;
}
