// The AVX-512 kernels of the table writers. Palette indices: 32 pixels per step, each index
// picking its finished pixel from the 256-entry table held in eight registers (four two-register
// lookups, then the index's top two bits choose). RGB and RGBA samples: 16 pixels per step,
// every colour byte corrected through the 256-byte level table in four registers (two
// 128-entry byte lookups, the byte's top bit chooses), then packed as the plain loop packs.
// This whole file is compiled for those instructions; nothing reaches its kernels unless the
// processor has them.
#include "png/PngTablePackingWide.h"

#include "pixels/Avx512Target.h"

#if QEL_AVX512_TARGET

#include <immintrin.h>

QEL_BEGIN_AVX512

namespace qel::png {
namespace {

SInt32 IndexRow8(UInt8* image, const UInt8* indices, SInt32 count, const UInt16 palette[256]) {
  __m512i table[8];
  for (int k = 0; k < 8; ++k) table[k] = _mm512_loadu_si512(palette + 32 * k);
  const __m512i bit6 = _mm512_set1_epi16(0x40);
  const __m512i bit7 = _mm512_set1_epi16(0x80);
  SInt32 i = 0;
  for (; count - i >= 32; i += 32) {
    const __m512i index = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i)));
    const __m512i r0 = _mm512_permutex2var_epi16(table[0], index, table[1]);
    const __m512i r1 = _mm512_permutex2var_epi16(table[2], index, table[3]);
    const __m512i r2 = _mm512_permutex2var_epi16(table[4], index, table[5]);
    const __m512i r3 = _mm512_permutex2var_epi16(table[6], index, table[7]);
    const __mmask32 high6 = _mm512_test_epi16_mask(index, bit6);
    const __mmask32 high7 = _mm512_test_epi16_mask(index, bit7);
    const __m512i low = _mm512_mask_blend_epi16(high6, r0, r1);
    const __m512i high = _mm512_mask_blend_epi16(high6, r2, r3);
    _mm512_storeu_si512(image + 2 * static_cast<ptrdiff_t>(i), _mm512_mask_blend_epi16(high7, low, high));
  }
  return i;
}

struct TLevels {
  __m512i f[4];
};

inline TLevels LoadLevels(const TColourTables& tables) {
  TLevels levels;
  for (int k = 0; k < 4; ++k) levels.f[k] = _mm512_loadu_si512(tables.fLevels + 64 * k);
  return levels;
}

