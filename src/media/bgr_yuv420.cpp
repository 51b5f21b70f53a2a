// A BGR bitmap back into YUV 4:2:0: a portable kernel and an AVX2 one picked at run time,
// both giving the same bytes. The build targets plain x86-64 (SSE2), so the vector kernel
// carries its own target attribute and runs only where the processor has it.
#include "media/bgr_yuv420.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MARLO_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace {

// BT.601 in eighths of a bit (x 256). Luma: ((yr r + yg g + yb b + 128) >> 8) + offset, at
// most 235 (limited) or 255 (full), so no clamp. Chroma: ((cr r + cg g + cb b + 128) >> 8)
// + 128 on the pixels' rounded means, clamped (full range reaches 256 for pure blue).
struct TMatrix {
  int16_t yr, yg, yb, yOffset;
  int16_t ur, ug, ub;
  int16_t vr, vg, vb;
};
constexpr TMatrix kLimited{66, 129, 25, 16, -38, -74, 112, 112, -94, -18};
constexpr TMatrix kFull{77, 150, 29, 0, -43, -85, 128, 128, -107, -21};

uint8_t lumaOf(const TMatrix &m, int r, int g, int b) {
  return uint8_t(((m.yr * r + m.yg * g + m.yb * b + 128) >> 8) + m.yOffset);
}

uint8_t chromaOf(int cr, int cg, int cb, int r, int g, int b) {
  return uint8_t(std::clamp(((cr * r + cg * g + cb * b + 128) >> 8) + 128, 0, 255));
}

// Columns [x0, width) of one chroma row: the picture rows `top` and, unless null, `bottom`.
void rowsPortable(const TMatrix &m, const uint8_t *top, const uint8_t *bottom, int x0, int width, uint8_t *yTop,
                  uint8_t *yBottom, uint8_t *u, uint8_t *v) {
  int x = x0;
  // Whole 2 x 2 blocks first, without the edge's counting.
  if (bottom)
    for (; x + 1 < width; x += 2) {
      const uint8_t *t = top + 3 * x, *d = bottom + 3 * x;
      yTop[x] = lumaOf(m, t[2], t[1], t[0]);
      yTop[x + 1] = lumaOf(m, t[5], t[4], t[3]);
      yBottom[x] = lumaOf(m, d[2], d[1], d[0]);
      yBottom[x + 1] = lumaOf(m, d[5], d[4], d[3]);
      const int b = (t[0] + t[3] + d[0] + d[3] + 2) >> 2, g = (t[1] + t[4] + d[1] + d[4] + 2) >> 2,
                r = (t[2] + t[5] + d[2] + d[5] + 2) >> 2;
      u[x / 2] = chromaOf(m.ur, m.ug, m.ub, r, g, b);
      v[x / 2] = chromaOf(m.vr, m.vg, m.vb, r, g, b);
    }
  for (; x < width; x += 2) {
    int n = 0, sr = 0, sg = 0, sb = 0;
    for (int row = 0; row < 2; ++row) {
      const uint8_t *src = row ? bottom : top;
      uint8_t *luma = row ? yBottom : yTop;
      if (!src) continue;
      for (int c = x; c < x + 2 && c < width; ++c) {
        const int b = src[3 * c], g = src[3 * c + 1], r = src[3 * c + 2];
        luma[c] = lumaOf(m, r, g, b);
        sr += r;
        sg += g;
        sb += b;
        ++n;
      }
    }
    sr = (sr + n / 2) / n;
    sg = (sg + n / 2) / n;
    sb = (sb + n / 2) / n;
    u[x / 2] = chromaOf(m.ur, m.ug, m.ub, sr, sg, sb);
    v[x / 2] = chromaOf(m.vr, m.vg, m.vb, sr, sg, sb);
  }
}

#ifdef MARLO_X86_KERNELS

#define AVX2 __attribute__((target("avx2")))
// Helpers of the vector loop: inlined, or their registers go through memory on every call.
#define AVX2_INLINE inline __attribute__((target("avx2"), always_inline))

// Shuffles taking channel `ch` of 16 pixels out of 48 bytes held in three 16-byte parts:
// part p gives the pixels whose byte lies in part p, zero elsewhere. The same in both
// 128-bit halves, each half holding 16 pixels of its own.
struct TSplitMasks {
  alignas(32) uint8_t at[3][3][32]; // [channel][part][half * 16 + pixel]
};

constexpr TSplitMasks splitMasks() {
  TSplitMasks s{};
  for (int ch = 0; ch < 3; ++ch)
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < 32; ++i) {
        const int byte = 3 * (i % 16) + ch;
        s.at[ch][p][i] = uint8_t(byte / 16 == p ? byte % 16 : 0x80);
      }
  return s;
}
constexpr TSplitMasks kSplit = splitMasks();

struct TChannels {
  // B, G, R in 16-bit lanes: lo holds pixels 0..7 and 16..23, hi 8..15 and 24..31 (the
  // halves unpack apart; the packs below put them back in order).
  __m256i lo[3], hi[3];
};

AVX2_INLINE __m256i halves(const uint8_t *first, const uint8_t *second) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(second)), 1);
}

