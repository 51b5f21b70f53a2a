// YUV 4:2:0 to BGR and back: a portable kernel, an AVX2 one and an AVX-512 one for each way,
// picked at run time, all giving the same bytes. The build targets plain x86-64 (SSE2), so the
// vector kernels carry their own target attributes and run only where the processor has them.
#include "media/yuv420_bgr.h"

#include <algorithm>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MARLO_X86_KERNELS 1
#include <immintrin.h>

#include "media/byte_table_avx512.h"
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

// The vector kernels' luma: two multiply-adds of byte pairs, red with green and blue with
// green, in place of three multiplies of widened channels. Green's weight is split between
// the pairs so that neither pair's sum passes 16 bits signed (the multiply-add saturates
// there); the rounding and the offset are one addition, the offset being whole multiples of
// 256; the whole sum fits 16 bits unsigned. lumaPairsFit checks all three for a matrix.
struct TLumaPairs {
  int16_t redGreen, blueGreen; // byte weights: the first pixel byte's low, the second's high
  int16_t bias;
};

constexpr TLumaPairs lumaPairs(const TMatrix &m) {
  const int greenWithRed = 128 - m.yr, greenWithBlue = m.yg - greenWithRed;
  return {int16_t(m.yr | greenWithRed << 8), int16_t(m.yb | greenWithBlue << 8), int16_t(128 + m.yOffset * 256)};
}

constexpr bool lumaPairsFit(const TMatrix &m) {
  const int greenWithRed = 128 - m.yr, greenWithBlue = m.yg - greenWithRed;
  return m.yr >= 0 && m.yb >= 0 && greenWithRed >= 0 && greenWithBlue >= 0 && greenWithRed <= 127 &&
         greenWithBlue <= 127 && m.yb + greenWithBlue <= 128 &&
         255 * (m.yr + m.yg + m.yb) + 128 + 256 * m.yOffset < 65536;
}
static_assert(lumaPairsFit(kLimited) && lumaPairsFit(kFull));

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

// The way there, in 64ths of a level. Each term is a rounding high multiply,
// mulhrs(a, c) = (a c + 2^14) >> 15, of a 16-bit input scaled up (luma and red/green chroma
// by 2^7, blue chroma, whose coefficient is over 2, by 2^8); the sums saturate at 16 bits as
// the vector adds do, and a level is (sum + 32) >> 6 clamped to 0..255.
struct TInverse {
  int16_t yBias, cy; // luma: mulhrs((Y - yBias) << 7, cy); full range's cy is exactly 64 x
  int16_t rv, gu, gv, bu;
};
constexpr TInverse kLimitedInverse{16, 19078, 26149, 6419, 13320, 16525};
constexpr TInverse kFullInverse{0, 16384, 22970, 5638, 11700, 14516};

int mulhrs(int a, int c) { return (a * c + (1 << 14)) >> 15; }
int sat16(int v) { return std::clamp(v, -32768, 32767); }
uint8_t levelOf(int sum64) { return uint8_t(std::clamp(sat16(sum64 + 32) >> 6, 0, 255)); }

// The terms above for every level, so that the portable kernel looks them up.
struct TInverseTables {
  int16_t y64[256], b[256], gu[256], gv[256], r[256];
  explicit TInverseTables(const TInverse &k) {
    for (int i = 0; i < 256; ++i) {
      y64[i] = int16_t(mulhrs((i - k.yBias) * 128, k.cy));
      const int d = i - 128;
      b[i] = int16_t(mulhrs(d * 256, k.bu));
      gu[i] = int16_t(mulhrs(d * 128, k.gu));
      gv[i] = int16_t(mulhrs(d * 128, k.gv));
      r[i] = int16_t(mulhrs(d * 128, k.rv));
    }
  }
};

const TInverseTables &tablesOf(const TInverse &k) {
  static const TInverseTables limited(kLimitedInverse), full(kFullInverse);
  // By value: a kernel may hold a copy of the constants.
  return k.yBias == kFullInverse.yBias && k.cy == kFullInverse.cy ? full : limited;
}

void pixelOf(const TInverseTables &t, int luma, int cb, int cg, int cr, uint8_t *px) {
  const int y64 = t.y64[luma];
  px[0] = levelOf(sat16(y64 + cb));
  px[1] = levelOf(sat16(y64 - cg));
  px[2] = levelOf(sat16(y64 + cr));
}

