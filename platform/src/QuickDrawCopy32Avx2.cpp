// The AVX2 row kernels of copies between 32-bit maps (QuickDrawCopy32.h). This whole file is
// compiled for AVX2 and shares no inline function with other files; Copy32Kernels hands the
// kernels out only when the processor has AVX2. Pixels are four bytes, x R G B: read as a
// little-endian word the unused x byte is the low one, which every store clears.
#include "QuickDrawCopy32.h"

#include <cstring>

#include "Avx2Target.h"

#if QEL_AVX2_TARGET
QEL_BEGIN_AVX2

#include <immintrin.h>

namespace qel::platform {
namespace {

using V = __m256i;

constexpr uint32_t kColourBits = 0xFFFFFF00u;
constexpr std::size_t kLine = 64;

inline V Colours() { return _mm256_set1_epi32(static_cast<int>(kColourBits)); }
inline V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }

template <bool Stream>
inline void Store(uint8_t* p, V v) {
  if constexpr (Stream)
    _mm256_stream_si256(reinterpret_cast<V*>(p), v);
  else
    _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
}

inline void Prefetch(const uint8_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }

// One pixel, its x byte cleared.
inline void CopyPixel(const uint8_t* s, uint8_t* d) {
  uint32_t v;
  std::memcpy(&v, s, 4);
  v &= kColourBits;
  std::memcpy(d, &v, 4);
}

// A store to p and, when twin is not 0, to p + twin: a second destination row that gets the
// same pixels.
template <bool Stream>
inline void Put(uint8_t* p, V v, std::ptrdiff_t twin) {
  Store<Stream>(p, v);
  if (twin) Store<Stream>(p + twin, v);
}

inline void CopyPixel(const uint8_t* s, uint8_t* d, std::ptrdiff_t twin) {
  CopyPixel(s, d);
  if (twin) CopyPixel(s, d + twin);
}

// Pixels to do one by one before d is 32-byte aligned, so that no vector store (and, where the
// source lies as the destination does, no load) splits across cache lines: frames and ports
// begin 16 bytes into their memory, where half of all 32-byte accesses would split.
template <bool Stream>
inline std::size_t Head(const uint8_t* d, std::size_t n) {
  const std::size_t misalignment = reinterpret_cast<uintptr_t>(d) & 31;
  if (!Stream && (misalignment & 3) != 0) return 0;  // rows that never align
  const std::size_t head = misalignment ? (32 - misalignment) / 4 : 0;
  return head < n ? head : n;
}

// Streaming only where the row's pixels can reach 32-byte alignment, and its twin's with them.
inline bool CanStream(const uint8_t* d, std::ptrdiff_t twin = 0) {
  return (reinterpret_cast<uintptr_t>(d) & 3) == 0 && (twin & 31) == 0;
}

template <bool Stream>
void UnitRow(const uint8_t* s, uint8_t* d, std::size_t n, const uint8_t* ahead, const uint8_t* dstAhead) {
  const V keep = Colours();
  std::size_t j = Head<Stream>(d, n);
  for (std::size_t k = 0; k < j; ++k) CopyPixel(s + 4 * k, d + 4 * k);
  if ((reinterpret_cast<uintptr_t>(d + 4 * j) & 31) == 0 && (reinterpret_cast<uintptr_t>(s + 4 * j) & 31) == 16 &&
      j + 28 <= n) {
    // The source lies half a vector off the destination's alignment (a frame and a port whose
    // memory begins 16 and 32 bytes into a line): aligned loads, each output vector joined
    // from the halves of two, instead of loads that split a line every other time. The first
    // vector is loaded as it lies, so that no load reaches before the row.
    Store<Stream>(d + 4 * j, _mm256_and_si256(Load(s + 4 * j), keep));
    j += 8;
    V previous = _mm256_load_si256(reinterpret_cast<const V*>(s + 4 * j - 16));
    for (; j + 20 <= n; j += 16) {
      if (ahead) Prefetch(ahead + 4 * j);
      if (dstAhead) Prefetch(dstAhead + 4 * j);
      const V b1 = _mm256_load_si256(reinterpret_cast<const V*>(s + 4 * j + 16));
      const V b2 = _mm256_load_si256(reinterpret_cast<const V*>(s + 4 * j + 48));
      Store<Stream>(d + 4 * j, _mm256_and_si256(_mm256_permute2x128_si256(previous, b1, 0x21), keep));
      Store<Stream>(d + 4 * j + 32, _mm256_and_si256(_mm256_permute2x128_si256(b1, b2, 0x21), keep));
      previous = b2;
    }
  }
  for (; j + 16 <= n; j += 16) {
    if (ahead) Prefetch(ahead + 4 * j);
    if (dstAhead) Prefetch(dstAhead + 4 * j);
    const V a = _mm256_and_si256(Load(s + 4 * j), keep), b = _mm256_and_si256(Load(s + 4 * j + 32), keep);
    Store<Stream>(d + 4 * j, a);
    Store<Stream>(d + 4 * j + 32, b);
  }
  if (ahead && j < n) Prefetch(ahead + 4 * j);
  for (; j + 8 <= n; j += 8) Store<Stream>(d + 4 * j, _mm256_and_si256(Load(s + 4 * j), keep));
  for (; j < n; ++j) CopyPixel(s + 4 * j, d + 4 * j);
}

void Unit(const uint8_t* s, uint8_t* d, std::size_t n, const uint8_t* ahead, const uint8_t* dstAhead, bool stream) {
  if (stream && CanStream(d))
    UnitRow<true>(s, d, n, ahead, nullptr);
  else
    UnitRow<false>(s, d, n, ahead, dstAhead);
}

template <bool Stream>
void HalveRow(const uint8_t* s, uint8_t* d, std::ptrdiff_t twin, std::size_t n, const uint8_t* ahead) {
  const V keep = Colours();
  std::size_t j = Head<Stream>(d, n);
  for (std::size_t k = 0; k < j; ++k) CopyPixel(s + 8 * k, d + 4 * k, twin);
  // Eight pixels from sixteen: the even ones of each half, then the halves' quarters in order.
  // The loop stops while the sixteenth pixel still belongs to the row (the last sample is
  // pixel 2n - 2).
  for (; j + 8 < n; j += 8) {
    if (ahead) {
      Prefetch(ahead + 8 * j);
      Prefetch(ahead + 8 * j + kLine - 1);
    }
    const V a = Load(s + 8 * j), b = Load(s + 8 * j + 32);
    const V even =
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    Put<Stream>(d + 4 * j, _mm256_and_si256(_mm256_permute4x64_epi64(even, 0xD8), keep), twin);
  }
  for (; j < n; ++j) CopyPixel(s + 8 * j, d + 4 * j, twin);
}

void Halve(const uint8_t* s, uint8_t* d, std::ptrdiff_t twin, std::size_t n, const uint8_t* ahead, bool stream) {
  if (stream && CanStream(d, twin))
    HalveRow<true>(s, d, twin, n, ahead);
  else
    HalveRow<false>(s, d, twin, n, ahead);
}

template <bool Stream>
void DoubleRow(const uint8_t* s, uint8_t* d, std::ptrdiff_t twin, std::size_t n, unsigned phase, const uint8_t* ahead) {
  const V keep = Colours();
  std::size_t j = Head<Stream>(d, n);
  for (std::size_t k = 0; k < j; ++k) CopyPixel(s + 4 * ((k + phase) / 2), d + 4 * k, twin);
  // Eight pixels from the eight that begin at source pixel (j + phase) / 2, of which the first
  // four or five are used; the loop stops while all eight belong to the row.
  const std::size_t sourceCount = (n - 1 + phase) / 2 + 1;
  const V spread[2] = {_mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), _mm256_setr_epi32(0, 1, 1, 2, 2, 3, 3, 4)};
  for (; j + 8 <= n && (j + phase) / 2 + 8 <= sourceCount; j += 8) {
    const std::size_t from = (j + phase) / 2;
    if (ahead && (j & 15) == 0) Prefetch(ahead + 4 * from);
    const V pixels = Load(s + 4 * from);
    Put<Stream>(d + 4 * j, _mm256_and_si256(_mm256_permutevar8x32_epi32(pixels, spread[(j + phase) & 1]), keep), twin);
  }
  for (; j < n; ++j) CopyPixel(s + 4 * ((j + phase) / 2), d + 4 * j, twin);
}

