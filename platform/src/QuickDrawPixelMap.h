// Internal to the platform: a checked view of the pixels behind a BitMap or PixMap, reading and
// writing single pixels of every depth, and the conversions between pixel values and 16-bit
// colours. The general copy path, EraseRect and the tests' expectations are built on these.
//
// Pixels are stored high byte first: depth 16 is x RRRRR GGGGG BBBBB, depth 32 the bytes
// x R G B (x written as 0), depths 1..8 indices packed leftmost pixel in the high bits.
#pragma once

#include "QuickDrawColorTable.h"

#include <cstddef>
#include <cstdint>

namespace qel::platform {

// A pixel map resolved for drawing: where its rows are, how long they are, its bounds (pixel
// (0, 0) of the view is the bounds' top-left corner), its depth and palette.
struct TMapView {
  uint8_t* fBase = nullptr;
  std::size_t fRowBytes = 0;
  Rect fBounds{0, 0, 0, 0};
  int fDepth = 0;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  const ColorTable* fTable = nullptr;  // indexed depths; null: the standard table of the depth

  uint8_t* Row(int32_t row) const { return fBase + static_cast<std::size_t>(row) * fRowBytes; }
};

// Resolves a BitMap or PixMap (rowBytes flag 0x8000). False when there is nothing to draw on
// or from: no map, no pixels, a depth other than 1, 2, 4, 8, 16, 32, empty bounds, or rows
// shorter than the bounds' width needs.
bool ResolveMap(const BitMap* bits, TMapView& view);

inline bool IsIndexedDepth(int depth) { return depth <= 8; }

// The palette of an indexed view: its table, or the standard table of its depth. Direct
// views get an empty palette.
inline void PaletteOf(const TMapView& view, TPalette& palette) {
  if (IsIndexedDepth(view.fDepth)) {
    BuildPalette(view.fTable ? view.fTable : StandardTable(view.fDepth), view.fDepth, palette);
  } else {
    palette.fCount = palette.fEntries = 0;
  }
}

// The pixel at column col and row row of the view (both from 0), as a number: an index, or
// 0RRRRRGGGGGBBBBB, or 00RRGGBB.
inline uint32_t ReadPixel(const TMapView& view, int32_t col, int32_t row) {
  const uint8_t* p = view.Row(row);
  switch (view.fDepth) {
    case 1: return (p[col >> 3] >> (7 - (col & 7))) & 1u;
    case 2: return (p[col >> 2] >> (6 - 2 * (col & 3))) & 3u;
    case 4: return (p[col >> 1] >> ((col & 1) ? 0 : 4)) & 15u;
    case 8: return p[col];
    case 16: p += 2 * static_cast<std::size_t>(col); return static_cast<uint32_t>(p[0]) << 8 | p[1];
    default:
      p += 4 * static_cast<std::size_t>(col);
      return static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  }
}

inline void WritePixel(const TMapView& view, int32_t col, int32_t row, uint32_t value) {
  uint8_t* p = view.Row(row);
  switch (view.fDepth) {
    case 1: {
      uint8_t bit = static_cast<uint8_t>(0x80u >> (col & 7));
      p[col >> 3] = static_cast<uint8_t>(value ? (p[col >> 3] | bit) : (p[col >> 3] & ~bit));
      break;
    }
    case 2: {
      int shift = 6 - 2 * (col & 3);
      p[col >> 2] = static_cast<uint8_t>((p[col >> 2] & ~(3u << shift)) | ((value & 3u) << shift));
      break;
    }
    case 4: {
      int shift = (col & 1) ? 0 : 4;
      p[col >> 1] = static_cast<uint8_t>((p[col >> 1] & ~(15u << shift)) | ((value & 15u) << shift));
      break;
    }
    case 8: p[col] = static_cast<uint8_t>(value); break;
    case 16:
      p += 2 * static_cast<std::size_t>(col);
      p[0] = static_cast<uint8_t>((value >> 8) & 0x7F);
      p[1] = static_cast<uint8_t>(value);
      break;
    default:
      p += 4 * static_cast<std::size_t>(col);
      p[0] = 0;
      p[1] = static_cast<uint8_t>(value >> 16);
      p[2] = static_cast<uint8_t>(value >> 8);
      p[3] = static_cast<uint8_t>(value);
      break;
  }
}

// A colour with 16-bit channels held in wider integers for arithmetic.
struct TColor16 {
  uint32_t fRed, fGreen, fBlue;
};

inline uint32_t Expand5To8(uint32_t c5) { return c5 << 3 | c5 >> 2; }

// The colour of a pixel value: indexed through the palette, direct channels widened (5 to 8
// bits by bit replication, 8 to 16 bits by repeating the byte).
inline TColor16 PixelColor(int depth, const TPalette& palette, uint32_t value) {
  switch (depth) {
    case 16:
      return TColor16{Expand5To8((value >> 10) & 31) * 257, Expand5To8((value >> 5) & 31) * 257,
                      Expand5To8(value & 31) * 257};
    case 32: return TColor16{((value >> 16) & 255) * 257, ((value >> 8) & 255) * 257, (value & 255) * 257};
    default: {
      const RGBColor& c = palette.fColors[value];
      return TColor16{c.red, c.green, c.blue};
    }
  }
}

// Bits per channel with which a depth stores a colour: 5, 8, or the table's 16.
inline int ChannelBits(int depth) { return depth == 16 ? 5 : depth == 32 ? 8 : 16; }

// The pixel value that stores a colour given at ChannelBits(depth) bits per channel.
inline uint32_t StoreValue(int depth, const TPalette& palette, uint32_t red, uint32_t green, uint32_t blue) {
  switch (depth) {
    case 16: return red << 10 | green << 5 | blue;
    case 32: return red << 16 | green << 8 | blue;
    default: return ClosestEntry(palette, red, green, blue);
  }
}

// The pixel value of a 16-bit colour at a depth: channels truncated to 5 or 8 bits, or the
// closest entry of the palette.
inline uint32_t ColorValue(int depth, const TPalette& palette, const RGBColor& c) {
  int drop = 16 - ChannelBits(depth);
  return StoreValue(depth, palette, c.red >> drop, c.green >> drop, c.blue >> drop);
}

// Fills the part of rect (in the view's own coordinates, those of its bounds) that lies inside
// the bounds with one pixel value.
void FillRect(const TMapView& view, const Rect& rect, uint32_t value);

}  // namespace qel::platform
