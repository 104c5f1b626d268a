// The four row writers of the PNG decode: rows of 8-bit RGB samples, with or without an
// inverted-alpha byte, stored as 16-bit pixels (and 16-bit grey mask pixels) straight into the
// buffers. This is the decode's hot path: one pass per row, shifts and masks only, a separate
// loop for each sample step, and interlaced rows visiting only the columns they write. Whole
// rows go eight pixels at a time through SSE2 (the x86-64 baseline, so no processor check),
// and the plain loop finishes them.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixels/ColumnSelection.h"
#include "pixels/Pixels.h"

namespace {

using qel::pixels::Grey555;
using qel::pixels::Pixel555;
using qel::pixels::RowAddress;
using qel::pixels::SampleRowFits;
using qel::pixels::Store16;
using qel::pixels::TPackPath;
using qel::pixels::WriteFrom;
using qel::pixels::WriteSelected;

// Pixel i of a colour row: samples kStep bytes apart.
template <int kStep>
struct TColourPixel {
  UInt8* fImage;
  const UInt8* fSamples;
  void operator()(SInt32 i) const {
    const UInt8* s = fSamples + static_cast<ptrdiff_t>(i) * kStep;
    Store16(fImage + 2 * static_cast<ptrdiff_t>(i), Pixel555(s[0], s[1], s[2]));
  }
};

// Pixel i of a colour row with its mask pixel, from R, G, B and inverted alpha.
struct TColourAndMaskPixel {
  UInt8* fImage;
  UInt8* fMask;
  const UInt8* fSamples;
  void operator()(SInt32 i) const {
    const UInt8* s = fSamples + 4 * static_cast<ptrdiff_t>(i);
    Store16(fImage + 2 * static_cast<ptrdiff_t>(i), Pixel555(s[0], s[1], s[2]));
    Store16(fMask + 2 * static_cast<ptrdiff_t>(i), Grey555(s[3]));
  }
};

#if defined(__SSE2__)

inline __m128i Load128(const UInt8* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Four pixels whose red, green and blue are bytes 0, 1 and 2 of each 32-bit lane, as 16-bit
// pixels in the low half of the lanes (the high half 0).
inline __m128i Lanes555(__m128i lanes) {
  const __m128i red = _mm_and_si128(_mm_slli_epi32(lanes, 7), _mm_set1_epi32(0x7C00));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(lanes, 6), _mm_set1_epi32(0x03E0));
  const __m128i blue = _mm_and_si128(_mm_srli_epi32(lanes, 19), _mm_set1_epi32(0x001F));
  return _mm_or_si128(_mm_or_si128(red, green), blue);
}

// The grey mask pixels of byte 3 of each lane, likewise.
inline __m128i LanesGrey555(__m128i lanes) {
  const __m128i level = _mm_srli_epi32(lanes, 27);
  return _mm_or_si128(_mm_or_si128(level, _mm_slli_epi32(level, 5)), _mm_slli_epi32(level, 10));
}

// Four 3-byte pixels from the first 12 of 16 loaded bytes, one per lane (byte 3 of each lane
// is the next pixel's red, which Lanes555 drops).
inline __m128i SpreadThreeBytePixels(__m128i bytes) {
  const __m128i first = _mm_unpacklo_epi32(bytes, _mm_srli_si128(bytes, 3));
  const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(bytes, 6), _mm_srli_si128(bytes, 9));
  return _mm_unpacklo_epi64(first, second);
}

// Eight 16-bit pixels from two sets of lanes, stored high byte first. The values are below
// 0x8000, so the signed narrowing never saturates.
inline void StoreEight(UInt8* at, __m128i low, __m128i high) {
  const __m128i pixels = _mm_packs_epi32(low, high);
  const __m128i swapped = _mm_or_si128(_mm_slli_epi16(pixels, 8), _mm_srli_epi16(pixels, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), swapped);
}

// Each kernel writes the row's leading pixels eight at a time and answers how many it wrote;
// it never reads a sample byte beyond the row's last pixel.
SInt32 VectorColourRow4(UInt8* image, const UInt8* samples, SInt32 count) {
  SInt32 i = 0;
  for (; count - i >= 8; i += 8) {
    const UInt8* s = samples + 4 * static_cast<ptrdiff_t>(i);
    StoreEight(image + 2 * static_cast<ptrdiff_t>(i), Lanes555(Load128(s)), Lanes555(Load128(s + 16)));
  }
  return i;
}

// The second load ends 28 bytes after the group's first sample, within the row while at
// least ten pixels are left.
SInt32 VectorColourRow3(UInt8* image, const UInt8* samples, SInt32 count) {
  SInt32 i = 0;
  for (; count - i >= 10; i += 8) {
    const UInt8* s = samples + 3 * static_cast<ptrdiff_t>(i);
    StoreEight(image + 2 * static_cast<ptrdiff_t>(i), Lanes555(SpreadThreeBytePixels(Load128(s))),
               Lanes555(SpreadThreeBytePixels(Load128(s + 12))));
  }
  return i;
}