// Columns [x0, width) of the picture rows `yTop` and, unless null, `yBottom`, which share the
// chroma rows u and v.
void bgrRowsPortable(const TInverse &k, const uint8_t *yTop, const uint8_t *yBottom, const uint8_t *u,
                     const uint8_t *v, int x0, int width, uint8_t *top, uint8_t *bottom) {
  const TInverseTables &t = tablesOf(k);
  for (int x = x0; x < width; ++x) {
    const int cu = u[x / 2], cv = v[x / 2];
    const int cb = t.b[cu], cg = t.gu[cu] + t.gv[cv], cr = t.r[cv];
    pixelOf(t, yTop[x], cb, cg, cr, top + 3 * x);
    if (yBottom) pixelOf(t, yBottom[x], cb, cg, cr, bottom + 3 * x);
  }
}

#ifdef MARLO_X86_KERNELS

// The loops over channels and halves unrolled, so that their registers stay registers: left
// as loops, their arrays of vectors went through the stack on every step.
#define MARLO_UNROLL _Pragma("GCC unroll 4")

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

AVX2_INLINE __m256i halves(const uint8_t *first, const uint8_t *second) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(second)), 1);
}

// 32 pixels, 96 bytes, as blue, green and red bytes: pixels 0..15 in the low halves, 16..31 in
// the high ones.
AVX2_INLINE void splitPixels(const uint8_t *src, __m256i bytes[3]) {
  const __m256i a = halves(src, src + 48), b = halves(src + 16, src + 64), c = halves(src + 32, src + 80);
  MARLO_UNROLL
  for (int ch = 0; ch < 3; ++ch) {
    const __m256i *mask = reinterpret_cast<const __m256i *>(kSplit.at[ch]);
    bytes[ch] = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(a, _mm256_load_si256(mask)), _mm256_shuffle_epi8(b, _mm256_load_si256(mask + 1))),
        _mm256_shuffle_epi8(c, _mm256_load_si256(mask + 2)));
  }
}

// 16 luma lanes from the pixel pairs' unpacks: (red, green) and (blue, green) bytes. The sum
// wraps as signed 16 bits and is read unsigned.
AVX2_INLINE __m256i lumaLanes(const TMatrix &m, __m256i redGreen, __m256i blueGreen) {
  const TLumaPairs w = lumaPairs(m);
  const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(redGreen, _mm256_set1_epi16(w.redGreen)),
                                       _mm256_maddubs_epi16(blueGreen, _mm256_set1_epi16(w.blueGreen)));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(w.bias)), 8);
}

// (c + 128) >> 8 + 128, clamped: c is at most +-32640, so c + 128 saturating at 16 bits only
// loses what the clamp to 255 would take anyway. The products' sum wraps in 16 bits and fits.
AVX2_INLINE __m256i chromaLanes(int16_t cr, int16_t cg, int16_t cb, __m256i b, __m256i g, __m256i r) {
  __m256i sum =
      _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(cr)), _mm256_mullo_epi16(g, _mm256_set1_epi16(cg)));
  sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(b, _mm256_set1_epi16(cb)));
  sum = _mm256_srai_epi16(_mm256_adds_epi16(sum, _mm256_set1_epi16(128)), 8);
  return _mm256_add_epi16(sum, _mm256_set1_epi16(128));
}

// The unpacks and the pack undo each other within each 128-bit half, so the luma comes out in
// pixel order.
AVX2_INLINE void storeLuma(uint8_t *dst, const TMatrix &m, const __m256i bytes[3]) {
  const __m256i blue = bytes[0], green = bytes[1], red = bytes[2];
  const __m256i lo = lumaLanes(m, _mm256_unpacklo_epi8(red, green), _mm256_unpacklo_epi8(blue, green));
  const __m256i hi = lumaLanes(m, _mm256_unpackhi_epi8(red, green), _mm256_unpackhi_epi8(blue, green));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_packus_epi16(lo, hi));
}

// 16 chroma samples: each half packs its 8 twice; the first copy of each, in order.
AVX2_INLINE void storeChroma(uint8_t *dst, __m256i lanes) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lanes, lanes), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(packed));
}

