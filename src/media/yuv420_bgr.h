// Planar YUV 4:2:0 pictures to 24-bit BGR bitmaps and back, as a hook's picture goes out to
// the bitmap and its drawing comes back: BT.601, each chroma sample covering its 2 x 2 pixels
// (copied out to them on the way there, their rounded mean on the way back). In a portable
// form and x86 vector forms chosen at run time. Knows nothing of frames or bitmaps' owners.
#pragma once

#include <cstdint>
#include <vector>

// Every kernel gives the same bytes; they differ only in speed.
enum TYuvKernel {
  ykPortable,   // plain C++, any processor
  ykAvx2,       // x86 with AVX2, 32 pixels at a time
  ykAvx512Vbmi, // x86 with AVX-512 BW, VL and VBMI, 64 pixels at a time
};

// The kernels this processor can run, ykPortable first and the fastest last.
const std::vector<TYuvKernel> &UsableYuvKernels();
TYuvKernel FastestYuvKernel();
const char *YuvKernelName(TYuvKernel kernel);

struct TYuv420Planes {
  uint8_t *Data[3]; // Y, U, V
  int Stride[3];
  bool FullRange; // 0..255 luma (the "J" formats) rather than 16..235
};

// The planes from pixel (x, y) on; x and y even, so that the chroma rows and columns start there too.
TYuv420Planes PlanesAt(const TYuv420Planes &planes, int x, int y);

// Both convert width x height pixels (any size of at least 1 x 1; an odd last column or row
// has chroma samples of its own). The kernel must be usable.
void BgrToYuv420(TYuvKernel kernel, const uint8_t *bgr, int bgrStride, int width, int height,
                 const TYuv420Planes &out);
// Reads `in` only (its pointers are not const to share the type).
void Yuv420ToBgr(TYuvKernel kernel, const TYuv420Planes &in, int width, int height, uint8_t *bgr,
                 int bgrStride);

// Pictures through 24-bit colour, a byte table on each of its bytes, and back: the bytes
// Yuv420ToBgr, the table and BgrToYuv420 give, without the bitmap between them. `in` is read
// only; `out` may have its own range.
void Yuv420ThroughTable(TYuvKernel kernel, const TYuv420Planes &in, int width, int height,
                        const uint8_t table[256], const TYuv420Planes &out);
