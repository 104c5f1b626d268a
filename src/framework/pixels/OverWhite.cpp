// Composing 16-bit pixels over white through a 16-bit mask, in place: a frame that replaces
// its region keeps one world instead of being copied into a new white one.
#include "pixels/OverWhite.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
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
SInt32 RowOverWhite(UInt8* pixels, const UInt8* mask, SInt32 width) {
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

}  // namespace

void FlattenOverWhite16(const SetPixelRec& pixels, const SetPixelRec& mask, SInt32 width, SInt32 height) {
  for (SInt32 y = 0; y < height; ++y) {
    UInt8* row = RowAddress(pixels, y);
    const UInt8* levels = RowAddress(mask, y);
    SInt32 x = 0;
#if defined(__SSE2__)
    x = RowOverWhite(row, levels, width);
#endif
    for (; x < width; ++x) {
      UInt8* at = row + 2 * static_cast<ptrdiff_t>(x);
      Store16(at, PixelOverWhite(Load16(at), Load16(levels + 2 * static_cast<ptrdiff_t>(x))));
    }
  }
}

}  // namespace qel::pixels