void Double(const uint8_t* s, uint8_t* d, std::ptrdiff_t twin, std::size_t n, unsigned phase, const uint8_t* ahead,
            bool stream) {
  if (stream && CanStream(d, twin))
    DoubleRow<true>(s, d, twin, n, phase, ahead);
  else
    DoubleRow<false>(s, d, twin, n, phase, ahead);
}

template <bool Stream>
void SampledRow(const uint8_t* s, const uint32_t* offsets, uint8_t* d, std::ptrdiff_t twin, std::size_t n,
                std::size_t readable, const uint8_t* ahead) {
  const V keep = Colours();
  std::size_t j = Head<Stream>(d, n);
  for (std::size_t k = 0; k < j; ++k) CopyPixel(s + offsets[k], d + 4 * k, twin);
  // Eight samples at a time from the few vectors of pixels that hold them (samples never go
  // back, so a group spans its first to its last): each vector's lanes are put in place by a
  // permute and the right ones kept. Groups that span more than four vectors, or whose vectors
  // would reach past the row, are copied pixel by pixel.
  for (; j + 8 <= n; j += 8) {
    const uint32_t first = offsets[j], last = offsets[j + 7];
    if (ahead) {
      Prefetch(ahead + first);
      Prefetch(ahead + last);
    }
    const std::size_t vectors = ((last - first) / 4 + 8) / 8;
    if (vectors > 4 || first + 32 * vectors > readable) {
      for (std::size_t k = j; k < j + 8; ++k) CopyPixel(s + offsets[k], d + 4 * k, twin);
      continue;
    }
    const V at = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const V*>(offsets + j)),
                                                    _mm256_set1_epi32(static_cast<int>(first))),
                                   2);
    const uint8_t* p = s + first;
    V pixels = _mm256_permutevar8x32_epi32(Load(p), at);
    for (std::size_t v = 1; v < vectors; ++v) {
      const V part = _mm256_permutevar8x32_epi32(Load(p + 32 * v), at);
      pixels = _mm256_blendv_epi8(pixels, part, _mm256_cmpgt_epi32(at, _mm256_set1_epi32(static_cast<int>(8 * v - 1))));
    }
    Put<Stream>(d + 4 * j, _mm256_and_si256(pixels, keep), twin);
  }
  for (; j < n; ++j) CopyPixel(s + offsets[j], d + 4 * j, twin);
}