// 32 pixels, 96 bytes: pixels 0..15 into the low halves, 16..31 into the high ones.
AVX2_INLINE TChannels splitPixels(const uint8_t *src) {
  const __m256i a = halves(src, src + 48), b = halves(src + 16, src + 64), c = halves(src + 32, src + 80);
  const __m256i zero = _mm256_setzero_si256();
  TChannels out;
  for (int ch = 0; ch < 3; ++ch) {
    const __m256i *mask = reinterpret_cast<const __m256i *>(kSplit.at[ch]);
    const __m256i bytes = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(a, _mm256_load_si256(mask)), _mm256_shuffle_epi8(b, _mm256_load_si256(mask + 1))),
        _mm256_shuffle_epi8(c, _mm256_load_si256(mask + 2)));
    out.lo[ch] = _mm256_unpacklo_epi8(bytes, zero);
    out.hi[ch] = _mm256_unpackhi_epi8(bytes, zero);
  }
  return out;
}

// The sums below wrap in 16 bits; each result fits, so the wrapping cancels.
AVX2_INLINE __m256i lumaLanes(const TMatrix &m, __m256i b, __m256i g, __m256i r) {
  __m256i sum =
      _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(m.yr)), _mm256_mullo_epi16(g, _mm256_set1_epi16(m.yg)));
  sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(b, _mm256_set1_epi16(m.yb)));
  sum = _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
  return _mm256_add_epi16(sum, _mm256_set1_epi16(m.yOffset));
}

// (c + 128) >> 8 with c up to +-32640 would overflow 16 bits; ((c >> 1) + 64) >> 7 is the same
// number, since c + 128 and 2 (c >> 1) + 128 fall between the same multiples of 256.
AVX2_INLINE __m256i chromaLanes(int16_t cr, int16_t cg, int16_t cb, __m256i b, __m256i g, __m256i r) {
  __m256i sum =
      _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(cr)), _mm256_mullo_epi16(g, _mm256_set1_epi16(cg)));
  sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(b, _mm256_set1_epi16(cb)));
  sum = _mm256_srai_epi16(_mm256_add_epi16(_mm256_srai_epi16(sum, 1), _mm256_set1_epi16(64)), 7);
  return _mm256_add_epi16(sum, _mm256_set1_epi16(128));
}

AVX2_INLINE void storeLuma(uint8_t *dst, const TMatrix &m, const TChannels &px) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst),
                      _mm256_packus_epi16(lumaLanes(m, px.lo[0], px.lo[1], px.lo[2]),
                                          lumaLanes(m, px.hi[0], px.hi[1], px.hi[2])));
}

// 16 chroma samples: each half packs its 8 twice; the first copy of each, in order.
AVX2_INLINE void storeChroma(uint8_t *dst, __m256i lanes) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lanes, lanes), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(packed));
}

AVX2 void rowsAvx2(const TMatrix &m, const uint8_t *top, const uint8_t *bottom, int width, uint8_t *yTop,
                   uint8_t *yBottom, uint8_t *u, uint8_t *v) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const TChannels t = splitPixels(top + 3 * x), d = splitPixels(bottom + 3 * x);
    storeLuma(yTop + x, m, t);
    storeLuma(yBottom + x, m, d);
    __m256i mean[3];
    for (int ch = 0; ch < 3; ++ch) {
      // Up and down, then neighbours: the sums of 2 x 2 pixels, 8 per half, at most 1020.
      const __m256i sums =
          _mm256_hadd_epi16(_mm256_add_epi16(t.lo[ch], d.lo[ch]), _mm256_add_epi16(t.hi[ch], d.hi[ch]));
      mean[ch] = _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(2)), 2);
    }
    storeChroma(u + x / 2, chromaLanes(m.ur, m.ug, m.ub, mean[0], mean[1], mean[2]));
    storeChroma(v + x / 2, chromaLanes(m.vr, m.vg, m.vb, mean[0], mean[1], mean[2]));
  }
  rowsPortable(m, top, bottom, x, width, yTop, yBottom, u, v);
}

#endif // MARLO_X86_KERNELS

std::vector<TYuvKernel> detectKernels() {
  std::vector<TYuvKernel> k{ykPortable};
#ifdef MARLO_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) k.push_back(ykAvx2);
#endif
  return k;
}

} // namespace

const std::vector<TYuvKernel> &UsableYuvKernels() {
  static const std::vector<TYuvKernel> kernels = detectKernels();
  return kernels;
}

TYuvKernel FastestYuvKernel() { return UsableYuvKernels().back(); }

const char *YuvKernelName(TYuvKernel kernel) {
  switch (kernel) {
  case ykPortable: return "portable";
  case ykAvx2: return "AVX2";
  }
  return "?";
}

void BgrToYuv420(TYuvKernel kernel, const uint8_t *bgr, int bgrStride, int width, int height,
                 const TYuv420Planes &out) {
  const TMatrix &m = out.FullRange ? kFull : kLimited;
  for (int y = 0; y < height; y += 2) {
    const uint8_t *top = bgr + ptrdiff_t(y) * bgrStride;
    const uint8_t *bottom = y + 1 < height ? top + bgrStride : nullptr;
    uint8_t *yTop = out.Data[0] + ptrdiff_t(y) * out.Stride[0];
    uint8_t *yBottom = bottom ? yTop + out.Stride[0] : nullptr;
    uint8_t *u = out.Data[1] + ptrdiff_t(y / 2) * out.Stride[1];
    uint8_t *v = out.Data[2] + ptrdiff_t(y / 2) * out.Stride[2];
#ifdef MARLO_X86_KERNELS
    if (kernel == ykAvx2 && bottom) {
      rowsAvx2(m, top, bottom, width, yTop, yBottom, u, v);
      continue;
    }
#endif
    rowsPortable(m, top, bottom, 0, width, yTop, yBottom, u, v);
  }
}
