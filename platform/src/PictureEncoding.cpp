// PICT version 2 encoding: the picture opening and the pixel-map records of recorded copies.
#include "PictureEncoding.h"

#include "QuickDrawColorTable.h"

#include <algorithm>
#include <cstring>

namespace qel::platform::pict {
namespace {

constexpr uint16_t kOpClip = 0x0001;
constexpr uint16_t kOpVersion = 0x0011;
constexpr uint16_t kVersion2 = 0x02FF;
constexpr uint16_t kOpHeader = 0x0C00;
constexpr uint16_t kExtendedVersion2 = 0xFFFE;
constexpr uint16_t kOpPackBitsRect = 0x0098;
constexpr uint16_t kOpDirectBitsRect = 0x009A;
constexpr uint16_t kOpEndPic = 0x00FF;
constexpr uint32_t k72Dpi = 0x00480000;  // 72.0 as 16.16 fixed
constexpr uint16_t kPixMapFlag = 0x8000;
constexpr size_t kMaxRowBytes = 0x3FFE;     // the largest even row length the 14-bit field holds
constexpr size_t kWordCountRowBytes = 250;  // longer rows give their packed length as a word

void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
void PutRect(std::vector<uint8_t>& out, const Rect& r) {
  Put16(out, static_cast<uint16_t>(r.top));
  Put16(out, static_cast<uint16_t>(r.left));
  Put16(out, static_cast<uint16_t>(r.bottom));
  Put16(out, static_cast<uint16_t>(r.right));
}

// What the encoder needs of a source map.
struct TSource {
  const uint8_t* base = nullptr;
  size_t rowBytes = 0;
  Rect bounds = {0, 0, 0, 0};
  int depth = 1;
  CTabHandle table = nullptr;
  bool isPixMap = false;
};

bool Describe(const BitMap& src, TSource& s) {
  const uint16_t flags = static_cast<uint16_t>(src.rowBytes);
  s.base = reinterpret_cast<const uint8_t*>(src.baseAddr);
  s.bounds = src.bounds;
  s.isPixMap = (flags & kPixMapFlag) != 0;
  if (s.isPixMap) {
    const PixMap& pm = reinterpret_cast<const PixMap&>(src);
    s.depth = pm.pixelSize;
    s.rowBytes = pm.qelRowBytes != 0 ? pm.qelRowBytes : (flags & 0x3FFF);
    s.table = pm.pmTable;
  } else {
    s.depth = 1;
    s.rowBytes = flags & 0x3FFF;
  }
  switch (s.depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32: break;
    default: return false;
  }
  const int64_t width = int64_t{s.bounds.right} - s.bounds.left;
  if (s.base == nullptr || s.rowBytes == 0 || width <= 0 || s.bounds.bottom <= s.bounds.top) return false;
  return static_cast<int64_t>(s.rowBytes) * 8 >= width * s.depth;  // rows must hold the bounds
}

// The first destination coordinate that a copy of the span [fromLo, fromHi) onto [toLo, toHi)
// fills from source coordinate x or beyond: the copy samples source fromLo + floor((d - toLo) *
// from / to) for destination d, so that is toLo + ceil((x - fromLo) * to / from). Mapping a
// clipped part's edges this way records it on exactly the pixels the copy drew.
SInt16 MapCoord(int32_t x, int32_t fromLo, int32_t fromHi, int32_t toLo, int32_t toHi) {
  const int64_t from = int64_t{fromHi} - fromLo;
  const int64_t to = int64_t{toHi} - toLo;
  if (from <= 0 || to <= 0) return static_cast<SInt16>(toLo);
  const int64_t offset = int64_t{x} - fromLo;  // within [0, from]: x lies in the span
  return static_cast<SInt16>(toLo + (offset * to + from - 1) / from);
}

Rect MapPart(const Rect& part, const Rect& from, const Rect& to) {
  return {MapCoord(part.top, from.top, from.bottom, to.top, to.bottom),
          MapCoord(part.left, from.left, from.right, to.left, to.right),
          MapCoord(part.bottom, from.top, from.bottom, to.top, to.bottom),
          MapCoord(part.right, from.left, from.right, to.left, to.right)};
}

const uint8_t* RowAt(const TSource& s, int y) { return s.base + static_cast<size_t>(y - s.bounds.top) * s.rowBytes; }

uint32_t IndexAt(const TSource& s, const uint8_t* row, int x) {
  const size_t bit = static_cast<size_t>(x - s.bounds.left) * static_cast<size_t>(s.depth);
  const uint32_t byte = row[bit / 8];
  const unsigned shift = static_cast<unsigned>(8 - s.depth - static_cast<int>(bit % 8));
  return (byte >> shift) & ((1u << s.depth) - 1);
}

void SetIndex(uint8_t* row, size_t column, int depth, uint32_t index) {
  const size_t bit = column * static_cast<size_t>(depth);
  const unsigned shift = static_cast<unsigned>(8 - depth - static_cast<int>(bit % 8));
  row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (index << shift));
}

void AppendRowData(std::vector<uint8_t>& out, const std::vector<uint8_t>& row, size_t rowBytes, size_t unitSize,
                   size_t units, std::vector<uint8_t>& packed) {
  if (rowBytes < 8) {  // short rows are stored as they are
    out.insert(out.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(rowBytes));
    return;
  }
  packed.clear();
  PackBits(row.data(), units, unitSize, packed);
  if (rowBytes > kWordCountRowBytes)
    Put16(out, static_cast<uint32_t>(packed.size()));
  else
    Put8(out, static_cast<uint32_t>(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
}

void PutPixMapFields(std::vector<uint8_t>& out, size_t rowBytes, const Rect& bounds, uint16_t packType,
                     uint16_t pixelType, uint16_t pixelSize, uint16_t cmpCount, uint16_t cmpSize) {
  Put16(out, static_cast<uint32_t>(rowBytes) | kPixMapFlag);
  PutRect(out, bounds);
  Put16(out, 0);  // pmVersion
  Put16(out, packType);
  Put32(out, 0);  // packSize
  Put32(out, k72Dpi);
  Put32(out, k72Dpi);
  Put16(out, pixelType);
  Put16(out, pixelSize);
  Put16(out, cmpCount);
  Put16(out, cmpSize);
  Put32(out, 0);  // planeBytes
  Put32(out, 0);  // pmTable
  Put32(out, 0);  // pmReserved
}

// 16-bit pixels are packed a pixel at a time (pack type 3); 32-bit rows as their red, green
// and blue planes (pack type 4, three components). Rows under 8 bytes are stored unpacked:
// 16-bit pixels as they are, a 32-bit pixel without its pad byte (pack type 2), which is how
// PICT readers take a one-pixel row.
void AppendDirect(std::vector<uint8_t>& out, const TSource& s, const Rect& r, const Rect& d, SInt16 mode) {
  const size_t start = out.size();
  const size_t w = static_cast<size_t>(r.right - r.left);
  const bool is16 = s.depth == 16;
  const size_t rowBytes = w * (is16 ? 2 : 4);
  const uint16_t packType = is16 ? 3 : rowBytes < 8 ? 2 : 4;
  Put16(out, kOpDirectBitsRect);
  Put32(out, 0x000000FF);  // base address of a direct pixel map record
  PutPixMapFields(out, rowBytes, r, packType, 16, static_cast<uint16_t>(s.depth), 3, is16 ? 5 : 8);
  PutRect(out, r);
  PutRect(out, d);
  Put16(out, static_cast<uint16_t>(mode));

  std::vector<uint8_t> row(is16 ? w * 2 : w * 3);
  std::vector<uint8_t> packed;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* p = RowAt(s, y) + static_cast<size_t>(r.left - s.bounds.left) * static_cast<size_t>(s.depth / 8);
    if (is16) {
      std::memcpy(row.data(), p, w * 2);  // already high byte first
      AppendRowData(out, row, rowBytes, 2, w, packed);
    } else if (rowBytes < 8) {
      out.insert(out.end(), p + 1, p + 4);  // one pixel: red, green, blue
    } else {
      for (size_t i = 0; i < w; ++i) {
        row[i] = p[4 * i + 1];
        row[w + i] = p[4 * i + 2];
        row[2 * w + i] = p[4 * i + 3];
      }
      AppendRowData(out, row, rowBytes, 1, w * 3, packed);
    }
  }
  if ((out.size() - start) % 2 != 0) out.push_back(0);
}

// The colours the copy itself draws each value with: the map's own table, or the standard
// table of its depth when it has none; values beyond the table's entries are black. Only the
// table's own entries are read.
void PutColorTable(std::vector<uint8_t>& out, const TSource& s) {
  const ColorTable* t = s.table != nullptr && *s.table != nullptr ? *s.table : StandardTable(s.depth);
  TPalette palette;
  BuildPalette(t, s.depth, palette);
  Put32(out, static_cast<uint32_t>(t->ctSeed));
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(palette.fCount - 1));
  for (int i = 0; i < palette.fCount; ++i) {
    Put16(out, static_cast<uint32_t>(i));
    Put16(out, palette.fColors[i].red);
    Put16(out, palette.fColors[i].green);
    Put16(out, palette.fColors[i].blue);
  }
}

void AppendIndexed(std::vector<uint8_t>& out, const TSource& s, const Rect& r, const Rect& d, SInt16 mode) {
  const size_t start = out.size();
  const size_t w = static_cast<size_t>(r.right - r.left);
  const size_t rowBytes = (w * static_cast<size_t>(s.depth) + 15) / 16 * 2;
  Put16(out, kOpPackBitsRect);
  PutPixMapFields(out, rowBytes, r, 0, 0, static_cast<uint16_t>(s.depth), 1, static_cast<uint16_t>(s.depth));
  PutColorTable(out, s);
  PutRect(out, r);
  PutRect(out, d);
  Put16(out, static_cast<uint16_t>(mode));

  std::vector<uint8_t> row(rowBytes);
  std::vector<uint8_t> packed;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* p = RowAt(s, y);
    if (s.depth == 8) {
      std::memcpy(row.data(), p + (r.left - s.bounds.left), w);
    } else {
      std::fill(row.begin(), row.end(), 0);
      for (size_t i = 0; i < w; ++i) SetIndex(row.data(), i, s.depth, IndexAt(s, p, r.left + static_cast<int>(i)));
    }
    AppendRowData(out, row, rowBytes, 1, rowBytes, packed);
  }
  if ((out.size() - start) % 2 != 0) out.push_back(0);
}

}  // namespace

