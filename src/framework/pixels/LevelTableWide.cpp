// The AVX-512 level-table kernel (LevelTableWide.h). This whole file is compiled for AVX-512
// BW and VBMI; nothing reaches its kernel unless the processor has them.
#include "pixels/LevelTableWide.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge source of their
// unmasked forms, which -Wmaybe-uninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

namespace qel::pixels {
namespace {

SInt32 LevelBytes(UInt8* out, const UInt8* in, SInt32 bytes, const UInt8 table[256], UInt64 keep) {
  __m512i lookup[4];
  for (int k = 0; k < 4; ++k) lookup[k] = _mm512_loadu_si512(table + 64 * k);
  const __mmask64 kept = keep;
  SInt32 i = 0;
  for (; bytes - i >= 64; i += 64) {
    const __m512i from = _mm512_loadu_si512(in + i);
    // Two 128-entry lookups; the byte's top bit chooses between them.
    const __m512i low = _mm512_permutex2var_epi8(lookup[0], from, lookup[1]);
    const __m512i high = _mm512_permutex2var_epi8(lookup[2], from, lookup[3]);
    const __m512i levels = _mm512_mask_blend_epi8(_mm512_movepi8_mask(from), low, high);
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(kept, levels, from));
  }
  return i;
}

bool HasWideInstructions() {
  static const bool sHas =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return sHas;
}

}  // namespace

TLevelKernel WideLevelKernel() { return HasWideInstructions() ? LevelBytes : nullptr; }

}  // namespace qel::pixels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#else

namespace qel::pixels {
TLevelKernel WideLevelKernel() { return nullptr; }
}  // namespace qel::pixels

#endif