// Columns [x0, width) of one chroma row with both picture rows; x0 even.
AVX2 void rowsAvx2(const TMatrix &matrix, const uint8_t *top, const uint8_t *bottom, int x0, int width, uint8_t *yTop,
                   uint8_t *yBottom, uint8_t *u, uint8_t *v) {
  const TMatrix m = matrix; // a copy the stores through bytes cannot alias: kept in registers
  const __m256i ones = _mm256_set1_epi8(1), two = _mm256_set1_epi16(2);
  int x = x0;
  for (; x + 32 <= width; x += 32) {
    __m256i t[3], d[3];
    splitPixels(top + 3 * x, t);
    splitPixels(bottom + 3 * x, d);
    storeLuma(yTop + x, m, t);
    storeLuma(yBottom + x, m, d);
    __m256i mean[3];
    MARLO_UNROLL
    for (int ch = 0; ch < 3; ++ch) {
      // Neighbours summed by a multiply-add with ones, then up and down: the sums of 2 x 2
      // pixels in order, 8 per half, at most 1020.
      const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(t[ch], ones), _mm256_maddubs_epi16(d[ch], ones));
      mean[ch] = _mm256_srli_epi16(_mm256_add_epi16(sums, two), 2);
    }
    storeChroma(u + x / 2, chromaLanes(m.ur, m.ug, m.ub, mean[0], mean[1], mean[2]));
    storeChroma(v + x / 2, chromaLanes(m.vr, m.vg, m.vb, mean[0], mean[1], mean[2]));
  }
  rowsPortable(m, top, bottom, x, width, yTop, yBottom, u, v);
}

// The way there: shuffles putting byte `pixel` of the blue, green and red registers in BGR
// order, 16 pixels (48 bytes, three parts of 16) per 128-bit half.
struct TMergeMasks {
  alignas(32) uint8_t at[3][3][32]; // [part][channel][half * 16 + byte]
};

constexpr TMergeMasks mergeMasks() {
  TMergeMasks s{};
  for (int p = 0; p < 3; ++p)
    for (int ch = 0; ch < 3; ++ch)
      for (int i = 0; i < 32; ++i) {
        const int byte = 16 * p + i % 16;
        s.at[p][ch][i] = uint8_t(byte % 3 == ch ? byte / 3 : 0x80);
      }
  return s;
}
constexpr TMergeMasks kMerge = mergeMasks();

struct TChromaLanes {
  __m256i b[2], g[2], r[2]; // terms of the pixels in the lo and hi unpack order
};

// 16 chroma samples' terms, each copied out to the two pixels it covers. The level's rounding
// (+ 32) rides in each term (green's, which the level subtracts, as - 32): the sum then saturates a step before the level's own addition
// would, which only happens where the level is past 255 or below 0 either way, and the pack
// to bytes clamps those the same.
AVX2_INLINE TChromaLanes chromaTermLanes(const TInverse &k, const uint8_t *u, const uint8_t *v) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i du = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u))), bias);
  const __m256i dv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v))), bias);
  const __m256i round = _mm256_set1_epi16(32);
  const __m256i b =
      _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_slli_epi16(du, 8), _mm256_set1_epi16(k.bu)), round);
  const __m256i g = _mm256_sub_epi16(
      _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_slli_epi16(du, 7), _mm256_set1_epi16(k.gu)),
                       _mm256_mulhrs_epi16(_mm256_slli_epi16(dv, 7), _mm256_set1_epi16(k.gv))),
      round);
  const __m256i r =
      _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_slli_epi16(dv, 7), _mm256_set1_epi16(k.rv)), round);
  // Samples 0..7 sit in the low half and 8..15 in the high one, as the luma unpacks want them.
  return {{_mm256_unpacklo_epi16(b, b), _mm256_unpackhi_epi16(b, b)},
          {_mm256_unpacklo_epi16(g, g), _mm256_unpackhi_epi16(g, g)},
          {_mm256_unpacklo_epi16(r, r), _mm256_unpackhi_epi16(r, r)}};
}

// A level from a sum whose term carried the rounding.
AVX2_INLINE __m256i levelLanes(__m256i sum64) { return _mm256_srai_epi16(sum64, 6); }

