/*
 * Gives the QuickDraw tests pixel buffers to draw into and works out, without the platform's
 * drawing calls, the bytes a copy should leave. StWorld and TestBitMap supply the memory, while
 * PixelAt and SetPixelAt translate between a column, row and depth and the bytes. ReferenceCopy
 * pairs each map with a snapshot of its bytes in a RefMap, then takes each destination pixel
 * through clipping, sampling, colouring, masking and packing into a copy of the destination. Pixel
 * access is not range-checked, so the byte vectors must have the layout their maps describe and
 * coordinates must be tested with Contains first.
 */
#include "QuickDrawTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

// Throws because gtest's ASSERT macros return from the function and cannot be used in a
// constructor. A test that gets past this line therefore has a world.
StWorld::StWorld(SInt16 depth, const Rect& bounds, CTabHandle table) {
  QDErr err = NewGWorld(&fWorld, depth, &bounds, table, nullptr, 0);
  if (err != noErr || !fWorld) throw std::runtime_error("NewGWorld failed: " + std::to_string(err));
}

StWorld::~StWorld() { DisposeGWorld(fWorld); }

// Rows count from 0 whatever the bounds' top is. Row(Height()) is the end of the pixels, which
// Bytes and Randomise use as their limit and must not read.
uint8_t* StWorld::Row(int32_t row) const {
  return reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(fWorld))) +
         RowBytes() * static_cast<std::size_t>(row);
}

std::vector<uint8_t> StWorld::Bytes() const { return std::vector<uint8_t>(Row(0), Row(Height())); }

void StWorld::SetBytes(const std::vector<uint8_t>& bytes) const {
  // On a wrong size this returns before the memcpy can overrun the pixels, but only from this
  // function: the calling test runs on.
  ASSERT_EQ(bytes.size(), RowBytes() * static_cast<std::size_t>(Height()));
  std::memcpy(Row(0), bytes.data(), bytes.size());
}

void StWorld::Randomise(std::mt19937& random) const {
  // The distribution draws int because the standard does not allow it to be instantiated for 8-bit
  // types.
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint8_t* p = Row(0); p != Row(Height()); ++p) *p = static_cast<uint8_t>(byte(random));
}

TestBitMap::TestBitMap(const Rect& bounds) {
  // Rounds a row up to whole 16-bit words: 16 pixels take 31 / 16 * 2 = 2 bytes, 17 take 32 / 16 *
  // 2 = 4.
  std::size_t rowBytes = (static_cast<std::size_t>(bounds.right - bounds.left) + 15) / 16 * 2;
  fBytes.assign(rowBytes * static_cast<std::size_t>(bounds.bottom - bounds.top), 0);
  // The bit map borrows the vector's storage, so fBytes must not be resized or replaced after
  // this.
  fBits.baseAddr = reinterpret_cast<Ptr>(fBytes.data());
  fBits.rowBytes = static_cast<SInt16>(rowBytes);
  fBits.bounds = bounds;
}

void TestBitMap::Set(int32_t col, int32_t row, bool black) {
  SetPixelAt(fBytes.data(), static_cast<std::size_t>(fBits.rowBytes), 1, col, row, black ? 1 : 0);
}

uint32_t PixelAt(const uint8_t* base, std::size_t rowBytes, int depth, int32_t col, int32_t row) {
  const uint8_t* p = base + rowBytes * static_cast<std::size_t>(row);
  // In packed depths the leftmost pixel has the highest bits: column 5 at 2 bits is in byte 1,
  // shifted down by 6 - 2 * 1 = 4. A 16-bit value includes its top bit as stored; a 32-bit one
  // leaves out the first byte.
  switch (depth) {
    case 1: return (p[col / 8] >> (7 - col % 8)) & 1;
    case 2: return (p[col / 4] >> (6 - 2 * (col % 4))) & 3;
    case 4: return col % 2 ? p[col / 2] & 15 : p[col / 2] >> 4;
    case 8: return p[col];
    case 16: return static_cast<uint32_t>(p[2 * col]) << 8 | p[2 * col + 1];
    default:
      return static_cast<uint32_t>(p[4 * col + 1]) << 16 | static_cast<uint32_t>(p[4 * col + 2]) << 8 | p[4 * col + 3];
  }
}

