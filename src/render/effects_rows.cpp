// The colour and exposure steps' per-row kernels: a portable one and an AVX-512 one picked at
// run time, both giving the same bytes. The build targets plain x86-64 (SSE2), so the vector
// kernel carries its own target attribute and runs only where the processor has it.
#include "render/effects_rows.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MARLO_X86_KERNELS 1
#include <immintrin.h>

#include "media/byte_table_avx512.h"
#endif

namespace {

int satOf(int c, int saturation) { return ((c + 1) * saturation) >> 8; }

// From 255 to 257 the saturation moves a pixel's bytes by one amount (sat(c) is c, or c + 1;
// at 257 only 255 goes to 257, which the clamp takes back), and the grey term takes that
// amount back, so each byte becomes lut[c]. The table alone gives the same bytes at a fraction
// of the cost, and the neutral saturation is among them, so most frames with colour effects
// take this way.
int effectiveSaturation(int saturation) {
  return saturation >= 255 && saturation <= 257 ? TRowEffects::NoSaturation : saturation;
}

void mapRowPortable(const uint8_t *src, uint8_t *dst, size_t n, const uint8_t lut[256]) {
  for (size_t i = 0; i < n; ++i) dst[i] = lut[src[i]];
}

#ifdef MARLO_X86_KERNELS

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

__mmask64 firstBytes(ptrdiff_t count) {
  if (count <= 0) return 0;
  return count >= 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1;
}

// Byte permutes for 32 pixels (96 bytes) held in two registers (bytes 0..63 and 64..127 of a
// permute's pair). `spread[c]` puts channel c of pixel j into the low byte of 16-bit lane j.
// The packs below leave, in each 128-bit quarter q, blue then green of pixels 8q..8q+7 in the
// first register and red (twice) in the second; `gather[h]` puts them back in pixel order for
// bytes 64h..64h+63.
struct PlanarIndex {
  uint8_t spread[3][64];
  uint8_t gather[2][64];
};

constexpr PlanarIndex planarIndex() {
  PlanarIndex t{};
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 32; ++j) t.spread[c][2 * j] = uint8_t(3 * j + c);
  for (int h = 0; h < 2; ++h)
    for (int k = 0; k < 64; ++k) {
      const int byte = 64 * h + k, j = (byte / 3) % 32, c = byte % 3;
      const int at = 16 * (j / 8) + j % 8;
      t.gather[h][k] = uint8_t(c == 0 ? at : c == 1 ? at + 8 : 64 + at);
    }
  return t;
}

constexpr PlanarIndex planar = planarIndex();

AVX512 inline __m512i index512(const uint8_t *t) { return _mm512_loadu_si512(t); }

AVX512 inline __m512i satAvx512(__m512i v, __m512i twiceSat) {
  const __m512i vp = _mm512_slli_epi16(_mm512_add_epi16(v, _mm512_set1_epi16(1)), 7);
  return _mm512_mulhi_epu16(vp, twiceSat);
}

// The tail is done with masked loads and stores.
AVX512 void mapRowAvx512(const uint8_t *src, uint8_t *dst, size_t n, const uint8_t lut[256]) {
  const TByteTable512 t = LoadByteTable512(lut);
  for (size_t i = 0; i < n; i += 64) {
    const __mmask64 in = firstBytes(ptrdiff_t(n - i));
    const __m512i x = _mm512_maskz_loadu_epi8(in, src + i);
    _mm512_mask_storeu_epi8(dst + i, in, LookUp512(x, t));
  }
}

