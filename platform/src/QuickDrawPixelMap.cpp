// Resolving bit maps and pixel maps for drawing, and filling rectangles with one pixel value.
#include "QuickDrawPixelMap.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::platform {

bool ResolveMap(const BitMap* bits, TMapView& view) {
  if (!bits || !bits->baseAddr) return false;
  std::size_t rowBytes;
  int depth;
  const ColorTable* table = nullptr;
  if (static_cast<UInt16>(bits->rowBytes) & 0x8000) {
    const PixMap* pm = reinterpret_cast<const PixMap*>(bits);
    depth = pm->pixelSize;
    rowBytes = pm->qelRowBytes ? pm->qelRowBytes : (static_cast<UInt16>(pm->rowBytes) & 0x3FFF);
    // Only indexed depths read a table: a direct map's handle is not followed.
    if (IsIndexedDepth(depth) && pm->pmTable && *pm->pmTable) table = *pm->pmTable;
  } else {
    depth = 1;  // a plain bit map
    rowBytes = static_cast<UInt16>(bits->rowBytes) & 0x3FFF;
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 32) return false;
  int32_t width = static_cast<int32_t>(bits->bounds.right) - bits->bounds.left;
  int32_t height = static_cast<int32_t>(bits->bounds.bottom) - bits->bounds.top;
  if (width <= 0 || height <= 0) return false;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) > static_cast<uint64_t>(rowBytes) * 8) return false;
  view.fBase = reinterpret_cast<uint8_t*>(bits->baseAddr);
  view.fRowBytes = rowBytes;
  view.fBounds = bits->bounds;
  view.fDepth = depth;
  view.fWidth = width;
  view.fHeight = height;
  view.fTable = IsIndexedDepth(depth) ? table : nullptr;
  return true;
}

namespace {

// Stores `count` bytes of an 8-byte pattern from `at` (pattern byte i % 8 at byte i), 16 bytes
// at a time where the build has SSE2.
void FillPattern(uint8_t* at, std::size_t count, uint64_t pattern) {
  if (pattern == 0x0101010101010101u * (pattern & 0xFF)) {
    // One byte repeated (white, black): the C library's fill, whose string stores write
    // whole cache lines without reading them first, which a new frame's fill mostly costs.
    std::memset(at, static_cast<int>(pattern & 0xFF), count);
    return;
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wide = _mm_set1_epi64x(static_cast<int64_t>(pattern));
  for (; i + 16 <= count; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i), wide);
#endif
  for (; i + sizeof pattern <= count; i += sizeof pattern) std::memcpy(at + i, &pattern, sizeof pattern);
  uint8_t unit[sizeof pattern];
  std::memcpy(unit, &pattern, sizeof pattern);
  for (; i < count; ++i) at[i] = unit[i % sizeof pattern];
}

}  // namespace

void FillRect(const TMapView& view, const Rect& rect, uint32_t value) {
  int32_t left = std::max<int32_t>(rect.left, view.fBounds.left) - view.fBounds.left;
  int32_t right = std::min<int32_t>(rect.right, view.fBounds.right) - view.fBounds.left;
  int32_t top = std::max<int32_t>(rect.top, view.fBounds.top) - view.fBounds.top;
  int32_t bottom = std::min<int32_t>(rect.bottom, view.fBounds.bottom) - view.fBounds.top;
  if (left >= right || top >= bottom) return;

  if (view.fDepth >= 8) {
    // Eight bytes of the pixel repeated (1, 2 or 4 bytes long, so it divides 8), written by
    // WritePixel itself so that the bytes are exactly its own, then stored eight at a time
    // across every row: no per-pixel work and no call per row, which is what a small world's
    // fill costs most.
    const std::size_t bytesPerPixel = static_cast<std::size_t>(view.fDepth) / 8;
    uint8_t unit[8];
    TMapView unitView = view;
    unitView.fBase = unit;
    unitView.fRowBytes = sizeof unit;
    for (int32_t x = 0; x < static_cast<int32_t>(sizeof unit / bytesPerPixel); ++x) WritePixel(unitView, x, 0, value);
    uint64_t pattern;
    std::memcpy(&pattern, unit, sizeof pattern);
    const std::size_t count = static_cast<std::size_t>(right - left) * bytesPerPixel;
    if (count == view.fRowBytes) {
      // Whole rows without padding lie end to end: one run.
      FillPattern(view.Row(top), count * static_cast<std::size_t>(bottom - top), pattern);
      return;
    }
    for (int32_t y = top; y < bottom; ++y)
      FillPattern(view.Row(y) + static_cast<std::size_t>(left) * bytesPerPixel, count, pattern);
    return;
  }

  // Packed depths: pixels that share a byte with pixels outside the rectangle one by one,
  // whole bytes with the value repeated across the byte.
  int perByte = 8 / view.fDepth;
  uint32_t pixel = value & ((1u << view.fDepth) - 1);
  uint8_t pattern = 0;
  for (int i = 0; i < perByte; ++i) pattern = static_cast<uint8_t>(pattern << view.fDepth | pixel);
  int32_t firstWhole = (left + perByte - 1) / perByte;
  int32_t endWhole = right / perByte;
  for (int32_t y = top; y < bottom; ++y) {
    if (firstWhole >= endWhole) {
      for (int32_t x = left; x < right; ++x) WritePixel(view, x, y, value);
      continue;
    }
    for (int32_t x = left; x < firstWhole * perByte; ++x) WritePixel(view, x, y, value);
    std::memset(view.Row(y) + firstWhole, pattern, static_cast<std::size_t>(endWhole - firstWhole));
    for (int32_t x = endWhole * perByte; x < right; ++x) WritePixel(view, x, y, value);
  }
}

}  // namespace qel::platform