void SetPixelAt(uint8_t* base, std::size_t rowBytes, int depth, int32_t col, int32_t row, uint32_t value) {
  uint8_t* p = base + rowBytes * static_cast<std::size_t>(row);
  // Packed depths clear just the pixel's own bits before setting them, so neighbours in the same
  // byte survive. Excess high bits of the value are masked off.
  switch (depth) {
    case 1: {
      int shift = 7 - col % 8;
      p[col / 8] = static_cast<uint8_t>((p[col / 8] & ~(1 << shift)) | (value & 1) << shift);
      break;
    }
    case 2: {
      int shift = 6 - 2 * (col % 4);
      p[col / 4] = static_cast<uint8_t>((p[col / 4] & ~(3 << shift)) | (value & 3) << shift);
      break;
    }
    case 4: {
      int shift = col % 2 ? 0 : 4;
      p[col / 2] = static_cast<uint8_t>((p[col / 2] & ~(15 << shift)) | (value & 15) << shift);
      break;
    }
    case 8: p[col] = static_cast<uint8_t>(value); break;
    case 16:
      // Clears the unused top bit, as the 32-bit case zeroes the first byte. Comparing whole
      // buffers thus also checks these bits in the pixels that were drawn.
      p[2 * col] = static_cast<uint8_t>(value >> 8 & 0x7F);
      p[2 * col + 1] = static_cast<uint8_t>(value);
      break;
    default:
      p[4 * col] = 0;
      p[4 * col + 1] = static_cast<uint8_t>(value >> 16);
      p[4 * col + 2] = static_cast<uint8_t>(value >> 8);
      p[4 * col + 3] = static_cast<uint8_t>(value);
      break;
  }
}

std::vector<RGBColor> TableColors(CTabHandle table) {
  std::vector<RGBColor> colors;
  // Depths without a colour table come here with null and get an empty list.
  if (!table || !*table) return colors;
  const ColorSpec* entries = (*table)->ctTable;
  // ctSize is the index of the last entry, not a count: 15 means 16 entries.
  for (int i = 0; i <= (*table)->ctSize; ++i) colors.push_back(entries[i].rgb);
  return colors;
}

