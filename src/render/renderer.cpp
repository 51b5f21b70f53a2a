// Runs a frame's steps in the order the process flags choose, for both forms of the renderer.
// The steps themselves live in effects, text_mark and blend; file reading in watermark_image.
#include "render/renderer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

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

// Where a position chosen on a picture `ref` wide lands on one `size` wide.
int32_t rescale(int32_t pos, int size, int ref) {
  return static_cast<int32_t>(std::llround(double(pos) * size / ref));
}

// Both forms reduce to this: everything placed in frame pixels.
void render(QImage &frame, const TRenderJob &job) {
  if (!RenderableFrame(frame)) return;
  // Read the picture before touching the frame: a missing file fails the frame as a whole.
  std::shared_ptr<const QImage> overlay;
  if (!job.MarkImageFile.empty()) overlay = LoadWatermarkImage(job.MarkImageFile);

  // Positions chosen on a picture of another size (the dialog's preview) keep their place
  // and their size relative to the picture; an unknown size leaves them plain pixels.
  TRenderJob s = job;
  double scale = 1.0;
  // The preview's pictures are the decoded ones cut to even sizes: a picture one pixel
  // larger is the same picture, and its logo is not resampled for that pixel.
  const bool known = job.MarkRefWidth > 0 && job.MarkRefHeight > 0;
  const bool same = std::abs(job.MarkRefWidth - frame.width()) <= 1 &&
                    std::abs(job.MarkRefHeight - frame.height()) <= 1;
  if (known && !same) {
    s.MarkTextX = rescale(job.MarkTextX, frame.width(), job.MarkRefWidth);
    s.MarkTextY = rescale(job.MarkTextY, frame.height(), job.MarkRefHeight);
    s.MarkImageX = rescale(job.MarkImageX, frame.width(), job.MarkRefWidth);
    s.MarkImageY = rescale(job.MarkImageY, frame.height(), job.MarkRefHeight);
    scale = double(frame.height()) / job.MarkRefHeight;
    if (overlay) {
      const QSize to(std::max(1, int(std::lround(overlay->width() * scale))),
                     std::max(1, int(std::lround(overlay->height() * scale))));
      overlay = std::make_shared<const QImage>(
          overlay->scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
  }

  const bool colour = colourActive(s.Brightness, s.Contrast, s.Saturation);
  const bool exposure = s.Exposure != NeutralExposure;
  for (Step step : orders[s.ProcessText][s.ProcessImage]) {
    switch (step) {
    case Step::Effects:
      EffectsStep(frame, colour, s.Brightness, s.Contrast, s.Saturation, exposure,
                  static_cast<float>(s.Exposure));
      break;
    case Step::Text:
      TextStep(frame, s.MarkText, s.MarkFont, s.MarkTextX, s.MarkTextY, scale);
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
  p.FrameWidth = frame.width();
  p.FrameHeight = frame.height();
}
