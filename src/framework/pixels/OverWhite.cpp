// Composing 16-bit pixels over white through a 16-bit mask, in place: a frame that replaces
// its region keeps one world instead of being copied into a new white one.
#include "pixels/OverWhite.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QEL_OVER_WHITE_AVX2 1
#endif

#include "pixels/Pixels.h"

namespace qel::pixels {
namespace {

// One channel over white: (c * (31 - m) + 31 * m + 15) / 31.
inline UInt32 OverWhite(UInt32 c, UInt32 m) { return (c * (31 - m) + 31 * m + 15) / 31; }

inline UInt16 PixelOverWhite(UInt16 pixel, UInt16 mask) {
  UInt32 out = 0;
  for (int shift = 10; shift >= 0; shift -= 5)
    out |= OverWhite((pixel >> shift) & 31u, (mask >> shift) & 31u) << shift;
  return static_cast<UInt16>(out);
}

#if defined(__SSE2__)
// The two bytes of every 16-bit lane exchanged: stored pixels (high byte first) to numbers
// and back.
inline __m128i Swap16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

// One channel of eight pixels over white. The sum stays below 977, where multiplying by 33826
// and keeping the top 12 of 32 bits divides by 31 exactly.
inline __m128i OverWhite(__m128i c, __m128i m) {
  const __m128i five = _mm_set1_epi16(31);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(c, _mm_sub_epi16(five, m)), _mm_mullo_epi16(m, five)),
                                    _mm_set1_epi16(15));
  return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(33826))), 4);
}

// Eight pixels at a time; answers how many it did. Groups whose mask is wholly black or wholly
// white, most of an image with a little soft edge, take no arithmetic.
SInt32 VectorRowOverWhite(UInt8* pixels, const UInt8* mask, SInt32 width) {
  const __m128i colourBits = _mm_set1_epi16(0x7FFF);
  const __m128i storedColourBits = Swap16(colourBits);  // bit 15 of a stored pixel, cleared
  const __m128i five = _mm_set1_epi16(31);
  SInt32 x = 0;
  for (; x + 8 <= width; x += 8) {
    UInt8* at = pixels + 2 * static_cast<ptrdiff_t>(x);
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i level =
        _mm_and_si128(Swap16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 2 * static_cast<ptrdiff_t>(x)))),
                      colourBits);
    __m128i out;
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(level, _mm_setzero_si128())) == 0xFFFF) {
      out = _mm_and_si128(stored, storedColourBits);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi16(level, colourBits)) == 0xFFFF) {
      out = storedColourBits;
    } else {
      const __m128i v = Swap16(stored);
      const __m128i r = OverWhite(_mm_and_si128(_mm_srli_epi16(v, 10), five), _mm_srli_epi16(level, 10));
      const __m128i g =
          OverWhite(_mm_and_si128(_mm_srli_epi16(v, 5), five), _mm_and_si128(_mm_srli_epi16(level, 5), five));
      const __m128i b = OverWhite(_mm_and_si128(v, five), _mm_and_si128(level, five));
      out = Swap16(_mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 10), _mm_slli_epi16(g, 5)), b));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), out);
  }
  return x;
}
#endif

#if defined(QEL_OVER_WHITE_AVX2)
// Sixteen pixels at a time for processors with AVX2. Written on the complements u = 31 - c
// and v = 31 - m, the same sum reads 31 - (u * v + 15) / 31, one multiplication a channel;
// u * v + 15 stays below 977, so the division is the one above.
__attribute__((target("avx2"))) inline __m256i Avx2Channel(__m256i u, __m256i v) {
  const __m256i five = _mm256_set1_epi16(31);
  const __m256i sum =
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(u, five), _mm256_and_si256(v, five)), _mm256_set1_epi16(15));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(33826))), 4);
}