uint32_t ClosestIndex(const std::vector<RGBColor>& colors, uint32_t red, uint32_t green, uint32_t blue) {
  uint32_t best = 0;
  // -1 marks that nothing has been compared yet; the strict comparison below then keeps the lowest
  // index on a tie. An empty list gives 0.
  int64_t bestDistance = -1;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // 64 bits keep the differences signed and hold the sum of squares, which can reach three times
    // 65535 squared.
    int64_t dr = int64_t{colors[i].red} - red, dg = int64_t{colors[i].green} - green,
            db = int64_t{colors[i].blue} - blue;
    int64_t distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

namespace {

// A map as the reference reads it: bytes, layout and colours.
struct RefMap {
  const uint8_t* bytes = nullptr;
  std::size_t rowBytes = 0;
  Rect bounds{};
  int depth = 0;
  std::vector<RGBColor> colors;  // indexed depths, by pixel value
  std::size_t entries = 0;       // how many of them the table gives

  explicit RefMap(const BitMap* bits, const uint8_t* snapshot) : bytes(snapshot), bounds(bits->bounds) {
    // The high bit of rowBytes marks a PixMap, which begins with the same fields as a BitMap. Its
    // row length comes from qelRowBytes because the 14 bits of the old field cannot hold more than
    // 16383.
    if (static_cast<UInt16>(bits->rowBytes) & 0x8000) {
      const PixMap* pm = reinterpret_cast<const PixMap*>(bits);
      depth = pm->pixelSize;
      rowBytes = pm->qelRowBytes;
      if (depth <= 8) colors = TableColors(pm->pmTable);
    } else {
      depth = 1;
      rowBytes = static_cast<UInt16>(bits->rowBytes) & 0x3FFF;
      colors = {{0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}};
    }
    if (depth <= 8) {
      // A short table is filled up with black so that any pixel value can be looked up, but
      // entries keeps the real count so that filler is not chosen as a closest match. With 10
      // entries at depth 4, pixel 12 reads as black and is never written.
      entries = std::min(colors.size(), std::size_t{1} << depth);
      colors.resize(std::size_t{1} << depth, RGBColor{0, 0, 0});
    }
  }
  bool Contains(int32_t x, int32_t y) const {
    return x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
  }
  uint32_t Pixel(int32_t x, int32_t y) const {
    return PixelAt(bytes, rowBytes, depth, x - bounds.left, y - bounds.top);
  }
  // Channel precision: 5, 8 or 16 bits.
  int Bits() const { return depth == 16 ? 5 : depth == 32 ? 8 : 16; }
  // Channels at the map's own precision.
  void Levels(uint32_t value, uint32_t (&c)[3]) const {
    if (depth == 16) {
      c[0] = value >> 10 & 31, c[1] = value >> 5 & 31, c[2] = value & 31;
    } else if (depth == 32) {
      c[0] = value >> 16 & 255, c[1] = value >> 8 & 255, c[2] = value & 255;
    } else {
      c[0] = colors[value].red, c[1] = colors[value].green, c[2] = colors[value].blue;
    }
  }
  // Channels at 16 bits: 5 bits widened to 8 by repeating the top bits, 8 to 16 by repeating the byte.
  void Color16(uint32_t value, uint32_t (&c)[3]) const {
    // Five-bit 16 becomes 128 | 4 = 132, then 132 * 257 = 0x8484; 31 becomes 65535, so white stays
    // white.
    Levels(value, c);
    for (uint32_t& v : c) {
      if (depth == 16)
        v = (v << 3 | v >> 2) * 257;
      else if (depth == 32)
        v *= 257;
    }
  }
};

int32_t Sample(int32_t x, int32_t dOrigin, int32_t dSize, int32_t sOrigin, int32_t sSize) {
  // The product of two 16-bit extents can exceed 32 bits. Stretching 4 source pixels over 10,
  // offset 7 gives 28 / 10 = 2.
  int64_t offset = int64_t{x - dOrigin} * sSize;
  return sOrigin + static_cast<int32_t>(offset / dSize);  // offset >= 0: floor
}

}  // namespace

std::vector<uint8_t> ReferenceCopy(const RefCopy& copy, const BitMap* dstBits, const std::vector<uint8_t>& dstBytes,
                                   const std::vector<uint8_t>& srcBytes, const std::vector<uint8_t>& maskBytes) {
  std::vector<uint8_t> out = dstBytes;
  RefMap src(copy.src, srcBytes.data());
  RefMap dst(dstBits, dstBytes.data());
  // Without a mask the source fills this place, so a masked copy with no mask map uses the source
  // as its own mask.
  RefMap mask(copy.mask ? copy.mask : copy.src, copy.mask ? maskBytes.data() : srcBytes.data());
  const Rect &s = copy.srcRect, &m = copy.maskRect, &d = copy.dstRect;
  int32_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  int32_t mw = m.right - m.left, mh = m.bottom - m.top;
  // Empty or inverted rectangles copy nothing, which also keeps the divisor in Sample above zero.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return out;
  if (copy.maskKind != RefMask::kNone && (mw <= 0 || mh <= 0)) return out;
  const uint32_t fore[3] = {copy.fore.red, copy.fore.green, copy.fore.blue};
  const uint32_t back[3] = {copy.back.red, copy.back.green, copy.back.blue};
  const uint32_t maskMax = (1u << mask.Bits()) - 1;

  for (int32_t y = d.top; y < d.bottom; ++y) {
    for (int32_t x = d.left; x < d.right; ++x) {
      // Clipping skips pixels but leaves the scale alone, since sampling still measures from the
      // whole destination rectangle.
      if (!dst.Contains(x, y)) continue;
      int32_t sx = Sample(x, d.left, dw, s.left, sw), sy = Sample(y, d.top, dh, s.top, sh);
      if (!src.Contains(sx, sy)) continue;
      int32_t mx = 0, my = 0;
      if (copy.maskKind != RefMask::kNone) {
        mx = Sample(x, d.left, dw, m.left, mw), my = Sample(y, d.top, dh, m.top, mh);
        if (!mask.Contains(mx, my)) continue;
      }
      uint32_t c[3];
      src.Color16(src.Pixel(sx, sy), c);
      for (int k = 0; k < 3; ++k) {
        // Black in the source turns into the fore colour and white into the back colour, with the
        // rest in proportion. The weights add up to 65535, so even the largest sum with its
        // rounding term fits in 32 bits.
        c[k] = (fore[k] * (65535 - c[k]) + back[k] * c[k] + 32767) / 65535;
        // Drops the low bits without rounding: 11 for a 16-bit destination, 8 for 32-bit, none for
        // indexed ones.
        c[k] >>= 16 - dst.Bits();
      }
      if (copy.maskKind != RefMask::kNone) {
        uint32_t level[3];
        mask.Levels(mask.Pixel(mx, my), level);
        if (copy.maskKind == RefMask::kBlack) {
          if (level[0] || level[1] || level[2]) continue;
        } else {
          if (level[0] == maskMax && level[1] == maskMax && level[2] == maskMax) continue;  // white: untouched
          // Reads from the output, yet finds the original pixel, because each destination pixel is
          // visited once.
          RefMap current(dstBits, out.data());
          uint32_t under[3];
          current.Levels(current.Pixel(x, y), under);
          // The mask level is the share of the old pixel. With an 8-bit mask level of 64, new 200
          // and old 100 give (200 * 191 + 100 * 64 + 127) / 255 = 175.
          for (int k = 0; k < 3; ++k)
            c[k] = (c[k] * (maskMax - level[k]) + under[k] * level[k] + maskMax / 2) / maskMax;
        }
      }
      uint32_t value;
      if (dst.depth == 16)
        value = c[0] << 10 | c[1] << 5 | c[2];
      else if (dst.depth == 32)
        value = c[0] << 16 | c[1] << 8 | c[2];
      else
        value = ClosestIndex({dst.colors.begin(), dst.colors.begin() + static_cast<std::ptrdiff_t>(dst.entries)}, c[0],
                             c[1], c[2]);
      SetPixelAt(out.data(), dst.rowBytes, dst.depth, x - dst.bounds.left, y - dst.bounds.top, value);
    }
  }
  return out;
}
