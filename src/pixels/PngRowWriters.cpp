// The four row writers of the PNG decode: rows of 8-bit RGB samples, with or without an
// inverted-alpha byte, stored as 16-bit pixels (and 16-bit grey mask pixels) straight into the
// buffers. This is the decode's hot path: one pass per row, shifts and masks only, a separate
// loop for each sample step, and interlaced rows visiting only the columns they write.
#include <array>

#include "pixels/Pixels.h"

namespace {

using qel::pixels::Grey555;
using qel::pixels::Pixel555;
using qel::pixels::RowAddress;
using qel::pixels::SampleRowFits;
using qel::pixels::Store16;

// The columns (0 to 7) of each group of eight that an interlace column mask selects, so that
// an interlaced row steps from one wanted column to the next without testing the others.
struct TColumnSet {
  UInt8 fCount;
  UInt8 fColumns[8];
};

constexpr std::array<TColumnSet, 256> MakeColumnSets() {
  std::array<TColumnSet, 256> sets{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    TColumnSet& set = sets[bits];
    for (unsigned column = 0; column < 8; ++column)
      if (bits & (1u << column)) set.fColumns[set.fCount++] = static_cast<UInt8>(column);
  }
  return sets;
}

constexpr std::array<TColumnSet, 256> sColumnSets = MakeColumnSets();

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

template <typename TPixel>
void WriteAll(const TPixel& pixel, SInt32 count) {
  for (SInt32 i = 0; i < count; ++i) pixel(i);
}

// Every group of eight pixels visits only its selected columns; the last, partial group also
// checks the count.
template <typename TPixel>
void WriteSelected(const TPixel& pixel, SInt32 count, UInt8 columnBits) {
  if (columnBits == 0xFF) {
    WriteAll(pixel, count);
    return;
  }
  const TColumnSet& set = sColumnSets[columnBits];
  if (set.fCount == 0) return;
  SInt32 group = 0;
  for (; count - group >= 8; group += 8)
    for (unsigned k = 0; k < set.fCount; ++k) pixel(group + set.fColumns[k]);
  for (unsigned k = 0; k < set.fCount; ++k) {
    const SInt32 i = group + set.fColumns[k];
    if (i < count) pixel(i);
  }
}

bool ColourRowFits(const SetPixelRec* image, const UInt8* samples, SInt32 count, SInt32 row) {
  return image != nullptr && samples != nullptr && image->baseAddr != nullptr &&
         SampleRowFits(*image, count, row, 16);
}

bool MaskFits(const SetPixelRec* mask) { return mask != nullptr && mask->baseAddr != nullptr; }

}  // namespace

extern "C" {

QEL_EXPORT void RGBSampleTo16bitGWorld(const SetPixelRec* image, const UInt8* samples, SInt32 count, SInt32 row,
                                       Boolean fourBytePixels) {
  if (!ColourRowFits(image, samples, count, row)) return;
  UInt8* destination = RowAddress(*image, row);
  if (fourBytePixels)
    WriteAll(TColourPixel<4>{destination, samples}, count);
  else
    WriteAll(TColourPixel<3>{destination, samples}, count);
}

QEL_EXPORT void RGBAlphaTo16bitGWorld(const SetPixelRec* image, const SetPixelRec* mask, const UInt8* samples,
                                      SInt32 count, SInt32 row) {
  if (!ColourRowFits(image, samples, count, row) || !MaskFits(mask)) return;
  WriteAll(TColourAndMaskPixel{RowAddress(*image, row), RowAddress(*mask, row), samples}, count);
}

QEL_EXPORT void InterlacedRGBTo16bitGWorld(const SetPixelRec* image, const UInt8* samples, SInt32 count,
                                           SInt32 row, UInt8 columnBits, Boolean fourBytePixels) {
  if (!ColourRowFits(image, samples, count, row)) return;
  UInt8* destination = RowAddress(*image, row);
  if (fourBytePixels)
    WriteSelected(TColourPixel<4>{destination, samples}, count, columnBits);
  else
    WriteSelected(TColourPixel<3>{destination, samples}, count, columnBits);
}

QEL_EXPORT void InterlacedRGBAlphaTo16bitGWorld(const SetPixelRec* image, const SetPixelRec* mask,
                                                const UInt8* samples, SInt32 count, SInt32 row,
                                                UInt8 columnBits) {
  if (!ColourRowFits(image, samples, count, row) || !MaskFits(mask)) return;
  WriteSelected(TColourAndMaskPixel{RowAddress(*image, row), RowAddress(*mask, row), samples}, count,
                columnBits);
}

}  // extern "C"
