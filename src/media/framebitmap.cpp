// A decoded picture as a 24-bit BGR bitmap (QImage Format_BGR888, rows padded to 4 bytes)
// and the bitmap back into the picture. Not a renderer: it never draws on the bitmap.
#include "media/framebitmap.h"

#include <cstring>

#include "media/mapped_pages.h"
#include "media/yuv420_bgr.h"
#include "media/ffapi.h"

namespace {

bool sizeUsable(int width, int height) { return width > 0 && height > 0 && width <= 32768 && height <= 32768; }

} // namespace

FrameBitmapConverter::~FrameBitmapConverter() { ResetConverter(*this); }

void ResetConverter(FrameBitmapConverter &conv) {
  conv.bitmap_ = QImage();
  if (conv.toBitmap_) ff.sws_freeContext(conv.toBitmap_);
  if (conv.fromBitmap_) ff.sws_freeContext(conv.fromBitmap_);
  conv.toBitmap_ = conv.fromBitmap_ = nullptr;
  conv.destFormat_ = AV_PIX_FMT_BGR24;
}

bool FrameToBitmap(FrameBitmapConverter &conv, const uint8_t *const data[4], const int linesize[4],
                   AVPixelFormat fmt, int width, int height) {
  if (!data || !linesize || !data[0] || !sizeUsable(width, height) || fmt == AV_PIX_FMT_NONE)
    return false;
  if (conv.bitmap_.isNull() || conv.bitmap_.width() != width || conv.bitmap_.height() != height) {
    // Rows padded to 4 bytes, as QImage pads its own; the memory is a picture's, whole
    // pages in place, and goes back when the last image sharing it lets go.
    const qsizetype rowBytes = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
    uint8_t *pixels = MapPages(size_t(rowBytes) * size_t(height));
    if (!pixels) return false;
    conv.bitmap_ = QImage(pixels, width, height, rowBytes, QImage::Format_BGR888,
                          [](void *data) { UnmapPages(static_cast<uint8_t *>(data)); }, pixels);
    if (conv.bitmap_.isNull()) {
      UnmapPages(pixels); // refused before the image took it
      return false;
    }
  }
  const int rowBytes = int(conv.bitmap_.bytesPerLine());

  // The common picture format gets a converter of its own where the processor runs its vector
  // kernel: cheaper than the scaler's on every picture of a hook or a preview. The portable
  // kernel is slower than the scaler this way, so without the vector one the scaler serves.
  if ((fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) && FastestYuvKernel() != ykPortable) {
    if (!data[1] || !data[2]) return false;
    const TYuv420Planes planes{{const_cast<uint8_t *>(data[0]), const_cast<uint8_t *>(data[1]),
                                const_cast<uint8_t *>(data[2])},
                               {linesize[0], linesize[1], linesize[2]},
                               fmt == AV_PIX_FMT_YUVJ420P};
    Yuv420ToBgr(FastestYuvKernel(), planes, width, height, conv.bitmap_.bits(), rowBytes);
    return true;
  }
  const int stride = linesize[0];
  const bool convert = fmt != conv.destFormat_ || (width & 1) || (height & 1) || stride != rowBytes;
  if (convert) {
    // Straight into the bitmap, whose rows are laid out as the scaler writes them; the
    // bitmap is only made again when the size changes.
    conv.toBitmap_ = ff.sws_getCachedContext(conv.toBitmap_, width, height, fmt, width, height,
                                             conv.destFormat_, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!conv.toBitmap_) return false;
    uint8_t *dst[4] = {conv.bitmap_.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {rowBytes, 0, 0, 0};
    return ff.sws_scale(conv.toBitmap_, data, linesize, 0, height, dst, dstStride) == height;
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(conv.bitmap_.scanLine(y), data[0] + ptrdiff_t(y) * stride, size_t(rowBytes));
  return true;
}

bool FrameToBitmap(FrameBitmapConverter &conv, const AVFrame *frame) {
  if (!frame) return false;
  return FrameToBitmap(conv, frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format),
                       frame->width, frame->height);
}

bool BitmapToFrame(FrameBitmapConverter &conv, const QImage &bitmap, AVFrame *frame) {
  if (!frame || !frame->data[0] || bitmap.isNull() || bitmap.format() != QImage::Format_BGR888 ||
      bitmap.width() != frame->width || bitmap.height() != frame->height)
    return false;
  const auto fmt = static_cast<AVPixelFormat>(frame->format);
  // The scaler's same-size way back takes the chroma of one pixel in four, and costs
  // several times more on a hook's every picture.
  if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
    const TYuv420Planes planes{{frame->data[0], frame->data[1], frame->data[2]},
                               {frame->linesize[0], frame->linesize[1], frame->linesize[2]},
                               fmt == AV_PIX_FMT_YUVJ420P};
    BgrToYuv420(FastestYuvKernel(), bitmap.constBits(), int(bitmap.bytesPerLine()), frame->width, frame->height,
                planes);
    return true;
  }
  conv.fromBitmap_ = ff.sws_getCachedContext(conv.fromBitmap_, frame->width, frame->height,
                                             AV_PIX_FMT_BGR24, frame->width, frame->height, fmt,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!conv.fromBitmap_) return false;
  const uint8_t *src[4] = {bitmap.constBits(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {int(bitmap.bytesPerLine()), 0, 0, 0};
  return ff.sws_scale(conv.fromBitmap_, src, srcStride, 0, frame->height, frame->data,
                      frame->linesize) == frame->height;
}
