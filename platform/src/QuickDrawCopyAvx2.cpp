// The AVX2 row kernels of the fast copy paths: the kernels of QuickDrawCopyVector.h over 256-bit
// vectors. This whole file is compiled for AVX2, so it uses no inline function that another
// file could share; WideVectorRow hands its kernels out only when the processor has AVX2.
#include "QuickDrawCopyAvx2.h"

#include "Avx2Target.h"

#if QEL_AVX2_TARGET
QEL_BEGIN_AVX2

#include <immintrin.h>

#include "QuickDrawCopyVector.h"

namespace qel::platform {
namespace {

struct TAvx2Ops {
  using V = __m256i;
  static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V AndNot(V k, V a) { return _mm256_andnot_si256(k, a); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  template <int N>
  static V Slli16(V v) {
    return _mm256_slli_epi16(v, N);
  }
  template <int N>
  static V Srli16(V v) {
    return _mm256_srli_epi16(v, N);
  }
  template <int N>
  static V Srli32(V v) {
    return _mm256_srli_epi32(v, N);
  }
  static V Set16(short v) { return _mm256_set1_epi16(v); }
  static V Set32(int v) { return _mm256_set1_epi32(v); }
  static V Zero() { return _mm256_setzero_si256(); }
  static V Packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
  static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  static V Swap16(V v) {
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                                   4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  }
  static bool All(V v) { return _mm256_movemask_epi8(v) == -1; }
  static bool Any(V v) { return _mm256_movemask_epi8(v) != 0; }
  static V Order16(V v) { return _mm256_permute4x64_epi64(v, 0xD8); }
};

using TKernels = TVectorKernels<TAvx2Ops>;

// Entries by [source is 32-bit][destination is 32-bit][masked].
const TVectorRow sKernels[2][2][2] = {
    {{&TKernels::Row<16, 16, false>, &TKernels::Row<16, 16, true>},
     {&TKernels::Row<16, 32, false>, &TKernels::Row<16, 32, true>}},
    {{&TKernels::Row<32, 16, false>, &TKernels::Row<32, 16, true>},
     {&TKernels::Row<32, 32, false>, &TKernels::Row<32, 32, true>}},
};

}  // namespace
}  // namespace qel::platform

QEL_END_AVX2

namespace qel::platform {

TVectorRow WideVectorRow(int srcDepth, int dstDepth, bool masked) {
  if (!ProcessorHasAvx2() || (srcDepth != 16 && srcDepth != 32) || (dstDepth != 16 && dstDepth != 32)) return nullptr;
  return sKernels[srcDepth == 32][dstDepth == 32][masked];
}

}  // namespace qel::platform

#else

namespace qel::platform {

TVectorRow WideVectorRow(int, int, bool) { return nullptr; }

}  // namespace qel::platform

#endif
