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

int clampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Both forms reduce to this: everything placed in frame pixels.
void render(QImage &frame, const TRenderJob &job) {
  if (!RenderableFrame(frame)) return;
  TRenderPlan(job, frame.width(), frame.height()).Render(frame);
}

// A stored percentage may be anything: the position is held within the integer range.
int percentOf(int size, int pct) {
  return int(std::clamp<qint64>(qint64(size) * pct / 100, INT_MIN, INT_MAX));
}

} // namespace

TRenderPlan::TRenderPlan(const TRenderJob &job, int width, int height)
    : job_(job), effects_(colourActive(job.Brightness, job.Contrast, job.Saturation), job.Brightness,
                          job.Contrast, job.Saturation, job.Exposure != NeutralExposure,
                          static_cast<float>(job.Exposure)) {
  if (!job.MarkImageFile.empty()) overlay_ = LoadWatermarkImage(job.MarkImageFile);

  // Positions chosen on a picture of another size (the dialog's preview) keep their place
  // and their size relative to the picture; an unknown size leaves them plain pixels.
  // The preview's pictures are the decoded ones cut to even sizes: a picture one pixel
  // larger is the same picture, and its logo is not resampled for that pixel.
  const bool known = job.MarkRefWidth > 0 && job.MarkRefHeight > 0;
  const bool same = std::abs(job.MarkRefWidth - width) <= 1 && std::abs(job.MarkRefHeight - height) <= 1;
  if (known && !same) {
    job_.MarkTextX = rescale(job.MarkTextX, width, job.MarkRefWidth);
    job_.MarkTextY = rescale(job.MarkTextY, height, job.MarkRefHeight);
    job_.MarkImageX = rescale(job.MarkImageX, width, job.MarkRefWidth);
    job_.MarkImageY = rescale(job.MarkImageY, height, job.MarkRefHeight);
    scale_ = double(height) / job.MarkRefHeight;
    if (overlay_) {
      const QSize to(std::max(1, int(std::lround(overlay_->width() * scale_))),
                     std::max(1, int(std::lround(overlay_->height() * scale_))));
      overlay_ = std::make_shared<const QImage>(overlay_->scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
  }
  // In the layout the blend reads, once rather than on every frame.
  if (overlay_) {
    const QImage::Format want = overlay_->hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_BGR888;
    if (overlay_->format() != want) overlay_ = std::make_shared<const QImage>(overlay_->convertToFormat(want));
  }

  int64_t top = INT64_MAX, bottom = INT64_MIN;
  const auto mark = [&](int64_t first, int64_t last) {
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, height);
    if (first >= last) return;
    top = std::min(top, first);
    bottom = std::max(bottom, last);
  };
  if (!job_.MarkText.empty()) {
    const auto [first, last] = TextRows(job_.MarkFont, job_.MarkTextY, scale_);
    mark(first, last);
  }
  if (overlay_) mark(job_.MarkImageY, int64_t(job_.MarkImageY) + overlay_->height());
  if (top < bottom) {
    markTop_ = int(top);
    markBottom_ = int(bottom);
  }
}

void TRenderPlan::Render(QImage &rows, int top) const {
  if (!RenderableFrame(rows)) return;
  const bool marked = markTop_ < markBottom_ && top < markBottom_ && markTop_ < int64_t(top) + rows.height();
  for (Step step : orders[job_.ProcessText][job_.ProcessImage]) {
    switch (step) {
    case Step::Effects:
      effects_.Run(rows);
      break;
    case Step::Text:
      if (marked)
        TextStep(rows, job_.MarkText, job_.MarkFont, job_.MarkTextX, clampToInt(int64_t(job_.MarkTextY) - top),
                 scale_);
      break;
    case Step::Image:
      if (marked && overlay_)
        ImageBlend(rows, *overlay_, job_.MarkImageX, clampToInt(int64_t(job_.MarkImageY) - top),
                   job_.MarkImageAlpha, job_.MarkImageStyle);
      break;
    }
  }
}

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
