// Where the general writers' runs and points land in a buffer, after the caller's limit test
// and the record's offsets.
#include "pixels/Pixels.h"

namespace qel::pixels {

namespace {

constexpr int32_t kLastColumn = 32767;  // columns are signed 16-bit

}  // namespace

bool PlaceWithOffsets(const SetPixelRec* record, Point at, int32_t count, TPlace& place) {
  if (record == nullptr || record->baseAddr == nullptr) return false;
  const int32_t row = int32_t{at.v} + record->vOffset;
  const int32_t column = int32_t{at.h} + record->hOffset;
  if (row < 0 || column < 0) return false;
  if (count > 0 && column + (count - 1) > kLastColumn) return false;
  place.fRow = record->baseAddr + static_cast<ptrdiff_t>(row) * record->rowBytes;
  place.fColumn = column;
  return true;
}

bool PlaceRun(const SetPixelRec* record, const Rect* limit, Point start, int32_t count, TPlace& place) {
  if (limit == nullptr) return false;
  if (start.v < limit->top || start.v >= limit->bottom) return false;
  if (start.h < limit->left || int32_t{start.h} + count > limit->right) return false;
  return PlaceWithOffsets(record, start, count, place);
}

bool PlacePoint(const SetPixelRec* record, const Rect* limit, Point point, TPlace& place) {
  if (limit == nullptr) return false;
  if (point.v < limit->top || point.v >= limit->bottom) return false;
  if (point.h < limit->left || point.h >= limit->right) return false;
  return PlaceWithOffsets(record, point, 1, place);
}

}  // namespace qel::pixels