void AppendEmptyPicture(std::vector<uint8_t>& out, const Rect& frame) {
  Put16(out, 0);  // size word, set by the recorder
  PutRect(out, frame);
  Put16(out, kOpVersion);
  Put16(out, kVersion2);
  Put16(out, kOpHeader);
  Put16(out, kExtendedVersion2);
  Put16(out, 0);  // reserved
  Put32(out, k72Dpi);
  Put32(out, k72Dpi);
  PutRect(out, frame);  // the source rectangle at 72 dpi
  Put32(out, 0);        // reserved
  Put16(out, kOpClip);
  Put16(out, 10);  // a rectangular region: its size word and bounding box
  PutRect(out, frame);
  Put16(out, kOpEndPic);
}

bool AppendCopyBits(std::vector<uint8_t>& out, const BitMap& src, const Rect& srcRect, const Rect& dstRect,
                    SInt16 mode) {
  TSource s;
  if (!Describe(src, s)) return false;
  const Rect clipped = {std::max(srcRect.top, s.bounds.top), std::max(srcRect.left, s.bounds.left),
                        std::min(srcRect.bottom, s.bounds.bottom), std::min(srcRect.right, s.bounds.right)};
  if (clipped.top >= clipped.bottom || clipped.left >= clipped.right) return false;

  const int maxWidth = static_cast<int>(kMaxRowBytes * 8 / static_cast<size_t>(s.depth));
  bool appended = false;
  for (int left = clipped.left; left < clipped.right; left += maxWidth) {
    const int right = std::min<int>(left + maxWidth, clipped.right);
    const Rect strip = {clipped.top, static_cast<SInt16>(left), clipped.bottom, static_cast<SInt16>(right)};
    const Rect stripDst = MapPart(strip, srcRect, dstRect);
    // A part that a shrinking copy never samples fills no destination pixel: nothing to note.
    if (stripDst.top >= stripDst.bottom || stripDst.left >= stripDst.right) continue;
    if (s.depth >= 16)
      AppendDirect(out, s, strip, stripDst, mode);
    else
      AppendIndexed(out, s, strip, stripDst, mode);
    appended = true;
  }
  return appended;
}

void PackBits(const uint8_t* data, size_t units, size_t unitSize, std::vector<uint8_t>& out) {
  // A repeat pays off from two pixels, or from three bytes.
  const size_t minRun = unitSize == 1 ? 3 : 2;
  auto same = [&](size_t a, size_t b) { return std::memcmp(data + a * unitSize, data + b * unitSize, unitSize) == 0; };
  auto runAt = [&](size_t i, size_t limit) {
    size_t run = 1;
    while (i + run < units && run < limit && same(i + run, i)) ++run;
    return run;
  };
  size_t i = 0;
  while (i < units) {
    const size_t run = runAt(i, 128);
    if (run >= minRun) {
      Put8(out, static_cast<uint32_t>(257 - run));  // -(run - 1) as a byte
      out.insert(out.end(), data + i * unitSize, data + (i + 1) * unitSize);
      i += run;
      continue;
    }
    const size_t start = i;
    while (i < units && i - start < 128 && runAt(i, minRun) < minRun) ++i;
    Put8(out, static_cast<uint32_t>(i - start - 1));
    out.insert(out.end(), data + start * unitSize, data + i * unitSize);
  }
}

}  // namespace qel::platform::pict
