// The general row writers: runs of indices, of 1-bit mask pixels, of raw pixel values and of
// rows already packed at the buffer's depth, each addressed through the limit rectangle and the
// record's offsets.
#include <cstring>

#include "pixels/Pixels.h"

namespace {

using qel::pixels::PlaceRun;
using qel::pixels::PutIndex;
using qel::pixels::TPlace;

bool IsPackedDepth(UInt8 depth) { return depth == 1 || depth == 2 || depth == 4; }

// Stores count indices from `value(k)` at depth 1, 2 or 4, one pixel after the other. At
// depth 1 the bytes the run covers whole are made from eight values and stored at once (masks
// are written a bit per pixel); the partial bytes at its ends go pixel by pixel.
template <typename TValue>
void PutIndices(const TPlace& place, int32_t count, UInt8 depth, const TValue& value) {
  int32_t k = 0;
  if (depth == 1) {
    for (; k < count && ((place.fColumn + k) & 7) != 0; ++k) PutIndex(place.fRow, place.fColumn + k, 1, value(k));
    for (; k + 8 <= count; k += 8) {
      unsigned byte = 0;
      for (int32_t i = 0; i < 8; ++i) byte = byte << 1 | (value(k + i) != 0 ? 1u : 0u);
      place.fRow[(place.fColumn + k) >> 3] = static_cast<UInt8>(byte);
    }
  }
  for (; k < count; ++k) PutIndex(place.fRow, place.fColumn + k, depth, value(k));
}

}  // namespace

extern "C" {

QEL_EXPORT void SetPixMapRowPixels(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                   const UInt8* pixels) {
  TPlace place;
  if (pixels == nullptr || count <= 0 || !PlaceRun(record, limit, start, count, place)) return;
  const UInt8 depth = record->pixelSize;
  if (IsPackedDepth(depth))
    PutIndices(place, count, depth, [pixels](int32_t k) { return UInt32{pixels[k]}; });
  else if (depth == 8)
    std::memcpy(place.fRow + place.fColumn, pixels, static_cast<size_t>(count));
}

QEL_EXPORT void SetMaskPixMapRowPixels(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                       SInt16 transparentIndex, const UInt8* pixels) {
  TPlace place;
  if (pixels == nullptr || count <= 0 || !PlaceRun(record, limit, start, count, place)) return;
  // A 1-bit mask whatever the record's depth: clear (transparent) where the byte is the
  // transparent index; an index outside 0 to 255 leaves every pixel opaque.
  PutIndices(place, count, 1,
             [pixels, transparentIndex](int32_t k) { return UInt32{SInt16{pixels[k]} != transparentIndex}; });
}

QEL_EXPORT void SetPixMapRowValues(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                   const UInt32* values) {
  TPlace place;
  if (values == nullptr || count <= 0 || !PlaceRun(record, limit, start, count, place)) return;
  const UInt8 depth = record->pixelSize;
  switch (depth) {
    case 1:
    case 2:
    case 4: PutIndices(place, count, depth, [values](int32_t k) { return values[k]; }); break;
    case 8:
      for (int32_t k = 0; k < count; ++k) place.fRow[place.fColumn + k] = static_cast<UInt8>(values[k]);
      break;
    case 16:  // stored form: the value's bytes in the machine's order, unconverted
      for (int32_t k = 0; k < count; ++k) {
        const UInt16 pixel = static_cast<UInt16>(values[k]);
        std::memcpy(place.fRow + 2 * static_cast<ptrdiff_t>(place.fColumn + k), &pixel, sizeof pixel);
      }
      break;
    case 32:
      std::memcpy(place.fRow + 4 * static_cast<ptrdiff_t>(place.fColumn), values, 4 * static_cast<size_t>(count));
      break;
    default: break;
  }
}

QEL_EXPORT void SetPixMapRowIndices(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                    const UInt8* packed) {
  TPlace place;
  if (packed == nullptr || count <= 0 || !PlaceRun(record, limit, start, count, place)) return;
  // Whole bytes are copied from the byte that holds the first column; the caller starts the
  // run on a byte boundary.
  int32_t perByte = 0;
  switch (record->pixelSize) {
    case 1: perByte = 8; break;
    case 2: perByte = 4; break;
    case 4: perByte = 2; break;
    case 8: perByte = 1; break;
    default: return;
  }
  const size_t bytes = static_cast<size_t>((count + perByte - 1) / perByte);
  std::memcpy(place.fRow + place.fColumn / perByte, packed, bytes);
}

}  // extern "C"
