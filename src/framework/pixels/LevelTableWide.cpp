// The AVX-512 level-table kernel (LevelTableWide.h). Its one function is compiled for AVX-512
// BW and VBMI; nothing reaches it unless the processor has them.
#include "pixels/LevelTableWide.h"

#include "pixels/Avx512Target.h"

#if QEL_AVX512_TARGET

#include <immintrin.h>

namespace qel::pixels {
namespace {

QEL_BEGIN_AVX512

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

QEL_END_AVX512

}  // namespace

TLevelKernel WideLevelKernel() { return ProcessorHasAvx512Vbmi() ? LevelBytes : nullptr; }

}  // namespace qel::pixels

#else

namespace qel::pixels {
TLevelKernel WideLevelKernel() { return nullptr; }
}  // namespace qel::pixels

#endif