// One row of 32 pixels.
AVX2_INLINE void storeBgr(const TInverse &k, const uint8_t *luma, const TChromaLanes &c, uint8_t *dst) {
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(luma)), zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(k.yBias), cy = _mm256_set1_epi16(k.cy);
  __m256i channel[3][2];
  MARLO_UNROLL
  for (int h = 0; h < 2; ++h) {
    const __m256i y16 = h ? _mm256_unpackhi_epi8(y, zero) : _mm256_unpacklo_epi8(y, zero);
    const __m256i y64 = _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(y16, bias), 7), cy);
    channel[0][h] = levelLanes(_mm256_adds_epi16(y64, c.b[h]));
    channel[1][h] = levelLanes(_mm256_subs_epi16(y64, c.g[h]));
    channel[2][h] = levelLanes(_mm256_adds_epi16(y64, c.r[h]));
  }
  __m256i bytes[3];
  MARLO_UNROLL
  for (int ch = 0; ch < 3; ++ch) bytes[ch] = _mm256_packus_epi16(channel[ch][0], channel[ch][1]);
  MARLO_UNROLL
  for (int p = 0; p < 3; ++p) {
    const __m256i *mask = reinterpret_cast<const __m256i *>(kMerge.at[p]);
    const __m256i part = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(bytes[0], _mm256_load_si256(mask)),
                        _mm256_shuffle_epi8(bytes[1], _mm256_load_si256(mask + 1))),
        _mm256_shuffle_epi8(bytes[2], _mm256_load_si256(mask + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * p), _mm256_castsi256_si128(part));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 48 + 16 * p), _mm256_extracti128_si256(part, 1));
  }
}

// Columns [x0, width) of both picture rows; x0 even.
AVX2 void bgrRowsAvx2(const TInverse &inverse, const uint8_t *yTop, const uint8_t *yBottom, const uint8_t *u,
                      const uint8_t *v, int x0, int width, uint8_t *top, uint8_t *bottom) {
  const TInverse k = inverse; // a copy the stores through bytes cannot alias: kept in registers
  int x = x0;
  for (; x + 32 <= width; x += 32) {
    const TChromaLanes c = chromaTermLanes(k, u + x / 2, v + x / 2);
    storeBgr(k, yTop + x, c, top + 3 * x);
    storeBgr(k, yBottom + x, c, bottom + 3 * x);
  }
  bgrRowsPortable(inverse, yTop, yBottom, u, v, x, width, top, bottom);
}

// The AVX-512 kernels: 64 pixels a step, the bytes of the three channels gathered and scattered
// by the byte permutes of VBMI instead of three shuffles and two ors per 16 pixels. Past the
// last whole step the AVX2 kernel takes the row's rest.
#define AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#define AVX512_INLINE inline __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline))

// Byte picks of three 64-byte results out of three registers: `pair[n]` picks from the first
// two (indexes 0..127), `last[n]` from the third where bit i of `fromLast[n]` is set.
struct TBytePicks512 {
  alignas(64) uint8_t pair[3][64];
  alignas(64) uint8_t last[3][64];
  uint64_t fromLast[3];
};

// The way back: result `ch` is channel ch of 64 BGR pixels held in 192 bytes.
constexpr TBytePicks512 split512() {
  TBytePicks512 s{};
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 64; ++i) {
      const int byte = 3 * i + ch;
      if (byte < 128) {
        s.pair[ch][i] = uint8_t(byte);
      } else {
        s.last[ch][i] = uint8_t(byte - 128);
        s.fromLast[ch] |= uint64_t(1) << i;
      }
    }
  return s;
}
constexpr TBytePicks512 kSplit512 = split512();

// The way there: result p is bytes 64 p .. 64 p + 63 of the BGR pixels, from the blue, green
// and red registers.
constexpr TBytePicks512 merge512() {
  TBytePicks512 s{};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 64; ++i) {
      const int byte = 64 * p + i, pixel = byte / 3, ch = byte % 3;
      if (ch < 2) {
        s.pair[p][i] = uint8_t(pixel + 64 * ch);
      } else {
        s.last[p][i] = uint8_t(pixel);
        s.fromLast[p] |= uint64_t(1) << i;
      }
    }
  return s;
}
constexpr TBytePicks512 kMerge512 = merge512();

