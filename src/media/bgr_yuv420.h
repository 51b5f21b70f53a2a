// A 24-bit BGR bitmap back into a planar YUV 4:2:0 picture, as a hook's drawing goes back
// into the picture: BT.601 (the matrix the scaler uses for the way there), each chroma
// sample the rounded mean of the pixels it covers. In a portable form and an x86 vector
// form chosen at run time. Knows nothing of frames or bitmaps' owners.
#pragma once

#include <cstdint>
#include <vector>

// Every kernel gives the same bytes; they differ only in speed.
enum TYuvKernel {
  ykPortable, // plain C++, any processor
  ykAvx2,     // x86 with AVX2, 32 pixels at a time
};

// The kernels this processor can run, ykPortable first and the fastest last.
const std::vector<TYuvKernel> &UsableYuvKernels();
TYuvKernel FastestYuvKernel();
const char *YuvKernelName(TYuvKernel kernel);

struct TYuv420Planes {
  uint8_t *Data[3];  // Y, U, V
  int Stride[3];
  bool FullRange;    // 0..255 luma (the "J" formats) rather than 16..235
};

// Converts width x height pixels (any size of at least 1 x 1; an odd last column or row
// gets chroma of its own pixels). The kernel must be usable.
void BgrToYuv420(TYuvKernel kernel, const uint8_t *bgr, int bgrStride, int width, int height,
                 const TYuv420Planes &out);