// Sixteen stored pixels through sixteen stored mask pixels. Groups whose mask is wholly black
// or wholly white, most of an image with a little soft edge, take no arithmetic.
__attribute__((target("avx2"))) inline __m256i Avx2Sixteen(__m256i stored, __m256i levels) {
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  const __m256i colourBits = _mm256_set1_epi16(0x7FFF);
  const __m256i storedColourBits = _mm256_set1_epi16(static_cast<short>(0xFF7F));
  const __m256i mask = _mm256_and_si256(levels, storedColourBits);
  if (_mm256_testz_si256(mask, mask)) return _mm256_and_si256(stored, storedColourBits);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(mask, storedColourBits)) == -1) return storedColourBits;
  const __m256i u = _mm256_xor_si256(_mm256_shuffle_epi8(stored, swap), colourBits);
  const __m256i v = _mm256_xor_si256(_mm256_shuffle_epi8(mask, swap), colourBits);
  const __m256i r = Avx2Channel(_mm256_srli_epi16(u, 10), _mm256_srli_epi16(v, 10));
  const __m256i g = Avx2Channel(_mm256_srli_epi16(u, 5), _mm256_srli_epi16(v, 5));
  const __m256i b = Avx2Channel(u, v);
  const __m256i out = _mm256_xor_si256(
      _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 10), _mm256_slli_epi16(g, 5)), b), colourBits);
  return _mm256_shuffle_epi8(out, swap);
}

__attribute__((target("avx2"))) inline __m256i Avx2Load(const UInt8* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The whole row. Its last sixteen pixels, when the row does not end on a group, are composed
// once more from the values they had before, over the ones the groups wrote (so that no pixel
// is composed twice); a row of fewer than sixteen goes through a copy, padded with opaque
// mask pixels.
__attribute__((target("avx2"))) void Avx2RowOverWhite(UInt8* pixels, const UInt8* mask, SInt32 width) {
  if (width < 16) {
    const size_t bytes = 2 * static_cast<size_t>(width);
    UInt8 shortPixels[32] = {};
    UInt8 shortLevels[32] = {};
    std::memcpy(shortPixels, pixels, bytes);
    std::memcpy(shortLevels, mask, bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(shortPixels), Avx2Sixteen(Avx2Load(shortPixels), Avx2Load(shortLevels)));
    std::memcpy(pixels, shortPixels, bytes);
    return;
  }
  const ptrdiff_t last = 2 * static_cast<ptrdiff_t>(width - 16);
  const __m256i lastStored = Avx2Load(pixels + last);
  for (ptrdiff_t at = 0; at + 32 <= 2 * static_cast<ptrdiff_t>(width); at += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + at), Avx2Sixteen(Avx2Load(pixels + at), Avx2Load(mask + at)));
  if (width % 16 != 0)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + last), Avx2Sixteen(lastStored, Avx2Load(mask + last)));
}

bool HasAvx2() {
  static const bool sHas = __builtin_cpu_supports("avx2");
  return sHas;
}
#endif

}  // namespace

void RowOverWhite16(UInt8* pixels, const UInt8* mask, SInt32 width) {
#if defined(QEL_OVER_WHITE_AVX2)
  if (HasAvx2()) {
    Avx2RowOverWhite(pixels, mask, width);
    return;
  }
#endif
  SInt32 x = 0;
#if defined(__SSE2__)
  x = VectorRowOverWhite(pixels, mask, width);
#endif
  for (; x < width; ++x) {
    UInt8* at = pixels + 2 * static_cast<ptrdiff_t>(x);
    Store16(at, PixelOverWhite(Load16(at), Load16(mask + 2 * static_cast<ptrdiff_t>(x))));
  }
}

void FlattenOverWhite16(const SetPixelRec& pixels, const SetPixelRec& mask, SInt32 width, SInt32 height) {
  for (SInt32 y = 0; y < height; ++y) RowOverWhite16(RowAddress(pixels, y), RowAddress(mask, y), width);
}

}  // namespace qel::pixels