// Chroma terms to pixels: word i of the lo and hi luma unpacks is pixel 16 (i / 8) + i % 8,
// and 8 more in hi; its chroma sample is half of that.
struct TChromaSpread512 {
  alignas(64) uint16_t lo[32], hi[32];
};

constexpr TChromaSpread512 chromaSpread512() {
  TChromaSpread512 s{};
  for (int i = 0; i < 32; ++i) {
    s.lo[i] = uint16_t((16 * (i / 8) + i % 8) / 2);
    s.hi[i] = uint16_t((16 * (i / 8) + 8 + i % 8) / 2);
  }
  return s;
}
constexpr TChromaSpread512 kSpread512 = chromaSpread512();

// Keeps the first 32 bytes of a pack of a register with itself, in order.
alignas(64) constexpr uint64_t kFirstOfPairs512[8] = {0, 2, 4, 6, 1, 3, 5, 7};

AVX512_INLINE __m512i pick512(const TBytePicks512 &picks, int n, __m512i a, __m512i b, __m512i c) {
  const __m512i two = _mm512_permutex2var_epi8(a, _mm512_load_si512(picks.pair[n]), b);
  return _mm512_mask_permutexvar_epi8(two, picks.fromLast[n], _mm512_load_si512(picks.last[n]), c);
}

AVX512_INLINE void splitPixels512(const uint8_t *src, __m512i bytes[3]) {
  const __m512i a = _mm512_loadu_si512(src), b = _mm512_loadu_si512(src + 64), c = _mm512_loadu_si512(src + 128);
  MARLO_UNROLL
  for (int ch = 0; ch < 3; ++ch) bytes[ch] = pick512(kSplit512, ch, a, b, c);
}

// 32 luma lanes from the pixel pairs' unpacks: (red, green) and (blue, green) bytes.
AVX512_INLINE __m512i lumaLanes512(const TMatrix &m, __m512i redGreen, __m512i blueGreen) {
  const TLumaPairs w = lumaPairs(m);
  const __m512i sum = _mm512_add_epi16(_mm512_maddubs_epi16(redGreen, _mm512_set1_epi16(w.redGreen)),
                                       _mm512_maddubs_epi16(blueGreen, _mm512_set1_epi16(w.blueGreen)));
  return _mm512_srli_epi16(_mm512_add_epi16(sum, _mm512_set1_epi16(w.bias)), 8);
}

// As chromaLanes above, 32 lanes at a time.
AVX512_INLINE __m512i chromaLanes512(int16_t cr, int16_t cg, int16_t cb, __m512i b, __m512i g, __m512i r) {
  __m512i sum = _mm512_add_epi16(_mm512_mullo_epi16(r, _mm512_set1_epi16(cr)),
                                 _mm512_mullo_epi16(g, _mm512_set1_epi16(cg)));
  sum = _mm512_add_epi16(sum, _mm512_mullo_epi16(b, _mm512_set1_epi16(cb)));
  sum = _mm512_srai_epi16(_mm512_adds_epi16(sum, _mm512_set1_epi16(128)), 8);
  return _mm512_add_epi16(sum, _mm512_set1_epi16(128));
}

// The unpacks and the pack undo each other within each 128-bit lane, so the luma comes out in
// pixel order.
AVX512_INLINE void storeLuma512(uint8_t *dst, const TMatrix &m, const __m512i bytes[3]) {
  const __m512i blue = bytes[0], green = bytes[1], red = bytes[2];
  const __m512i lo = lumaLanes512(m, _mm512_unpacklo_epi8(red, green), _mm512_unpacklo_epi8(blue, green));
  const __m512i hi = lumaLanes512(m, _mm512_unpackhi_epi8(red, green), _mm512_unpackhi_epi8(blue, green));
  _mm512_storeu_si512(dst, _mm512_packus_epi16(lo, hi));
}

// 32 chroma samples in pixel-pair order.
AVX512_INLINE void storeChroma512(uint8_t *dst, __m512i lanes) {
  const __m512i packed =
      _mm512_maskz_permutexvar_epi64(0xFF, _mm512_load_si512(kFirstOfPairs512), _mm512_packus_epi16(lanes, lanes));
  _mm512_mask_storeu_epi8(dst, 0xFFFFFFFFu, packed);
}

