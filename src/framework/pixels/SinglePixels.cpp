// Writing and reading single pixels: a whole byte of indices, or one pixel in numeric form
// (high byte first in the buffer).
#include "pixels/Pixels.h"

namespace {

using qel::pixels::Load16;
using qel::pixels::Load32;
using qel::pixels::PlacePoint;
using qel::pixels::PlaceWithOffsets;
using qel::pixels::PutIndex;
using qel::pixels::Store16;
using qel::pixels::Store32;
using qel::pixels::TPlace;

}  // namespace

extern "C" {

QEL_EXPORT void SetPixMapByteIndex(const SetPixelRec* record, const Rect* limit, Point point, UInt8 value) {
  TPlace place;
  if (!PlacePoint(record, limit, point, place)) return;
  // The byte that holds the column, with every pixel that shares it.
  switch (record->pixelSize) {
    case 1: place.fRow[place.fColumn >> 3] = value; break;
    case 2: place.fRow[place.fColumn >> 2] = value; break;
    case 4: place.fRow[place.fColumn >> 1] = value; break;
    case 8: place.fRow[place.fColumn] = value; break;
    default: break;
  }
}

QEL_EXPORT void SetPixMapPixel(const SetPixelRec* record, const Rect* limit, Point point, UInt32 pixel) {
  TPlace place;
  if (!PlacePoint(record, limit, point, place)) return;
  switch (record->pixelSize) {
    case 1: PutIndex(place.fRow, place.fColumn, 1, pixel); break;
    case 2:
    case 4: PutIndex(place.fRow, place.fColumn, record->pixelSize, pixel & 0xFFu); break;
    case 8: place.fRow[place.fColumn] = static_cast<UInt8>(pixel); break;
    case 16: Store16(place.fRow + 2 * static_cast<ptrdiff_t>(place.fColumn), static_cast<UInt16>(pixel)); break;
    case 32: Store32(place.fRow + 4 * static_cast<ptrdiff_t>(place.fColumn), pixel); break;
    default: break;
  }
}

QEL_EXPORT UInt32 GetPixMapPixel(const SetPixelRec* record, Point point) {
  // No limit: the caller keeps the point inside the buffer. A point that the offsets put
  // before the buffer's first row or column reads as 0.
  TPlace place;
  if (!PlaceWithOffsets(record, point, 1, place)) return 0;
  const UInt8* row = place.fRow;
  const int32_t c = place.fColumn;
  switch (record->pixelSize) {
    case 1: return (row[c >> 3] >> (7 - (c & 7))) & 1u;
    case 2: return (row[c >> 2] >> (6 - 2 * (c & 3))) & 3u;
    case 4: return (c & 1) ? (row[c >> 1] & 0x0Fu) : (row[c >> 1] >> 4);
    case 8: return row[c];
    case 16: return Load16(row + 2 * static_cast<ptrdiff_t>(c));
    case 32: return Load32(row + 4 * static_cast<ptrdiff_t>(c));
    default: return 0;
  }
}

}  // extern "C"
