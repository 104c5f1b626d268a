// Kernels compiled for AVX-512 (BW and VBMI: the byte lookups of two registers) inside
// libraries built for baseline x86-64.
//
// Contract:
// - QEL_AVX512_TARGET is 1 where the compiler can compile a region of a file for those
//   instructions (GCC or Clang on x86-64), 0 elsewhere; a file's kernels and their fallbacks
//   choose by it.
// - Every function between QEL_BEGIN_AVX512 and QEL_END_AVX512 is compiled for them. Such a
//   region defines no inline function another file could share (the linker might keep its
//   AVX-512 copy for every caller): the headers a region uses come before it, but for
//   <immintrin.h>. GCC's -Wmaybe-uninitialized is off inside it: GCC 12's AVX-512 intrinsics
//   pass an undefined vector as the unused merge source of their unmasked forms, which it
//   reports at every shift and narrowing.
// - ProcessorHasAvx512Vbmi(): whether the processor runs AVX-512 F, BW and VBMI, asked once;
//   the kernels are handed out only when it does.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QEL_AVX512_TARGET 1
#if defined(__clang__)
#define QEL_BEGIN_AVX512 \
  _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx512vbmi\"))), apply_to = function)")
#define QEL_END_AVX512 _Pragma("clang attribute pop")
#else
#define QEL_BEGIN_AVX512                                                                                            \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw,avx512vbmi\")") _Pragma("GCC diagnostic push") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define QEL_END_AVX512 _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif

namespace qel::pixels {

inline bool ProcessorHasAvx512Vbmi() {
  static const bool sHas =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return sHas;
}

}  // namespace qel::pixels

#else
#define QEL_AVX512_TARGET 0
#endif