// 64 pixels of two rows, as blue, green and red bytes in pixel order, to their luma and their
// 32 chroma samples.
AVX512_INLINE void storeYuv512(const TMatrix &m, const __m512i t[3], const __m512i d[3], uint8_t *yTop,
                               uint8_t *yBottom, uint8_t *u, uint8_t *v) {
  const __m512i ones = _mm512_set1_epi8(1), two = _mm512_set1_epi16(2);
  storeLuma512(yTop, m, t);
  storeLuma512(yBottom, m, d);
  __m512i mean[3];
  MARLO_UNROLL
  for (int ch = 0; ch < 3; ++ch) {
    // Neighbours summed by a multiply-add with ones, then up and down: 2 x 2 sums in order.
    const __m512i sums = _mm512_add_epi16(_mm512_maddubs_epi16(t[ch], ones), _mm512_maddubs_epi16(d[ch], ones));
    mean[ch] = _mm512_srli_epi16(_mm512_add_epi16(sums, two), 2);
  }
  storeChroma512(u, chromaLanes512(m.ur, m.ug, m.ub, mean[0], mean[1], mean[2]));
  storeChroma512(v, chromaLanes512(m.vr, m.vg, m.vb, mean[0], mean[1], mean[2]));
}

AVX512 void rowsAvx512(const TMatrix &matrix, const uint8_t *top, const uint8_t *bottom, int width, uint8_t *yTop,
                       uint8_t *yBottom, uint8_t *u, uint8_t *v) {
  const TMatrix m = matrix; // a copy the stores through bytes cannot alias: kept in registers
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    __m512i t[3], d[3];
    splitPixels512(top + 3 * x, t);
    splitPixels512(bottom + 3 * x, d);
    storeYuv512(m, t, d, yTop + x, yBottom + x, u + x / 2, v + x / 2);
  }
  rowsAvx2(m, top, bottom, x, width, yTop, yBottom, u, v);
}

struct TChromaTerms512 {
  __m512i b[2], g[2], r[2]; // for the pixels of the lo and hi luma unpacks
};

// 32 chroma samples' terms, each spread to the two pixels it covers. The level's rounding
// rides in each term, as in chromaTermLanes.
AVX512_INLINE TChromaTerms512 chromaTerms512(const TInverse &k, const uint8_t *u, const uint8_t *v) {
  const __m512i bias = _mm512_set1_epi16(128);
  const __m512i du =
      _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(u))), bias);
  const __m512i dv =
      _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(v))), bias);
  const __m512i round = _mm512_set1_epi16(32);
  const __m512i b =
      _mm512_add_epi16(_mm512_mulhrs_epi16(_mm512_slli_epi16(du, 8), _mm512_set1_epi16(k.bu)), round);
  const __m512i g = _mm512_sub_epi16(
      _mm512_add_epi16(_mm512_mulhrs_epi16(_mm512_slli_epi16(du, 7), _mm512_set1_epi16(k.gu)),
                       _mm512_mulhrs_epi16(_mm512_slli_epi16(dv, 7), _mm512_set1_epi16(k.gv))),
      round);
  const __m512i r =
      _mm512_add_epi16(_mm512_mulhrs_epi16(_mm512_slli_epi16(dv, 7), _mm512_set1_epi16(k.rv)), round);
  const __m512i lo = _mm512_load_si512(kSpread512.lo), hi = _mm512_load_si512(kSpread512.hi);
  return {{_mm512_permutexvar_epi16(lo, b), _mm512_permutexvar_epi16(hi, b)},
          {_mm512_permutexvar_epi16(lo, g), _mm512_permutexvar_epi16(hi, g)},
          {_mm512_permutexvar_epi16(lo, r), _mm512_permutexvar_epi16(hi, r)}};
}

// A level from a sum whose term carried the rounding.
AVX512_INLINE __m512i levelLanes512(__m512i sum64) { return _mm512_srai_epi16(sum64, 6); }

