#include "media/picture_pool.h"

namespace {

// Wide enough for every vector kernel of the libraries and ours.
constexpr size_t kAlign = 64;
// Readers may load a vector's worth past a plane's last row.
constexpr size_t kTailPadding = 2 * kAlign;

size_t AlignUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

} // namespace

bool TPicturePool::Layout(AVPixelFormat format, int width, int height) {
  pool_.reset();
  format_ = AV_PIX_FMT_NONE;
  // The rows are those of a picture widened until its first row fills whole vectors, each then
  // rounded up again: kernels that work on whole vectors of pixels may write past the width.
  for (int widen = 1; widen <= int(kAlign); widen *= 2) {
    if (ff.av_image_fill_linesizes(linesize_, format, (width + widen - 1) / widen * widen) < 0) return false;
    if (size_t(linesize_[0]) % kAlign == 0) break;
  }
  ptrdiff_t linesizes[4];
  for (int i = 0; i < 4; ++i) {
    linesize_[i] = int(AlignUp(size_t(linesize_[i])));
    linesizes[i] = linesize_[i];
  }
  if (ff.av_image_fill_plane_sizes(planeSize_, format, height, linesizes) < 0) return false;
  size_t total = 0;
  for (int i = 0; i < 4; ++i) {
    offset_[i] = total;
    total += AlignUp(planeSize_[i]);
  }
  pool_.reset(ff.av_buffer_pool_init(total + kTailPadding, nullptr));
  if (!pool_) return false;
  format_ = format;
  width_ = width;
  height_ = height;
  return true;
}

bool TPicturePool::Get(AVFrame *frame, AVPixelFormat format, int width, int height) {
  if (!frame || frame->buf[0] || width <= 0 || height <= 0) return false;
  if ((format != format_ || width != width_ || height != height_) && !Layout(format, width, height)) return false;
  frame->buf[0] = ff.av_buffer_pool_get(pool_.get());
  if (!frame->buf[0]) return false;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  for (int i = 0; i < 4; ++i) {
    frame->data[i] = planeSize_[i] ? frame->buf[0]->data + offset_[i] : nullptr;
    frame->linesize[i] = planeSize_[i] ? linesize_[i] : 0;
  }
  frame->extended_data = frame->data;
  return true;
}