// 32 pixels a round, in place: their channels spread into 16-bit lanes (a pixel per lane), the
// arithmetic once per pixel, packed back to bytes with the clamp, looked up and put back in
// pixel order. The last round's missing pixels are masked off.
AVX512 void colourRowAvx512(uint8_t *row, int width, int saturation, const uint8_t lut[256]) {
  const TByteTable512 t = LoadByteTable512(lut);
  const __m512i twiceSat = _mm512_set1_epi16(int16_t(2 * saturation));
  const __m512i third = _mm512_set1_epi16(int16_t(0xAAAB));
  const __mmask64 even = 0x5555555555555555ull;
  const ptrdiff_t n = ptrdiff_t(width) * 3;
  for (ptrdiff_t o = 0; o < n; o += 96) {
    const __mmask64 in0 = firstBytes(n - o), in1 = firstBytes(std::min<ptrdiff_t>(n - o - 64, 32));
    const __m512i a = _mm512_maskz_loadu_epi8(in0, row + o);
    const __m512i b = _mm512_maskz_loadu_epi8(in1, row + o + 64);
    const __m512i blue = _mm512_maskz_permutex2var_epi8(even, a, index512(planar.spread[0]), b);
    const __m512i green = _mm512_maskz_permutex2var_epi8(even, a, index512(planar.spread[1]), b);
    const __m512i red = _mm512_maskz_permutex2var_epi8(even, a, index512(planar.spread[2]), b);
    const __m512i s = _mm512_add_epi16(_mm512_add_epi16(blue, green), red);
    // s / 3 for s <= 765 as (s * 0xAAAB) >> 17.
    const __m512i q = _mm512_srli_epi16(_mm512_mulhi_epu16(s, third), 1);
    const __m512i grey = _mm512_sub_epi16(q, satAvx512(q, twiceSat));
    const __m512i vb = _mm512_add_epi16(grey, satAvx512(blue, twiceSat));
    const __m512i vg = _mm512_add_epi16(grey, satAvx512(green, twiceSat));
    const __m512i vr = _mm512_add_epi16(grey, satAvx512(red, twiceSat));
    // The signed-to-unsigned packs are the clamp to 0..255.
    const __m512i bg = LookUp512(_mm512_packus_epi16(vb, vg), t);
    const __m512i rr = LookUp512(_mm512_packus_epi16(vr, vr), t);
    _mm512_mask_storeu_epi8(row + o, in0,
                            _mm512_permutex2var_epi8(bg, index512(planar.gather[0]), rr));
    // The second half is written as 32 bytes: a 64-byte masked store reaching into the next
    // round's bytes stalls that round's loads, even with those bytes masked off. (The
    // zero-masked extract: the plain one trips a false warning in GCC 12's own header.)
    const __m512i second = _mm512_permutex2var_epi8(bg, index512(planar.gather[1]), rr);
    _mm256_mask_storeu_epi8(row + o + 64, __mmask32(in1),
                            _mm512_maskz_extracti64x4_epi64(0xF, second, 0));
  }
}

#endif // MARLO_X86_KERNELS

std::vector<TRowKernel> detectKernels() {
  std::vector<TRowKernel> k{rkPortable};
#ifdef MARLO_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
    k.push_back(rkAvx512Vbmi);
#endif
  return k;
}

} // namespace

const std::vector<TRowKernel> &UsableRowKernels() {
  static const std::vector<TRowKernel> kernels = detectKernels();
  return kernels;
}

TRowKernel FastestRowKernel() { return UsableRowKernels().back(); }

const char *RowKernelName(TRowKernel kernel) {
  switch (kernel) {
  case rkPortable: return "portable";
  case rkAvx512Vbmi: return "AVX-512 VBMI";
  }
  return "?";
}

TRowEffects::TRowEffects(TRowKernel kernel, int saturation, const uint8_t lut[256])
    : kernel_(kernel), saturation_(effectiveSaturation(saturation)) {
  std::copy(lut, lut + 256, lut_);
  if (saturation_ == NoSaturation || kernel_ != rkPortable) return;
  for (int i = 0; i < 256; ++i) satOff_[i] = int16_t(satOf(i, saturation) + Offset);
  for (int s = 0; s < 766; ++s) grey_[s] = int16_t(s / 3 - satOf(s / 3, saturation));
  // grey + sat(c) lies in -257..767 for saturation in 0..512.
  for (int v = -Offset; v < int(sizeof out_) - Offset; ++v)
    out_[v + Offset] = lut_[std::clamp(v, 0, 255)];
}

void TRowEffects::Run(uint8_t *row, int width) const {
  const size_t n = size_t(width) * 3;
  if (saturation_ == NoSaturation) {
#ifdef MARLO_X86_KERNELS
    if (kernel_ == rkAvx512Vbmi) return mapRowAvx512(row, row, n, lut_);
#endif
    return mapRowPortable(row, row, n, lut_);
  }
#ifdef MARLO_X86_KERNELS
  if (kernel_ == rkAvx512Vbmi) return colourRowAvx512(row, width, saturation_, lut_);
#endif
  for (uint8_t *p = row, *end = row + n; p != end; p += 3) {
    const int m = grey_[p[0] + p[1] + p[2]];
    p[0] = out_[m + satOff_[p[0]]];
    p[1] = out_[m + satOff_[p[1]]];
    p[2] = out_[m + satOff_[p[2]]];
  }
}
