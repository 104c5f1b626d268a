// For row writers, the framework's and a format's own: how a row writer visits the columns an
// interlace column mask selects. Bit c of a mask stands for the columns congruent to c modulo
// 8; 0xFF is every column.
#pragma once

#include <array>

#include <qel/QelDecoderServices.h>

namespace qel::pixels {

// The columns (0 to 7) of each group of eight that a column mask selects, so that an
// interlaced row steps from one wanted column to the next without testing the others.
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

inline constexpr std::array<TColumnSet, 256> sColumnSets = MakeColumnSets();

// Calls pixel(i) for i from `first` to count - 1.
template <typename TPixel>
void WriteFrom(const TPixel& pixel, SInt32 first, SInt32 count) {
  for (SInt32 i = first; i < count; ++i) pixel(i);
}

// Calls pixel(i) for every selected column i below count: each group of eight visits only its
// selected columns; the last, partial group also checks the count.
template <typename TPixel>
void WriteSelected(const TPixel& pixel, SInt32 count, UInt8 columnBits) {
  if (columnBits == 0xFF) {
    WriteFrom(pixel, 0, count);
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

}  // namespace qel::pixels