// Every byte through the level table.
inline __m512i Correct(const TLevels& levels, __m512i bytes) {
  const __m512i low = _mm512_permutex2var_epi8(levels.f[0], bytes, levels.f[1]);
  const __m512i high = _mm512_permutex2var_epi8(levels.f[2], bytes, levels.f[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

// Sixteen pixels whose red, green and blue are bytes 0, 1 and 2 of each 32-bit lane.
inline __m512i Lanes555(__m512i lanes) {
  const __m512i red = _mm512_and_si512(_mm512_slli_epi32(lanes, 7), _mm512_set1_epi32(0x7C00));
  const __m512i green = _mm512_and_si512(_mm512_srli_epi32(lanes, 6), _mm512_set1_epi32(0x03E0));
  const __m512i blue = _mm512_and_si512(_mm512_srli_epi32(lanes, 19), _mm512_set1_epi32(0x001F));
  return _mm512_or_si512(_mm512_or_si512(red, green), blue);
}

// The mask pixels of the straight alpha in byte 3 of each lane: the grey of 255 - alpha.
inline __m512i LanesMask(__m512i lanes) {
  const __m512i level = _mm512_sub_epi32(_mm512_set1_epi32(31), _mm512_srli_epi32(lanes, 27));
  return _mm512_or_si512(_mm512_or_si512(level, _mm512_slli_epi32(level, 5)), _mm512_slli_epi32(level, 10));
}

// Sixteen 16-bit pixels from the low halves of the lanes, stored high byte first.
inline void StoreSixteen(UInt8* at, __m512i lanes) {
  const __m256i pixels = _mm512_cvtepi32_epi16(lanes);
  const __m256i swapped = _mm256_or_si256(_mm256_slli_epi16(pixels, 8), _mm256_srli_epi16(pixels, 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), swapped);
}

template <bool kMask>
SInt32 RgbaRow(UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count, const TColourTables& tables) {
  const TLevels levels = LoadLevels(tables);
  SInt32 i = 0;
  for (; count - i >= 16; i += 16) {
    const __m512i lanes = _mm512_loadu_si512(samples + 4 * static_cast<ptrdiff_t>(i));
    StoreSixteen(image + 2 * static_cast<ptrdiff_t>(i), Lanes555(Correct(levels, lanes)));
    if constexpr (kMask) StoreSixteen(mask + 2 * static_cast<ptrdiff_t>(i), LanesMask(lanes));
  }
  return i;
}

SInt32 RgbaRowWithMask(UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count, const TColourTables& tables) {
  return RgbaRow<true>(image, mask, samples, count, tables);
}

SInt32 RgbaRowColourOnly(UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count, const TColourTables& tables) {
  return RgbaRow<false>(image, mask, samples, count, tables);
}

// Sixteen 3-byte pixels (48 bytes, loaded without touching a byte past them) spread one per lane.
SInt32 RgbRow(UInt8* image, UInt8*, const UInt8* samples, SInt32 count, const TColourTables& tables) {
  const TLevels levels = LoadLevels(tables);
  alignas(64) UInt8 spread[64];
  for (int k = 0; k < 16; ++k)
    for (int j = 0; j < 4; ++j) spread[4 * k + j] = static_cast<UInt8>(3 * k + (j < 3 ? j : 2));
  const __m512i toLanes = _mm512_load_si512(spread);
  const __mmask64 first48 = 0x0000FFFFFFFFFFFFull;
  SInt32 i = 0;
  for (; count - i >= 16; i += 16) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(first48, samples + 3 * static_cast<ptrdiff_t>(i));
    const __m512i lanes = _mm512_permutexvar_epi8(toLanes, Correct(levels, bytes));
    StoreSixteen(image + 2 * static_cast<ptrdiff_t>(i), Lanes555(lanes));
  }
  return i;
}

// The fourth byte of each 4-byte pixel through a 256-byte table (the alpha of RGBA rows),
// sixteen pixels a step; the other three bytes are not written.
SInt32 FourthBytes(UInt8* pixels, SInt32 count, const UInt8 table[256]) {
  __m512i lookup[4];
  for (int k = 0; k < 4; ++k) lookup[k] = _mm512_loadu_si512(table + 64 * k);
  const __mmask64 fourth = 0x8888888888888888ull;
  SInt32 i = 0;
  for (; count - i >= 16; i += 16) {
    UInt8* at = pixels + 4 * static_cast<ptrdiff_t>(i);
    const __m512i bytes = _mm512_loadu_si512(at);
    const __m512i low = _mm512_permutex2var_epi8(lookup[0], bytes, lookup[1]);
    const __m512i high = _mm512_permutex2var_epi8(lookup[2], bytes, lookup[3]);
    _mm512_mask_storeu_epi8(at, fourth, _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high));
  }
  return i;
}

// Whether each 4-byte pixel's fourth byte has a table entry that is not 0, sixteen pixels a
// step, as sixteen bits of the bitmap (two whole bytes).
SInt32 FourthByteBits(const UInt8* pixels, SInt32 count, const UInt8 table[256], UInt8* bits) {
  __m512i lookup[4];
  for (int k = 0; k < 4; ++k) lookup[k] = _mm512_loadu_si512(table + 64 * k);
  const __m512i fourth = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  SInt32 i = 0;
  for (; count - i >= 16; i += 16) {
    const __m512i bytes = _mm512_loadu_si512(pixels + 4 * static_cast<ptrdiff_t>(i));
    const __m512i low = _mm512_permutex2var_epi8(lookup[0], bytes, lookup[1]);
    const __m512i high = _mm512_permutex2var_epi8(lookup[2], bytes, lookup[3]);
    const __mmask16 set = _mm512_test_epi32_mask(_mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high), fourth);
    bits[i >> 3] = static_cast<UInt8>(set);
    bits[(i >> 3) + 1] = static_cast<UInt8>(set >> 8);
  }
  return i;
}

}  // namespace

TWideIndexKernel WideIndexKernel() { return qel::pixels::ProcessorHasAvx512Vbmi() ? IndexRow8 : nullptr; }

TWideByteKernel WideFourthByteKernel() { return qel::pixels::ProcessorHasAvx512Vbmi() ? FourthBytes : nullptr; }

TWideBitKernel WideFourthByteBitKernel() { return qel::pixels::ProcessorHasAvx512Vbmi() ? FourthByteBits : nullptr; }

TWideSampleKernel WideSampleKernel(TSampleKind kind, bool withMask) {
  if (!qel::pixels::ProcessorHasAvx512Vbmi()) return nullptr;
  switch (kind) {
    case TSampleKind::kRGB: return RgbRow;
    case TSampleKind::kRGBA: return withMask ? RgbaRowWithMask : RgbaRowColourOnly;
    default: return nullptr;
  }
}

}  // namespace qel::png

QEL_END_AVX512

#else

namespace qel::png {
TWideIndexKernel WideIndexKernel() { return nullptr; }
TWideByteKernel WideFourthByteKernel() { return nullptr; }
TWideBitKernel WideFourthByteBitKernel() { return nullptr; }
TWideSampleKernel WideSampleKernel(TSampleKind, bool) { return nullptr; }
}  // namespace qel::png

#endif