void Sampled(const uint8_t* s, const uint32_t* offsets, uint8_t* d, std::ptrdiff_t twin, std::size_t n,
             std::size_t readable, const uint8_t* ahead, bool stream) {
  if (stream && CanStream(d, twin))
    SampledRow<true>(s, offsets, d, twin, n, readable, ahead);
  else
    SampledRow<false>(s, offsets, d, twin, n, readable, ahead);
}

// (x + 127) / 255 for x <= 255 * 255, in 16-bit lanes: (x + 127) * 0x8081 >> 23, exact there.
inline V DivideBy255(V x) {
  return _mm256_srli_epi16(
      _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(127)), _mm256_set1_epi16(static_cast<short>(0x8081))),
      7);
}

// One pixel through its grey level.
inline void BlendPixel(const uint8_t* s, uint32_t m, uint8_t* d) {
  if (m == 255) return;
  uint8_t out[4] = {0, 0, 0, 0};
  for (int k = 1; k < 4; ++k) out[k] = static_cast<uint8_t>((s[k] * (255 - m) + d[k] * m + 127) / 255);
  std::memcpy(d, out, 4);
}

void Blend(const uint8_t* s, const uint8_t* m, uint8_t* d, std::size_t n, const TBlendAhead& ahead) {
  const V keep = Colours(), zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
  // The level of each pixel in the four 16-bit lanes of its channels: within each half, the
  // two pixels that unpacking a half's low or high eight bytes gives.
  const V lowLevels = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1, 4, -1, 4,
                                       -1, 5, -1, 5, -1, 5, -1, 5, -1);
  const V highLevels = _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1, 6, -1, 6, -1, 6, -1, 6,
                                        -1, 7, -1, 7, -1, 7, -1, 7, -1);
  std::size_t j = Head<false>(d, n);
  for (std::size_t k = 0; k < j; ++k) BlendPixel(s + 4 * k, m[k], d + 4 * k);
  for (; j + 8 <= n; j += 8) {
    if ((j & 15) == 0) {
      if (ahead.fSrc) Prefetch(ahead.fSrc + 4 * j);
      if (ahead.fDst) Prefetch(ahead.fDst + 4 * j);
      if (ahead.fMask && (j & 63) == 0) Prefetch(ahead.fMask + j);
    }
    uint64_t levels8;
    std::memcpy(&levels8, m + j, 8);
    if (levels8 == ~uint64_t{0}) continue;  // all white: the destination stays
    const V src = Load(s + 4 * j);
    if (levels8 == 0) {
      _mm256_storeu_si256(reinterpret_cast<V*>(d + 4 * j), _mm256_and_si256(src, keep));
      continue;
    }
    const V dst = Load(d + 4 * j);
    const V levels = _mm256_set1_epi64x(static_cast<long long>(levels8));
    const V mLow = _mm256_shuffle_epi8(levels, lowLevels), mHigh = _mm256_shuffle_epi8(levels, highLevels);
    const V low =
        DivideBy255(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(src, zero), _mm256_sub_epi16(full, mLow)),
                                     _mm256_mullo_epi16(_mm256_unpacklo_epi8(dst, zero), mLow)));
    const V high =
        DivideBy255(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(src, zero), _mm256_sub_epi16(full, mHigh)),
                                     _mm256_mullo_epi16(_mm256_unpackhi_epi8(dst, zero), mHigh)));
    const V blended = _mm256_and_si256(_mm256_packus_epi16(low, high), keep);
    // White pixels keep the destination whole, its x byte too (a byte of the group is 255 when
    // it has no bit clear; most groups of a gradual mask have none).
    const uint64_t notWhite = ~levels8;
    if (((notWhite - 0x0101010101010101u) & ~notWhite & 0x8080808080808080u) == 0) {
      _mm256_storeu_si256(reinterpret_cast<V*>(d + 4 * j), blended);
      continue;
    }
    const V white = _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + j))),
                                       _mm256_set1_epi32(255));
    _mm256_storeu_si256(reinterpret_cast<V*>(d + 4 * j), _mm256_blendv_epi8(blended, dst, white));
  }
  for (; j < n; ++j) BlendPixel(s + 4 * j, m[j], d + 4 * j);
}

void EndStreaming() { _mm_sfence(); }

const TCopy32Kernels sKernels = {&Unit, &Halve, &Double, &Sampled, &Blend, &EndStreaming};

}  // namespace
}  // namespace qel::platform

QEL_END_AVX2

namespace qel::platform {

const TCopy32Kernels* Copy32Kernels() { return ProcessorHasAvx2() ? &sKernels : nullptr; }

}  // namespace qel::platform

#else

namespace qel::platform {

const TCopy32Kernels* Copy32Kernels() { return nullptr; }

}  // namespace qel::platform

#endif
