// Offscreen buffers and pixel writers. The C functions are declared in
// qel/QelDecoderServices.h and exported from every bundle.
//
// Contract:
// - MakeGWorld makes a world whose every pixel is white and leaves the current port and device
//   as they were; on failure it returns the platform's code and *outWorld is untouched, with
//   nothing left behind. BlankGWorld answers -1 when the pixels cannot be locked.
// - MakeUnblankedGWorld is MakeGWorld without the white: the pixels hold whatever the memory
//   held (the padding past each row's last pixel apart), for a maker that writes or blanks
//   every row itself before anything can read it. BlankRows erases the world's rows
//   top..bottom-1 (counted from its first row, clipped to it) as BlankGWorld erases all.
// - A SetPixelRec is filled by PrepareSetPixel (from a pixel map) or PrepareSetBit (from a bit
//   map) and only read by the writers; the caller keeps the pixels locked meanwhile.
// - Pixels are stored high byte first: depth 16 is x RRRRR GGGGG BBBBB, depth 32 the bytes
//   x R G B, depths 1 to 8 indices with the leftmost pixel in the most significant bits.
// - The sample writers (RGB, grey and alpha samples to 16 or 32 bits) write one row from
//   column 0 and do nothing unless count <= bounds.right, 0 <= row < bounds.bottom and the
//   depth is theirs.
// - The general writers test the caller's coordinates against the limit rectangle, then add
//   vOffset and hOffset; a run that does not fit is skipped whole, never clipped, and so is a
//   run whose row or columns after the offsets fall before the buffer's first row or column or
//   beyond the 16-bit column range (GetPixMapPixel then answers 0).
// - GetPixMapPixel reads back every indexed depth it writes: the real index at depths 1, 2, 4
//   and 8 (also at 2 and 4, where an answer of 0 would lose the pixel), the numeric form at 16
//   and 32, and 0 at any other depth.
// - RGBToDirectPixel at depths 2, 4 and 8 answers Color2Index: an index into the table of the
//   indexed world that is current (make the world being written current first), else into the
//   screen's table. Depth 1 follows the red channel alone.
// - No writer allocates, calls the platform (RGBToDirectPixel's Color2Index apart), reports an
//   error or touches a byte outside the pixels it writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include <qel/QelDecoderServices.h>

namespace qel::pixels {

OSErr MakeUnblankedGWorld(const Rect& bounds, SInt16 depth, CTabHandle colorTable, bool temporaryMemory,
                          GWorldPtr& outWorld);
OSErr BlankRows(GWorldPtr world, SInt16 top, SInt16 bottom);

// Address of row `row` of the record's buffer (rows rowBytes apart from baseAddr).
inline UInt8* RowAddress(const SetPixelRec& record, int32_t row) {
  return record.baseAddr + static_cast<ptrdiff_t>(row) * record.rowBytes;
}

// The guard shared by the sample writers: the row of `count` pixels fits the record's bounds
// and the record has the writer's depth.
inline bool SampleRowFits(const SetPixelRec& record, SInt32 count, SInt32 row, UInt8 depth) {
  return record.pixelSize == depth && count <= record.bounds.right && row >= 0 && row < record.bounds.bottom;
}

// One 16-bit pixel from 8-bit channels: the five high bits of each, bit 15 clear.
inline UInt16 Pixel555(UInt8 red, UInt8 green, UInt8 blue) {
  return static_cast<UInt16>((red & 0xF8u) << 7 | (green & 0xF8u) << 2 | blue >> 3);
}

// The grey 16-bit pixel that a mask or grey sample of level `level` (0 to 255) gives.
inline UInt16 Grey555(UInt8 level) {
  const unsigned v = level >> 3u;
  return static_cast<UInt16>(v << 10 | v << 5 | v);
}

inline void Store16(UInt8* at, UInt16 value) {
  at[0] = static_cast<UInt8>(value >> 8);
  at[1] = static_cast<UInt8>(value);
}

inline UInt16 Load16(const UInt8* at) { return static_cast<UInt16>(at[0] << 8 | at[1]); }

inline void Store32(UInt8* at, UInt32 value) {
  at[0] = static_cast<UInt8>(value >> 24);
  at[1] = static_cast<UInt8>(value >> 16);
  at[2] = static_cast<UInt8>(value >> 8);
  at[3] = static_cast<UInt8>(value);
}

inline UInt32 Load32(const UInt8* at) {
  return static_cast<UInt32>(at[0]) << 24 | static_cast<UInt32>(at[1]) << 16 | static_cast<UInt32>(at[2]) << 8 | at[3];
}

// Where a general writer's pixels land: the row's first byte and the buffer column of the
// first pixel (0 to 32767).
struct TPlace {
  UInt8* fRow;
  int32_t fColumn;
};

// The caller's point moved by the record's offsets: false when it falls before the buffer's
// first row or column, or when a run of `count` pixels from it leaves the 16-bit column range.
bool PlaceWithOffsets(const SetPixelRec* record, Point at, int32_t count, TPlace& place);

// A run of `count` pixels from `start`: inside the limit (top <= v < bottom, left <= h,
// h + count <= right) and, after the offsets, at or after the buffer's first row and column
// with its last column in the 16-bit range. False: nothing may be written.
bool PlaceRun(const SetPixelRec* record, const Rect* limit, Point start, int32_t count, TPlace& place);

// One point strictly inside the limit (left <= h < right, top <= v < bottom), placed the same way.
bool PlacePoint(const SetPixelRec* record, const Rect* limit, Point point, TPlace& place);

// Stores `value` as the index of column `column` of a row at depth 1, 2 or 4: at depth 1 the
// bit is set when value is not 0; at depths 2 and 4 the pixel's bits are cleared and the value,
// shifted into place, is OR-ed in without masking (bits beyond the byte are dropped).
inline void PutIndex(UInt8* row, int32_t column, UInt8 depth, UInt32 value) {
  switch (depth) {
    case 1: {
      const UInt8 bit = static_cast<UInt8>(0x80u >> (column & 7));
      UInt8& byte = row[column >> 3];
      byte = value != 0 ? static_cast<UInt8>(byte | bit) : static_cast<UInt8>(byte & ~bit);
      break;
    }
    case 2: {
      const unsigned shift = 6u - 2u * static_cast<unsigned>(column & 3);
      UInt8& byte = row[column >> 2];
      byte = static_cast<UInt8>((byte & ~(3u << shift)) | (value << shift));
      break;
    }
    case 4: {
      UInt8& byte = row[column >> 1];
      if (column & 1)
        byte = static_cast<UInt8>((byte & 0xF0u) | value);
      else
        byte = static_cast<UInt8>((byte & 0x0Fu) | (value << 4));
      break;
    }
    default: break;
  }
}

// The packing behind the four PNG row writers, from column 0 of a row, with no checks: the
// plain loop, or the processor's vector instructions where the build has them (the same
// output, byte for byte, held against each other by the tests). Samples are `step` (3 or 4)
// bytes apart, 4 with the mask, whose pixel is the grey of each fourth byte; only the columns
// that columnBits selects in each group of eight are written (0xFF: every column).
enum class TPackPath : UInt8 { kPlain, kVector };

void PackColourRow(TPackPath path, UInt8* image, const UInt8* samples, SInt32 count, int step, UInt8 columnBits);
void PackColourAndMaskRow(TPackPath path, UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count,
                          UInt8 columnBits);

}  // namespace qel::pixels
