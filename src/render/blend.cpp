// Blends a watermark picture into a frame, cutting it at the frame's edges.
// Knows nothing of files, caching or the order of a frame's steps.
#include "render/blend.h"

#include <algorithm>
#include <cstdint>

#include "render/render_error.h"

void ImageBlend(QImage &frame, const QImage &overlayIn, int x, int y, int alpha, int style) {
  if (!RenderableFrame(frame)) return;
  // The picture may be shared with other threads' frames: read it in place, copy only to convert.
  const bool alphaChannel = overlayIn.hasAlphaChannel();
  const QImage::Format want = alphaChannel ? QImage::Format_RGBA8888 : QImage::Format_BGR888;
  QImage converted;
  if (overlayIn.format() != want) converted = overlayIn.convertToFormat(want);
  const QImage &overlay = converted.isNull() ? overlayIn : converted;

  // In 64 bits: a position near the integer limits must not wrap round into the frame.
  const int64_t fw = frame.width(), fh = frame.height();
  const int64_t ow = overlay.width(), oh = overlay.height();
  const int64_t px = x, py = y;
  // The part of the overlay inside the frame: rows [r0, rows), columns [c0, cols).
  const int64_t rows = std::min(oh, fh - py);
  const int64_t cols = std::min(ow, fw - px);
  // A position left of or above the frame would write outside it; only the visible part is drawn.
  const int64_t r0 = std::max<int64_t>(0, -py), c0 = std::max<int64_t>(0, -px);
  if (rows <= r0 || cols <= c0) return;

  const int a = std::clamp(alpha, 0, 255);
  const qsizetype fstride = frame.bytesPerLine(), ostride = overlay.bytesPerLine();
  uint8_t *fbase = frame.bits();
  const uint8_t *obase = overlay.constBits();
  if (alphaChannel) {
    // Overlay bytes are red, green, blue, alpha; frame bytes blue, green, red.
    for (int64_t r = r0; r < rows; ++r) {
      uint8_t *f = fbase + qsizetype(py + r) * fstride + qsizetype(px + c0) * 3;
      const uint8_t *o = obase + qsizetype(r) * ostride + qsizetype(c0) * 4;
      for (int64_t c = c0; c < cols; ++c, f += 3, o += 4) {
        const int p = o[3];
        for (int i = 0; i < 3; ++i) {
          const int fv = f[i], ov = o[2 - i];
          if (style == 1) {
            const int pa = (a * p + 127) / 255;
            f[i] = static_cast<uint8_t>(((256 - pa) * fv + pa * ov) >> 8);
          } else {
            const int m = fv * ov / 255;
            f[i] = static_cast<uint8_t>((fv * (255 - p) + m * p + 127) / 255);
          }
        }
      }
    }
    return;
  }
  const int64_t n = (cols - c0) * 3;
  for (int64_t r = r0; r < rows; ++r) {
    uint8_t *f = fbase + qsizetype(py + r) * fstride + qsizetype(px + c0) * 3;
    const uint8_t *o = obase + qsizetype(r) * ostride + qsizetype(c0) * 3;
    if (style == 1) {
      for (int64_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(((256 - a) * f[i] + a * o[i]) >> 8);
    } else {
      for (int64_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>(f[i] * o[i] / 255);
    }
  }
}