SInt32 VectorColourAndMaskRow(UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count) {
  SInt32 i = 0;
  for (; count - i >= 8; i += 8) {
    const UInt8* s = samples + 4 * static_cast<ptrdiff_t>(i);
    const __m128i low = Load128(s);
    const __m128i high = Load128(s + 16);
    StoreEight(image + 2 * static_cast<ptrdiff_t>(i), Lanes555(low), Lanes555(high));
    StoreEight(mask + 2 * static_cast<ptrdiff_t>(i), LanesGrey555(low), LanesGrey555(high));
  }
  return i;
}

#else

SInt32 VectorColourRow4(UInt8*, const UInt8*, SInt32) { return 0; }
SInt32 VectorColourRow3(UInt8*, const UInt8*, SInt32) { return 0; }
SInt32 VectorColourAndMaskRow(UInt8*, UInt8*, const UInt8*, SInt32) { return 0; }

#endif

void ColourRow(TPackPath path, UInt8* image, const UInt8* samples, SInt32 count, int step, UInt8 columnBits) {
  const bool vector = path == TPackPath::kVector && columnBits == 0xFF;
  if (step == 4) {
    const TColourPixel<4> pixel{image, samples};
    if (vector)
      WriteFrom(pixel, VectorColourRow4(image, samples, count), count);
    else
      WriteSelected(pixel, count, columnBits);
  } else {
    const TColourPixel<3> pixel{image, samples};
    if (vector)
      WriteFrom(pixel, VectorColourRow3(image, samples, count), count);
    else
      WriteSelected(pixel, count, columnBits);
  }
}

void ColourAndMaskRow(TPackPath path, UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count, UInt8 columnBits) {
  const TColourAndMaskPixel pixel{image, mask, samples};
  if (path == TPackPath::kVector && columnBits == 0xFF)
    WriteFrom(pixel, VectorColourAndMaskRow(image, mask, samples, count), count);
  else
    WriteSelected(pixel, count, columnBits);
}

bool ColourRowFits(const SetPixelRec* image, const UInt8* samples, SInt32 count, SInt32 row) {
  return image != nullptr && samples != nullptr && image->baseAddr != nullptr && SampleRowFits(*image, count, row, 16);
}

bool MaskFits(const SetPixelRec* mask) { return mask != nullptr && mask->baseAddr != nullptr; }

}  // namespace

namespace qel::pixels {

void PackColourRow(TPackPath path, UInt8* image, const UInt8* samples, SInt32 count, int step, UInt8 columnBits) {
  ColourRow(path, image, samples, count, step, columnBits);
}

void PackColourAndMaskRow(TPackPath path, UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count,
                          UInt8 columnBits) {
  ColourAndMaskRow(path, image, mask, samples, count, columnBits);
}

}  // namespace qel::pixels

extern "C" {

QEL_EXPORT void RGBSampleTo16bitGWorld(const SetPixelRec* image, const UInt8* samples, SInt32 count, SInt32 row,
                                       Boolean fourBytePixels) {
  if (!ColourRowFits(image, samples, count, row)) return;
  ColourRow(TPackPath::kVector, RowAddress(*image, row), samples, count, fourBytePixels ? 4 : 3, 0xFF);
}

QEL_EXPORT void RGBAlphaTo16bitGWorld(const SetPixelRec* image, const SetPixelRec* mask, const UInt8* samples,
                                      SInt32 count, SInt32 row) {
  if (!ColourRowFits(image, samples, count, row) || !MaskFits(mask)) return;
  ColourAndMaskRow(TPackPath::kVector, RowAddress(*image, row), RowAddress(*mask, row), samples, count, 0xFF);
}

QEL_EXPORT void InterlacedRGBTo16bitGWorld(const SetPixelRec* image, const UInt8* samples, SInt32 count, SInt32 row,
                                           UInt8 columnBits, Boolean fourBytePixels) {
  if (!ColourRowFits(image, samples, count, row)) return;
  ColourRow(TPackPath::kVector, RowAddress(*image, row), samples, count, fourBytePixels ? 4 : 3, columnBits);
}

QEL_EXPORT void InterlacedRGBAlphaTo16bitGWorld(const SetPixelRec* image, const SetPixelRec* mask, const UInt8* samples,
                                                SInt32 count, SInt32 row, UInt8 columnBits) {
  if (!ColourRowFits(image, samples, count, row) || !MaskFits(mask)) return;
  ColourAndMaskRow(TPackPath::kVector, RowAddress(*image, row), RowAddress(*mask, row), samples, count, columnBits);
}

}  // extern "C"
