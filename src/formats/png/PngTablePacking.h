// The PNG decoder's row writers, which finish pixels through tables: rows of palette indices, and rows of 8-bit
// grey, grey+alpha, RGB and RGBA samples whose levels a correction table (gamma) maps first.
// The PNG decoder hands them the rows as the file stores them, unfiltered, so that expansion,
// gamma and packing happen in one pass over each row.
//
// Contract:
// - The tables hold finished 16-bit pixels (x RRRRR GGGGG BBBBB, each channel the five high
//   bits of its corrected level) already in the buffers' byte order, high byte first in memory;
//   they are plain values, built once and then only read, so any number of threads may share one.
// - The packers write pixels 0 to count - 1 of one row (only the columns columnBits selects in
//   each group of eight; 0xFF: every column), read no sample byte past the last pixel's, and
//   make no check: the caller has checked the row and the buffers (the guards of the exported
//   writers).
// - The vector path (AVX-512 where the processor has it: 8-bit indices, RGB and RGBA samples,
//   whole rows) stores exactly what the plain path stores; the tests hold them together.
// - The mask pixel, for samples with alpha, is the grey of the inverted alpha,
//   ((255 - alpha) >> 3) in all three channels: alpha is never corrected.
#pragma once

#include <cstring>

#include "pixels/Pixels.h"

namespace qel::png {

using qel::pixels::Grey555;
using qel::pixels::Pixel555;
using qel::pixels::RowAddress;
using qel::pixels::SampleRowFits;
using qel::pixels::TPackPath;

// A 16-bit pixel in the form it has in memory: its high byte first, whatever the machine's
// byte order, so that a store is a plain 16-bit copy.
inline UInt16 StoredPixel(UInt16 pixel) {
  const UInt8 bytes[2] = {static_cast<UInt8>(pixel >> 8), static_cast<UInt8>(pixel)};
  UInt16 stored;
  std::memcpy(&stored, bytes, 2);
  return stored;
}

inline void PutStored(UInt8* at, UInt16 stored) { std::memcpy(at, &stored, 2); }

// Every 8-bit level's share of a finished pixel, through a correction table `levels`: red,
// green and blue alone (OR-ed together they make the pixel) and the grey of all three.
struct TColourTables {
  UInt16 fRed[256];
  UInt16 fGreen[256];
  UInt16 fBlue[256];
  UInt16 fGrey[256];
  // The correction itself.
  UInt8 fLevels[256];
};

void MakeColourTables(const UInt8 levels[256], TColourTables& tables);

// The layout of a sample row: channels of one byte each, in the file's order.
enum class TSampleKind : UInt8 { kGrey, kGreyAlpha, kRGB, kRGBA };

// Bytes per pixel of a sample row.
inline int SampleStep(TSampleKind kind) {
  switch (kind) {
    case TSampleKind::kGrey: return 1;
    case TSampleKind::kGreyAlpha: return 2;
    case TSampleKind::kRGB: return 3;
    case TSampleKind::kRGBA: return 4;
  }
  return 4;
}

inline bool SampleHasAlpha(TSampleKind kind) { return kind == TSampleKind::kGreyAlpha || kind == TSampleKind::kRGBA; }

// A row of palette indices of `bitDepth` bits (1, 2, 4 or 8; the leftmost pixel in the high
// bits of a byte) into finished pixels: palette[index] (stored form) for each pixel.
void PackIndexRow(TPackPath path, UInt8* image, const UInt8* indices, SInt32 count, int bitDepth,
                  const UInt16 palette[256], UInt8 columnBits);

// A row of samples of `kind` into corrected pixels, and into mask pixels when the kind has
// alpha and `mask` (the mask row) is not null; otherwise `mask` is unused.
void PackSampleRow(TPackPath path, UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count, TSampleKind kind,
                   const TColourTables& tables, UInt8 columnBits);

// The two packers (vector path) behind the guards of the exported row writers: row `row` of the record's
// 16-bit buffer (and of the mask's, for samples with alpha and a mask record; the mask is as
// large as the image, as the decoder makes them). They write nothing and answer false unless
// count <= bounds.right, 0 <= row < bounds.bottom, the depth is 16, no pointer is null and
// the bit depth is 1, 2, 4 or 8.
bool WritePaletteRow(const SetPixelRec* image, const UInt8* indices, SInt32 count, SInt32 row, int bitDepth,
                     const UInt16 palette[256], UInt8 columnBits);
bool WriteSampleRow(const SetPixelRec* image, const SetPixelRec* mask, const UInt8* samples, SInt32 count, SInt32 row,
                    TSampleKind kind, const TColourTables& tables, UInt8 columnBits);

}  // namespace qel::png