// One row of 64 pixels as blue, green and red bytes in pixel order.
AVX512_INLINE void bgrBytes512(const TInverse &k, const uint8_t *luma, const TChromaTerms512 &c, __m512i bytes[3]) {
  const __m512i y = _mm512_loadu_si512(luma), zero = _mm512_setzero_si512();
  const __m512i bias = _mm512_set1_epi16(k.yBias), cy = _mm512_set1_epi16(k.cy);
  __m512i channel[3][2];
  MARLO_UNROLL
  for (int h = 0; h < 2; ++h) {
    const __m512i y16 = h ? _mm512_unpackhi_epi8(y, zero) : _mm512_unpacklo_epi8(y, zero);
    const __m512i y64 = _mm512_mulhrs_epi16(_mm512_slli_epi16(_mm512_sub_epi16(y16, bias), 7), cy);
    channel[0][h] = levelLanes512(_mm512_adds_epi16(y64, c.b[h]));
    channel[1][h] = levelLanes512(_mm512_subs_epi16(y64, c.g[h]));
    channel[2][h] = levelLanes512(_mm512_adds_epi16(y64, c.r[h]));
  }
  MARLO_UNROLL
  for (int ch = 0; ch < 3; ++ch) bytes[ch] = _mm512_packus_epi16(channel[ch][0], channel[ch][1]);
}

AVX512_INLINE void storeBgr512(const TInverse &k, const uint8_t *luma, const TChromaTerms512 &c, uint8_t *dst) {
  __m512i bytes[3];
  bgrBytes512(k, luma, c, bytes);
  MARLO_UNROLL
  for (int p = 0; p < 3; ++p) _mm512_storeu_si512(dst + 64 * p, pick512(kMerge512, p, bytes[0], bytes[1], bytes[2]));
}

AVX512 void bgrRowsAvx512(const TInverse &inverse, const uint8_t *yTop, const uint8_t *yBottom, const uint8_t *u,
                          const uint8_t *v, int width, uint8_t *top, uint8_t *bottom) {
  const TInverse k = inverse; // a copy the stores through bytes cannot alias: kept in registers
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const TChromaTerms512 c = chromaTerms512(k, u + x / 2, v + x / 2);
    storeBgr512(k, yTop + x, c, top + 3 * x);
    storeBgr512(k, yBottom + x, c, bottom + 3 * x);
  }
  bgrRowsAvx2(inverse, yTop, yBottom, u, v, x, width, top, bottom);
}

// Two rows' columns [0, 64 k) through the colour, the table and back, all in registers; the
// number of columns done.
AVX512 int throughTableAvx512(const TInverse &inverse, const TMatrix &matrix, const uint8_t *yTopIn, const uint8_t *yBottomIn,
                              const uint8_t *uIn, const uint8_t *vIn, int width, const uint8_t table[256],
                              uint8_t *yTop, uint8_t *yBottom, uint8_t *u, uint8_t *v) {
  const TInverse k = inverse; // copies the stores through bytes cannot alias: kept in registers
  const TMatrix m = matrix;
  const TByteTable512 t = LoadByteTable512(table);
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const TChromaTerms512 c = chromaTerms512(k, uIn + x / 2, vIn + x / 2);
    __m512i top[3], bottom[3];
    bgrBytes512(k, yTopIn + x, c, top);
    bgrBytes512(k, yBottomIn + x, c, bottom);
    MARLO_UNROLL
    for (int ch = 0; ch < 3; ++ch) {
      top[ch] = LookUp512(top[ch], t);
      bottom[ch] = LookUp512(bottom[ch], t);
    }
    storeYuv512(m, top, bottom, yTop + x, yBottom + x, u + x / 2, v + x / 2);
  }
  return x;
}

#endif // MARLO_X86_KERNELS

std::vector<TYuvKernel> detectKernels() {
  std::vector<TYuvKernel> k{ykPortable};
#ifdef MARLO_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) k.push_back(ykAvx2);
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
    k.push_back(ykAvx512Vbmi);
#endif
  return k;
}

#ifdef MARLO_X86_KERNELS
void prefetchRow(const uint8_t *row, int bytes) {
  for (int x = 0; x < bytes; x += 64) _mm_prefetch(reinterpret_cast<const char *>(row + x), _MM_HINT_T0);
}
#endif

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
  case ykAvx512Vbmi: return "AVX-512";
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
    if (kernel == ykAvx512Vbmi && bottom) {
      rowsAvx512(m, top, bottom, width, yTop, yBottom, u, v);
      continue;
    }
    if (kernel == ykAvx2 && bottom) {
      rowsAvx2(m, top, bottom, 0, width, yTop, yBottom, u, v);
      continue;
    }
