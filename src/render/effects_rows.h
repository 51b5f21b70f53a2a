// The per-row work of the colour and exposure steps: the saturation arithmetic and one byte
// lookup table, in a portable form and in an x86 vector form chosen at run time. Builds no
// level or exposure tables and knows nothing of frames, parameters' ranges or step order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Every kernel gives the same bytes; they differ only in speed.
enum TRowKernel {
  rkPortable,   // plain C++, any processor
  rkAvx512Vbmi, // x86 with AVX-512 BW, VL and VBMI (byte permutes over 128-byte tables)
};

// The kernels this processor can run, rkPortable first and the fastest last.
const std::vector<TRowKernel> &UsableRowKernels();
// The kernel the steps use: the fastest usable one.
TRowKernel FastestRowKernel();
const char *RowKernelName(TRowKernel kernel);

// The colour and exposure work of one frame, prepared once and then run row by row.
// Colour: each byte c of a BGR pixel becomes lut[clamp(grey + sat(c))] with
// sat(c) = ((c + 1) * saturation) >> 8, grey = s / 3 - sat(s / 3) for the pixel's sum
// s = b + g + r, and the clamp to 0..255. Without saturation every byte c becomes lut[c].
class TRowEffects {
public:
  // saturation in 0..512, or NoSaturation for the table alone. The kernel must be usable.
  TRowEffects(TRowKernel kernel, int saturation, const uint8_t lut[256]);
  static constexpr int NoSaturation = -1;

  // Changes the first `width` pixels of one row in place.
  void Run(uint8_t *row, int width) const;
  // The work as one table on every byte, when it is that (no saturation); null otherwise.
  const uint8_t *Table() const { return saturation_ == NoSaturation ? lut_ : nullptr; }

private:
  TRowKernel kernel_;
  int saturation_;
  uint8_t lut_[256];
  // The portable kernel folds the clamp and the table into one lookup indexed by
  // grey + sat(c) + Offset.
  static constexpr int Offset = 512;
  int16_t grey_[766];
  int16_t satOff_[256];
  uint8_t out_[Offset + 768];
};
