#include "media/picture_pool.h"

#include "media/mapped_pages.h"

namespace {

// Wide enough for every vector kernel of the libraries and ours.
constexpr size_t kAlign = 64;
// Readers may load a vector's worth past a plane's last row: each plane has this much of its
// own after it, so such a read never sees the next plane.
constexpr size_t kTailPadding = 2 * kAlign;

size_t AlignUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

void Unmap(void *, uint8_t *data) { UnmapPages(data); }

// The pool grows while the first pictures of a run are made, on the thread that makes them.
AVBufferRef *MappedBuffer(size_t size) {
  uint8_t *data = MapPages(size);
  if (!data) return nullptr;
  AVBufferRef *buf = ff.av_buffer_create(data, size, Unmap, nullptr, 0);
  if (!buf) UnmapPages(data);
  return buf;
}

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
    if (planeSize_[i]) total += AlignUp(planeSize_[i]) + kTailPadding;
  }
  pool_.reset(ff.av_buffer_pool_init(total, MappedBuffer));
  if (!pool_) return false;
  format_ = format;
  width_ = width;
  height_ = height;
  return true;
}

bool TPicturePool::Fill(AVFrame *frame) {
  frame->buf[0] = ff.av_buffer_pool_get(pool_.get());
  if (!frame->buf[0]) return false;
  for (int i = 0; i < 4; ++i) {
    frame->data[i] = planeSize_[i] ? frame->buf[0]->data + offset_[i] : nullptr;
    frame->linesize[i] = planeSize_[i] ? linesize_[i] : 0;
  }
  frame->extended_data = frame->data;
  return true;
}

bool TPicturePool::Get(AVFrame *frame, AVPixelFormat format, int width, int height) {
  if (!frame || frame->buf[0] || width <= 0 || height <= 0) return false;
  if ((format != format_ || width != width_ || height != height_) && !Layout(format, width, height)) return false;
  if (!Fill(frame)) return false;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  return true;
}

bool TPicturePool::GetForDecoder(AVCodecContext *decoder, AVFrame *frame) {
  if (!decoder || !frame || frame->buf[0] || frame->width <= 0 || frame->height <= 0) return false;
  const auto format = AVPixelFormat(frame->format);
  const AVPixFmtDescriptor *desc = ff.av_pix_fmt_desc_get(format);
  // Palettes, bit streams and pictures in a device's memory are the library's to lay out.
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
    return false;
  int width = frame->width, height = frame->height;
  int rowAlign[AV_NUM_DATA_POINTERS] = {};
  ff.avcodec_align_dimensions2(decoder, &width, &height, rowAlign);
  if ((format != format_ || width != width_ || height != height_) && !Layout(format, width, height)) return false;
  for (int i = 0; i < 4; ++i)
    if (planeSize_[i] && rowAlign[i] > 0 && linesize_[i] % rowAlign[i]) return false;
  return Fill(frame);
}

int TPicturePool::DecoderBuffers(AVCodecContext *decoder, AVFrame *frame, int flags) {
  auto *pool = static_cast<TPicturePool *>(decoder->opaque);
  if (pool && decoder->codec_type == AVMEDIA_TYPE_VIDEO && decoder->codec &&
      (decoder->codec->capabilities & AV_CODEC_CAP_DR1) && !decoder->hw_frames_ctx && pool->GetForDecoder(decoder, frame))
    return 0;
  return ff.avcodec_default_get_buffer2(decoder, frame, flags);
}