#endif
    rowsPortable(m, top, bottom, 0, width, yTop, yBottom, u, v);
  }
}

void Yuv420ToBgr(TYuvKernel kernel, const TYuv420Planes &in, int width, int height, uint8_t *bgr,
                 int bgrStride) {
  const TInverse &k = in.FullRange ? kFullInverse : kLimitedInverse;
  for (int y = 0; y < height; y += 2) {
    const uint8_t *yTop = in.Data[0] + ptrdiff_t(y) * in.Stride[0];
    const uint8_t *yBottom = y + 1 < height ? yTop + in.Stride[0] : nullptr;
    const uint8_t *u = in.Data[1] + ptrdiff_t(y / 2) * in.Stride[1];
    const uint8_t *v = in.Data[2] + ptrdiff_t(y / 2) * in.Stride[2];
    uint8_t *top = bgr + ptrdiff_t(y) * bgrStride;
    uint8_t *bottom = yBottom ? top + bgrStride : nullptr;
#ifdef MARLO_X86_KERNELS
    // A decoded picture comes from the decoding stage on another processor and is not in this
    // one's caches: the vector kernels would wait on every row, so the next rows are asked for
    // while these are converted.
    if (kernel != ykPortable && y + 3 < height) {
      prefetchRow(yTop + 2 * ptrdiff_t(in.Stride[0]), width);
      prefetchRow(yTop + 3 * ptrdiff_t(in.Stride[0]), width);
      prefetchRow(u + in.Stride[1], (width + 1) / 2);
      prefetchRow(v + in.Stride[2], (width + 1) / 2);
    }
    if (kernel == ykAvx512Vbmi && yBottom) {
      bgrRowsAvx512(k, yTop, yBottom, u, v, width, top, bottom);
      continue;
    }
    if (kernel == ykAvx2 && yBottom) {
      bgrRowsAvx2(k, yTop, yBottom, u, v, 0, width, top, bottom);
      continue;
    }
#endif
    bgrRowsPortable(k, yTop, yBottom, u, v, 0, width, top, bottom);
  }
}

TYuv420Planes PlanesAt(const TYuv420Planes &p, int x, int y) {
  return {{p.Data[0] + ptrdiff_t(y) * p.Stride[0] + x, p.Data[1] + ptrdiff_t(y / 2) * p.Stride[1] + x / 2,
           p.Data[2] + ptrdiff_t(y / 2) * p.Stride[2] + x / 2},
          {p.Stride[0], p.Stride[1], p.Stride[2]},
          p.FullRange};
}

void Yuv420ThroughTable(TYuvKernel kernel, const TYuv420Planes &in, int width, int height,
                        const uint8_t table[256], const TYuv420Planes &out) {
  // What the vector loop leaves goes through a bitmap of 64 columns: the two ways and the table.
  constexpr int kChunk = 64, kChunkBytes = 3 * kChunk;
  uint8_t bgr[2 * kChunkBytes];
  for (int y = 0; y < height; y += 2) {
    const int rows = std::min(2, height - y);
    int x = 0;
#ifdef MARLO_X86_KERNELS
    if (kernel == ykAvx512Vbmi && rows == 2) {
      const TYuv420Planes i = PlanesAt(in, 0, y), o = PlanesAt(out, 0, y);
      x = throughTableAvx512(in.FullRange ? kFullInverse : kLimitedInverse, out.FullRange ? kFull : kLimited,
                             i.Data[0], i.Data[0] + i.Stride[0], i.Data[1], i.Data[2], width, table, o.Data[0],
                             o.Data[0] + o.Stride[0], o.Data[1], o.Data[2]);
    }
#endif
    for (; x < width; x += kChunk) {
      const int n = std::min(kChunk, width - x);
      Yuv420ToBgr(kernel, PlanesAt(in, x, y), n, rows, bgr, kChunkBytes);
      for (int r = 0; r < rows; ++r)
        for (uint8_t *b = bgr + r * kChunkBytes, *end = b + 3 * n; b != end; ++b) *b = table[*b];
      BgrToYuv420(kernel, bgr, kChunkBytes, n, rows, PlanesAt(out, x, y));
    }
  }
}
