// Pictures whose memory goes back to a pool when the last reference to them is dropped, on
// whichever thread that happens. A stage that makes a new picture for every one it passes on
// reuses memory already mapped: a fresh allocation of picture size is, as often as not, mapped
// anew by the allocator (its trimming decides) and then costs a page fault for every page
// written.
#pragma once

#include "media/ffowners.h"

class TPicturePool {
public:
  // Gives the empty `frame` writable buffers for a picture of this format and size, laid out
  // as av_frame_get_buffer lays them out (rows aligned for the vector kernels). A new format
  // or size starts a new pool; pictures of the old one stay valid until they are released.
  bool Get(AVFrame *frame, AVPixelFormat format, int width, int height);

private:
  bool Layout(AVPixelFormat format, int width, int height);

  TBufferPoolPtr pool_;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0, height_ = 0;
  int linesize_[4] = {};
  size_t offset_[4] = {}; // of each plane in the buffer; planes past the last have size 0
  size_t planeSize_[4] = {};
};
