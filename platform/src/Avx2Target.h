// Kernels compiled for AVX2 inside a library built for baseline x86-64.
//
// Contract:
// - QEL_AVX2_TARGET is 1 where the compiler can compile a region of a file for AVX2 (GCC or
//   Clang on x86-64), 0 elsewhere; a file's AVX2 kernels and their fallbacks choose by it.
// - Every function between QEL_BEGIN_AVX2 and QEL_END_AVX2 is compiled for AVX2. Such a region
//   defines no inline function another file could share (the linker might keep its AVX2 copy
//   for every caller): the headers a region uses come before it, but for <immintrin.h> and a
//   header of kernels meant to be compiled there (QuickDrawCopyVector.h).
// - ProcessorHasAvx2(): whether the processor runs AVX2, asked once; the kernels are handed out
//   only when it does.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QEL_AVX2_TARGET 1
#if defined(__clang__)
#define QEL_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QEL_END_AVX2 _Pragma("clang attribute pop")
#else
#define QEL_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QEL_END_AVX2 _Pragma("GCC pop_options")
#endif

namespace qel::platform {

inline bool ProcessorHasAvx2() {
  static const bool sHasAvx2 = __builtin_cpu_supports("avx2");
  return sHasAvx2;
}

}  // namespace qel::platform

#else
#define QEL_AVX2_TARGET 0
#endif
