// Pictures whose memory goes back to a pool when the last reference to them is dropped, on
// whichever thread that happens. A stage that makes a new picture for every one it passes on
// reuses memory already mapped: a fresh allocation of picture size is, as often as not, mapped
// anew by the allocator (its trimming decides) and then costs a page fault for every page
// written. A pool's memory is mapped with its pages in place (and zeroed), so even its
// growth costs one call rather than a fault for every page.
#pragma once

#include "media/ffowners.h"

class TPicturePool {
public:
  // Gives the empty `frame` writable buffers for a picture of this format and size, laid out
  // as av_frame_get_buffer lays them out (rows aligned for the vector kernels). A new format
  // or size starts a new pool; pictures of the old one stay valid until they are released.
  bool Get(AVFrame *frame, AVPixelFormat format, int width, int height);

  // Buffers for the picture a decoder asks for in `frame` (its format, width and height),
  // with the room and row alignment the decoder needs. False leaves the frame as it was.
  bool GetForDecoder(AVCodecContext *decoder, AVFrame *frame);

  // A decoder's get_buffer2 when its opaque is the pool: its pictures come from the pool,
  // and whatever the pool cannot lay out from the library's own buffers.
  static int DecoderBuffers(AVCodecContext *decoder, AVFrame *frame, int flags);

private:
  bool Layout(AVPixelFormat format, int width, int height);
  bool Fill(AVFrame *frame);

  TBufferPoolPtr pool_;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0, height_ = 0; // of the layout, which a decoder's picture may exceed
  int linesize_[4] = {};
  size_t offset_[4] = {}; // of each plane in the buffer; planes past the last have size 0
  size_t planeSize_[4] = {};
};
