// A 256-entry byte table looked up 64 bytes at a time with AVX-512 VBMI, for the kernels that
// carry the "avx512f,avx512bw,avx512vl,avx512vbmi" target (or more). Only for x86 builds.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define MARLO_BYTE_TABLE_AVX512 inline __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline))

// The table in four registers of 64 entries.
struct TByteTable512 {
  __m512i Part[4];
};

MARLO_BYTE_TABLE_AVX512 TByteTable512 LoadByteTable512(const uint8_t table[256]) {
  return {{_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64), _mm512_loadu_si512(table + 128),
           _mm512_loadu_si512(table + 192)}};
}

// One permute looks a byte up among 128 entries; two of them and the index's top bit give all 256.
MARLO_BYTE_TABLE_AVX512 __m512i LookUp512(__m512i bytes, const TByteTable512 &t) {
  const __m512i low = _mm512_permutex2var_epi8(t.Part[0], bytes, t.Part[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.Part[2], bytes, t.Part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}
