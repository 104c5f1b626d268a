// Fuzz target for the platform's copies (CopyBits, CopyMask, CopyDeepMask): pixel maps of
// every depth over buffers with guard zones, offscreen worlds, maps that share memory,
// colour tables of any length, random rectangles (scaled, clipped, empty, far out),
// transfer modes and fore and back colours, all taken from the input.
//
// Each copy runs twice from the same state, once forced onto the general path and once free
// to take a fast path, and the two results must agree byte for byte. Around that:
// - nothing outside the destination rectangle clipped to the destination's bounds changes:
//   no guard byte, no row padding, no pixel sharing a byte with the rectangle, no other map;
// - a transfer mode other than 0 and 64 changes nothing at all;
// - plain unscaled copies between maps of one depth and palette put exactly the source
//   pixels where the source lies within its bounds and leave the rest, through a one-bit
//   mask only where it is black, and through a deep mask wherever it is black;
// - every world and block made for the input is gone afterwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <qelplatform/MacMemory.h>
#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "FuzzSupport.h"

namespace {

using qel::fuzz::TByteReader;
using qel::fuzz::TLiveCounts;
using qel::fuzz::TNoise;

constexpr size_t kGuardBytes = 64;
constexpr int kMaxCopies = 8;
constexpr int16_t kDepths[] = {1, 2, 4, 8, 16, 32};

// Memory that maps look into: one of our own, with guard zones before and after, or the
// pixels of an offscreen world.
struct TBuffer {
  std::vector<uint8_t> fOwn;
  GWorldPtr fWorld = nullptr;
  uint8_t* fBase = nullptr;
  size_t fSize = 0;
};

// A map as the copies see it, with what the checks need to know about it.
struct TMap {
  int fBuffer = 0;
  size_t fOffset = 0;  // of the first pixel row in the buffer
  size_t fRowBytes = 0;
  Rect fBounds{0, 0, 0, 0};
  int fDepth = 1;
  bool fStandardPalette = true;  // indexed through a standard table (or direct)
  CTabHandle fTable = nullptr;   // owned when fOwnsTable
  bool fOwnsTable = false;
  PixMap fPixMap{};
  BitMap fBitMap{};  // for a plain bit map
  const BitMap* fBits = nullptr;

  int32_t Width() const { return int32_t{fBounds.right} - fBounds.left; }
  int32_t Height() const { return int32_t{fBounds.bottom} - fBounds.top; }
};

struct TScene {
  std::vector<TBuffer> fBuffers;
  std::vector<TMap> fMaps;  // 0 source, 1 mask, 2 destination
  GWorldPtr fColorPort = nullptr;

  ~TScene() {
    for (TMap& map : fMaps) {
      if (map.fOwnsTable) DisposeCTable(map.fTable);
    }
    for (TBuffer& buffer : fBuffers) {
      if (buffer.fWorld != nullptr) DisposeGWorld(buffer.fWorld);
    }
    if (fColorPort != nullptr) DisposeGWorld(fColorPort);
  }

  std::vector<std::vector<uint8_t>> Snapshot() const {
    std::vector<std::vector<uint8_t>> bytes;
    for (const TBuffer& buffer : fBuffers) bytes.emplace_back(buffer.fBase, buffer.fBase + buffer.fSize);
    return bytes;
  }
  void Restore(const std::vector<std::vector<uint8_t>>& bytes) {
    for (size_t i = 0; i < fBuffers.size(); ++i) std::memcpy(fBuffers[i].fBase, bytes[i].data(), fBuffers[i].fSize);
  }
};

uint32_t PixelAt(const uint8_t* base, size_t rowBytes, int depth, int32_t col, int32_t row) {
  const uint8_t* p = base + static_cast<size_t>(row) * rowBytes;
  const size_t bit = static_cast<size_t>(col) * static_cast<size_t>(depth);
  switch (depth) {
    case 1:
    case 2:
    case 4: return (p[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    case 8: return p[col];
    case 16: return (uint32_t{p[bit / 8]} << 8 | p[bit / 8 + 1]) & 0x7FFF;  // the x bit is no colour
    default: return uint32_t{p[bit / 8 + 1]} << 16 | uint32_t{p[bit / 8 + 2]} << 8 | p[bit / 8 + 3];
  }
}

uint32_t MapPixel(const TMap& map, const std::vector<uint8_t>& bytes, int32_t x, int32_t y) {
  return PixelAt(bytes.data() + map.fOffset, map.fRowBytes, map.fDepth, x - map.fBounds.left, y - map.fBounds.top);
}

bool Inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The colour of a pixel value of a map, to tell black and white masks apart; false when
// the map does not say (a value beyond its table's entries, an indexed map without table).
bool ColorOf(const TMap& map, uint32_t value, RGBColor& color) {
  switch (map.fDepth) {
    case 16: {
      auto c = [&](int shift) {
        uint32_t c5 = (value >> shift) & 31;
        return static_cast<UInt16>((c5 << 3 | c5 >> 2) * 257);
      };
      color = RGBColor{c(10), c(5), c(0)};
      return true;
    }
    case 32:
      color = RGBColor{static_cast<UInt16>(((value >> 16) & 255) * 257),
                       static_cast<UInt16>(((value >> 8) & 255) * 257), static_cast<UInt16>((value & 255) * 257)};
      return true;
    default: {
      if (map.fTable == nullptr || *map.fTable == nullptr) {
        // A plain bit map, or a one-bit map on the standard table: 1 is black, 0 white.
        if (map.fDepth != 1) return false;
        color = value ? RGBColor{0, 0, 0} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
        return true;
      }
      const ColorTable* table = *map.fTable;
      if (static_cast<int32_t>(value) > table->ctSize) return false;
      color = (&table->ctTable[0])[value].rgb;
      return true;
    }
  }
}

bool IsBlack(const RGBColor& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }
bool IsWhite(const RGBColor& c) { return c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF; }

CTabHandle MakeTable(TByteReader& in, TNoise& noise) {
  const int entries = static_cast<int>(in.Below(257));  // 0 to 256 entries, whatever the depth
  Handle h = NewHandle(static_cast<Size>(8 + 8 * entries));
  if (h == nullptr) return nullptr;
  ColorTable* table = reinterpret_cast<ColorTable*>(*h);
  table->ctSeed = GetCTSeed();
  table->ctFlags = 0;
  table->ctSize = static_cast<SInt16>(entries - 1);
  ColorSpec* colors = &table->ctTable[0];
  const bool extremes = in.Bit();
  for (int i = 0; i < entries; ++i) {
    const uint32_t n = noise.Next();
    colors[i].value = static_cast<SInt16>(i);
    if (extremes) {
      // Black and white in random places, the colours the masks care about.
      const UInt16 level = (n & 1) ? 0xFFFF : 0;
      colors[i].rgb = RGBColor{level, level, level};
    } else {
      colors[i].rgb = RGBColor{static_cast<UInt16>(n), static_cast<UInt16>(n >> 16), static_cast<UInt16>(n >> 8)};
    }
  }
  return reinterpret_cast<CTabHandle>(h);
}

void FillPixMap(TMap& map, uint8_t* base, bool shortRowField) {
  PixMap& pm = map.fPixMap;
  pm.baseAddr = reinterpret_cast<Ptr>(base);
  pm.rowBytes = static_cast<SInt16>(0x8000 | (map.fRowBytes <= 0x3FFF ? map.fRowBytes : 0));
  pm.bounds = map.fBounds;
  pm.hRes = pm.vRes = 72 << 16;
  const bool indexed = map.fDepth <= 8;
  pm.pixelType = indexed ? 0 : 16;
  pm.pixelSize = static_cast<SInt16>(map.fDepth);
  pm.cmpCount = indexed ? 1 : 3;
  pm.cmpSize = static_cast<SInt16>(indexed ? map.fDepth : map.fDepth == 16 ? 5 : 8);
  pm.pixelFormat = static_cast<OSType>(map.fDepth);
  pm.pmTable = map.fTable;
  // The true row length may also be left to the 14-bit field alone.
  pm.qelRowBytes = shortRowField ? 0 : static_cast<UInt32>(map.fRowBytes);
  map.fBits = reinterpret_cast<const BitMap*>(&pm);
}

// A map over a new buffer of our own, or over a new offscreen world; false when the
// platform refuses the world.
bool MakeMap(TByteReader& in, TNoise& noise, TScene& scene, TMap& map) {
  const uint8_t kind = in.Byte() % 8;
  map.fBounds.top = static_cast<SInt16>(static_cast<int8_t>(in.Byte()));
  map.fBounds.left = static_cast<SInt16>(static_cast<int8_t>(in.Byte()));
  map.fBounds.bottom = static_cast<SInt16>(map.fBounds.top + 1 + in.Below(40));
  map.fBounds.right = static_cast<SInt16>(map.fBounds.left + 1 + in.Below(40));
  map.fDepth = in.Pick(kDepths);
  const uint8_t tableKind = in.Byte() % 4;

  if (kind == 7) {
    // An offscreen world; depth 0 asks for the main screen's.
    const int16_t depth = in.Bit() ? 0 : static_cast<int16_t>(map.fDepth);
    CTabHandle table = nullptr;
    if (depth != 0 && depth <= 8 && tableKind == 3) table = MakeTable(in, noise);
    GWorldPtr world = nullptr;
    const OSErr err = NewGWorld(&world, depth, &map.fBounds, table, nullptr, in.Bit() ? useTempMem : 0);
    if (table != nullptr) DisposeCTable(table);  // the world keeps its own copy
    if (err != noErr || world == nullptr) return false;
    PixMapHandle pm = GetGWorldPixMap(world);
    QEL_FUZZ_CHECK(pm != nullptr && LockPixels(pm), "a new world's pixels cannot be locked");
    TBuffer buffer;
    buffer.fWorld = world;
    buffer.fBase = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
    map.fRowBytes = static_cast<size_t>(GetPixRowBytes(pm));
    map.fBounds = (*pm)->bounds;
    map.fDepth = (*pm)->pixelSize;
    buffer.fSize = map.fRowBytes * static_cast<size_t>(map.Height());
    for (size_t i = 0; i < buffer.fSize; ++i) buffer.fBase[i] = static_cast<uint8_t>(noise.Next());
    map.fBuffer = static_cast<int>(scene.fBuffers.size());
    map.fOffset = 0;
    map.fTable = (*pm)->pmTable;
    map.fStandardPalette = map.fDepth > 8 || table == nullptr;
    map.fBits = reinterpret_cast<const BitMap*>(*pm);
    scene.fBuffers.push_back(std::move(buffer));
    return true;
  }

  const bool plainBitMap = kind == 6;
  if (plainBitMap) map.fDepth = 1;
  const size_t minRow = (static_cast<size_t>(map.Width()) * static_cast<size_t>(map.fDepth) + 7) / 8;
  map.fRowBytes = minRow + in.Below(9);
  TBuffer buffer;
  const size_t pixels = map.fRowBytes * static_cast<size_t>(map.Height());
  buffer.fOwn.resize(kGuardBytes + pixels + kGuardBytes);
  for (uint8_t& b : buffer.fOwn) b = static_cast<uint8_t>(noise.Next());
  buffer.fBase = buffer.fOwn.data();
  buffer.fSize = buffer.fOwn.size();
  map.fBuffer = static_cast<int>(scene.fBuffers.size());
  map.fOffset = kGuardBytes;
  if (plainBitMap) {
    BitMap& bits = map.fBitMap;
    bits.baseAddr = reinterpret_cast<Ptr>(buffer.fBase + kGuardBytes);
    bits.rowBytes = static_cast<SInt16>(map.fRowBytes & 0x3FFF);
    bits.bounds = map.fBounds;
    map.fBits = &bits;
  } else {
    if (map.fDepth <= 8) {
      if (tableKind == 1) {
        map.fTable = GetCTable(static_cast<SInt16>(map.fDepth));
        map.fOwnsTable = map.fTable != nullptr;
      } else if (tableKind >= 2) {
        map.fTable = MakeTable(in, noise);
        map.fOwnsTable = map.fTable != nullptr;
        map.fStandardPalette = false;
      }
    }
    FillPixMap(map, buffer.fBase + kGuardBytes, in.Bit());
  }
  scene.fBuffers.push_back(std::move(buffer));
  return true;
}

// A second view into the memory of a map made before: rows further down, another depth and
// width that fit in its rows. Copies must cope with maps that overlap.
void MakeView(TByteReader& in, TScene& scene, const TMap& of, TMap& view) {
  view.fBuffer = of.fBuffer;
  view.fRowBytes = of.fRowBytes;
  view.fDepth = in.Pick(kDepths);
  const int32_t rows = of.Height();
  const int32_t skip = static_cast<int32_t>(in.Below(static_cast<uint32_t>(rows)));
  view.fOffset = of.fOffset + static_cast<size_t>(skip) * of.fRowBytes;
  const int32_t maxWidth = static_cast<int32_t>(of.fRowBytes * 8 / static_cast<size_t>(view.fDepth));
  if (maxWidth < 1) view.fDepth = 1;
  const int32_t width = 1 + static_cast<int32_t>(in.Below(static_cast<uint32_t>(std::max(1, maxWidth))));
  const int32_t height = 1 + static_cast<int32_t>(in.Below(static_cast<uint32_t>(rows - skip)));
  view.fBounds.top = static_cast<SInt16>(static_cast<int8_t>(in.Byte()));
  view.fBounds.left = static_cast<SInt16>(static_cast<int8_t>(in.Byte()));
  view.fBounds.bottom = static_cast<SInt16>(view.fBounds.top + height);
  view.fBounds.right = static_cast<SInt16>(view.fBounds.left + width);
  view.fTable = nullptr;
  view.fStandardPalette = true;
  FillPixMap(view, scene.fBuffers[static_cast<size_t>(view.fBuffer)].fBase + view.fOffset, false);
}

Rect ReadRect(TByteReader& in, const Rect& around) {
  const uint8_t how = in.Byte() % 8;
  if (how == 6) return Rect{in.S16(), in.S16(), in.S16(), in.S16()};  // anywhere at all
  if (how == 7) return around;
  Rect r;
  r.top = static_cast<SInt16>(around.top + static_cast<int8_t>(in.Byte()) / 3);
  r.left = static_cast<SInt16>(around.left + static_cast<int8_t>(in.Byte()) / 3);
  r.bottom = static_cast<SInt16>(r.top + static_cast<int32_t>(in.Below(72)) - 4);
  r.right = static_cast<SInt16>(r.left + static_cast<int32_t>(in.Below(72)) - 4);
  return r;
}

RGBColor ReadColor(TByteReader& in) {
  static const RGBColor kColors[] = {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0x8000, 0x4000, 0xC000}};
  if (in.Byte() % 4 != 3) return kColors[in.Below(3)];
  return RGBColor{in.U16(), in.U16(), in.U16()};
}

enum class TCopy { kBits, kMask, kDeepMask };

struct TCopyCall {
  TCopy fKind = TCopy::kBits;
  Rect fSrc{}, fMask{}, fDst{};
  SInt16 fMode = ditherCopy;
  RGBColor fFore{0, 0, 0}, fBack{0xFFFF, 0xFFFF, 0xFFFF};
};

void Run(const TScene& scene, const TCopyCall& call) {
  RGBForeColor(&call.fFore);
  RGBBackColor(&call.fBack);
  const TMap& src = scene.fMaps[0];
  const TMap& mask = scene.fMaps[1];
  const TMap& dst = scene.fMaps[2];
  switch (call.fKind) {
    case TCopy::kBits: CopyBits(src.fBits, dst.fBits, &call.fSrc, &call.fDst, call.fMode, nullptr); break;
    case TCopy::kMask: CopyMask(src.fBits, mask.fBits, dst.fBits, &call.fSrc, &call.fMask, &call.fDst); break;
    case TCopy::kDeepMask:
      CopyDeepMask(src.fBits, mask.fBits, dst.fBits, &call.fSrc, &call.fMask, &call.fDst, call.fMode, nullptr);
      break;
  }
}

// Per byte of the destination's buffer, the bits that belong to pixels inside the
// destination rectangle clipped to the destination's bounds: the only bits a copy may change.
std::vector<uint8_t> Changeable(const TScene& scene, const Rect& dstRect) {
  const TMap& dst = scene.fMaps[2];
  std::vector<uint8_t> allowed(scene.fBuffers[static_cast<size_t>(dst.fBuffer)].fSize, 0);
  const int32_t top = std::max<int32_t>(dstRect.top, dst.fBounds.top);
  const int32_t bottom = std::min<int32_t>(dstRect.bottom, dst.fBounds.bottom);
  const int32_t left = std::max<int32_t>(dstRect.left, dst.fBounds.left);
  const int32_t right = std::min<int32_t>(dstRect.right, dst.fBounds.right);
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = allowed.data() + dst.fOffset + static_cast<size_t>(y - dst.fBounds.top) * dst.fRowBytes;
    for (int32_t x = left; x < right; ++x) {
      const size_t bit = static_cast<size_t>(x - dst.fBounds.left) * static_cast<size_t>(dst.fDepth);
      if (dst.fDepth < 8) {
        row[bit / 8] |= static_cast<uint8_t>(((1u << dst.fDepth) - 1) << (8 - dst.fDepth - bit % 8));
      } else {
        for (int i = 0; i < dst.fDepth / 8; ++i) row[bit / 8 + static_cast<size_t>(i)] = 0xFF;
      }
    }
  }
  return allowed;
}

void CheckOnlyClipChanged(const TScene& scene, const TCopyCall& call, const std::vector<std::vector<uint8_t>>& before,
                          const std::vector<std::vector<uint8_t>>& after) {
  const bool drawing = call.fMode == srcCopy || call.fMode == ditherCopy || call.fKind == TCopy::kMask;
  const int dstBuffer = scene.fMaps[2].fBuffer;
  const std::vector<uint8_t> allowed = Changeable(scene, call.fDst);
  for (size_t b = 0; b < scene.fBuffers.size(); ++b) {
    for (size_t i = 0; i < before[b].size(); ++i) {
      uint8_t changed = static_cast<uint8_t>(before[b][i] ^ after[b][i]);
      if (drawing && static_cast<int>(b) == dstBuffer) changed = static_cast<uint8_t>(changed & ~allowed[i]);
      QEL_FUZZ_CHECK(changed == 0,
                     "copy %d mode %d changed byte %zu of buffer %zu (destination buffer %d, offset %zu) from "
                     "%02x to %02x outside dst rect %d,%d,%d,%d within bounds %d,%d,%d,%d depth %d",
                     static_cast<int>(call.fKind), call.fMode, i, b, dstBuffer, scene.fMaps[2].fOffset, before[b][i],
                     after[b][i], call.fDst.top, call.fDst.left, call.fDst.bottom, call.fDst.right,
                     scene.fMaps[2].fBounds.top, scene.fMaps[2].fBounds.left, scene.fMaps[2].fBounds.bottom,
                     scene.fMaps[2].fBounds.right, scene.fMaps[2].fDepth);
    }
  }
}

// Plain copies whose result is known exactly: one depth and palette on both sides, no
// colourising, no scaling, source and destination in different memory.
void CheckPlainCopy(const TScene& scene, const TCopyCall& call, const std::vector<std::vector<uint8_t>>& before,
                    const std::vector<std::vector<uint8_t>>& after) {
  const TMap& src = scene.fMaps[0];
  const TMap& mask = scene.fMaps[1];
  const TMap& dst = scene.fMaps[2];
  if (call.fKind != TCopy::kMask && call.fMode != srcCopy && call.fMode != ditherCopy) return;
  if (!IsBlack(call.fFore) || !IsWhite(call.fBack)) return;
  if (src.fDepth != dst.fDepth || !src.fStandardPalette || !dst.fStandardPalette) return;
  if (src.fBuffer == dst.fBuffer) return;
  const int32_t w = int32_t{call.fDst.right} - call.fDst.left, h = int32_t{call.fDst.bottom} - call.fDst.top;
  if (w <= 0 || h <= 0) return;
  if (int32_t{call.fSrc.right} - call.fSrc.left != w || int32_t{call.fSrc.bottom} - call.fSrc.top != h) return;
  const bool masked = call.fKind != TCopy::kBits;
  if (masked) {
    if (int32_t{call.fMask.right} - call.fMask.left != w || int32_t{call.fMask.bottom} - call.fMask.top != h) return;
    if (mask.fBuffer == dst.fBuffer) return;
  }
  const std::vector<uint8_t>& srcBytes = before[static_cast<size_t>(src.fBuffer)];
  const std::vector<uint8_t>& dstBefore = before[static_cast<size_t>(dst.fBuffer)];
  const std::vector<uint8_t>& dstAfter = after[static_cast<size_t>(dst.fBuffer)];

  const int32_t top = std::max<int32_t>(call.fDst.top, dst.fBounds.top);
  const int32_t bottom = std::min<int32_t>(call.fDst.bottom, dst.fBounds.bottom);
  const int32_t left = std::max<int32_t>(call.fDst.left, dst.fBounds.left);
  const int32_t right = std::min<int32_t>(call.fDst.right, dst.fBounds.right);
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      const int32_t sx = x - call.fDst.left + call.fSrc.left, sy = y - call.fDst.top + call.fSrc.top;
      bool drawn = Inside(src.fBounds, sx, sy);
      uint32_t expected = 0;
      bool known = true;
      if (masked) {
        const int32_t mx = x - call.fDst.left + call.fMask.left, my = y - call.fDst.top + call.fMask.top;
        drawn = drawn && Inside(mask.fBounds, mx, my);
        if (drawn) {
          RGBColor level;
          if (!ColorOf(mask, MapPixel(mask, before[static_cast<size_t>(mask.fBuffer)], mx, my), level)) {
            known = false;
          } else if (IsBlack(level)) {
            drawn = true;
          } else if (call.fKind == TCopy::kMask || IsWhite(level)) {
            drawn = false;
          } else {
            known = false;  // a grey level blends; the two paths were compared already
          }
        }
      }
      if (!known) continue;
      const uint32_t now = MapPixel(dst, dstAfter, x, y);
      expected = drawn ? MapPixel(src, srcBytes, sx, sy) : MapPixel(dst, dstBefore, x, y);
      QEL_FUZZ_CHECK(now == expected,
                     "copy %d at depth %d: pixel %d,%d is %x, expected %x (%s; src rect %d,%d,%d,%d dst rect "
                     "%d,%d,%d,%d)",
                     static_cast<int>(call.fKind), dst.fDepth, x, y, now, expected,
                     drawn ? "the source pixel" : "left as it was", call.fSrc.top, call.fSrc.left, call.fSrc.bottom,
                     call.fSrc.right, call.fDst.top, call.fDst.left, call.fDst.bottom, call.fDst.right);
    }
  }
}

void FuzzOne(TByteReader& in) {
  TNoise noise(in.U32());
  TScene scene;
  // The copies take their colours from the current port.
  {
    const Rect one{0, 0, 1, 1};
    QEL_FUZZ_CHECK(NewGWorld(&scene.fColorPort, 32, &one, nullptr, nullptr, 0) == noErr, "no colour port");
  }
  const uint8_t sharing = in.Byte() % 8;
  scene.fMaps.resize(3);
  for (int i = 0; i < 3; ++i) {
    TMap& map = scene.fMaps[static_cast<size_t>(i)];
    if (i == 1 && sharing == 1) {
      map = scene.fMaps[0];  // the source is its own mask
      map.fOwnsTable = false;
      map.fBits = scene.fMaps[0].fBits;
    } else if (i == 2 && (sharing == 2 || sharing == 3)) {
      // The destination is the source, or another view into its memory.
      if (sharing == 2) {
        map = scene.fMaps[0];
        map.fOwnsTable = false;
        map.fBits = scene.fMaps[0].fBits;
      } else if (scene.fBuffers[static_cast<size_t>(scene.fMaps[0].fBuffer)].fWorld == nullptr) {
        MakeView(in, scene, scene.fMaps[0], map);
      } else if (!MakeMap(in, noise, scene, map)) {
        return;
      }
    } else if (i == 2 && sharing == 4 &&
               scene.fBuffers[static_cast<size_t>(scene.fMaps[1].fBuffer)].fWorld == nullptr) {
      MakeView(in, scene, scene.fMaps[1], map);  // the destination overlaps the mask
    } else if (!MakeMap(in, noise, scene, map)) {
      return;
    }
  }
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(scene.fColorPort, nullptr);

  const int copies = 1 + static_cast<int>(in.Below(kMaxCopies));
  for (int n = 0; n < copies && in.Left() > 0; ++n) {
    TCopyCall call;
    call.fKind = static_cast<TCopy>(in.Below(3));
    call.fSrc = ReadRect(in, scene.fMaps[0].fBounds);
    call.fMask = ReadRect(in, scene.fMaps[1].fBounds);
    call.fDst = ReadRect(in, scene.fMaps[2].fBounds);
    static const SInt16 kModes[] = {ditherCopy, ditherCopy, ditherCopy, srcCopy, 1, 36, -1};
    call.fMode = in.Pick(kModes);
    if (in.Bit()) {
      call.fFore = ReadColor(in);
      call.fBack = ReadColor(in);
    }

    const auto before = scene.Snapshot();
    QelForceGeneralCopyPath(1);
    Run(scene, call);
    const auto general = scene.Snapshot();
    scene.Restore(before);
    QelForceGeneralCopyPath(0);
    const SInt32 fastBefore = QelFastCopyCount();
    Run(scene, call);
    const auto fast = scene.Snapshot();
    qel::fuzz::Trace("copy %d, depths %d -> %d (mask %d), mode %d: %s path", static_cast<int>(call.fKind),
                     scene.fMaps[0].fDepth, scene.fMaps[2].fDepth, scene.fMaps[1].fDepth, call.fMode,
                     QelFastCopyCount() != fastBefore ? "fast" : "general");
    for (size_t b = 0; b < general.size(); ++b) {
      if (general[b] == fast[b]) continue;
      size_t i = 0;
      while (general[b][i] == fast[b][i]) ++i;
      QEL_FUZZ_CHECK(false,
                     "copy %d: the fast path differs from the general path in buffer %zu at byte %zu (%02x, general "
                     "%02x); depths %d -> %d mask %d",
                     static_cast<int>(call.fKind), b, i, fast[b][i], general[b][i], scene.fMaps[0].fDepth,
                     scene.fMaps[2].fDepth, scene.fMaps[1].fDepth);
    }
    CheckOnlyClipChanged(scene, call, before, general);
    CheckPlainCopy(scene, call, before, general);
  }
  SetGWorld(savedPort, savedDevice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sReady = [] {
    // Worlds made with depth 0 take the main screen's depth; keep it fixed for every input.
    QelSetMainScreenDepth(32);
    return true;
  }();
  (void)sReady;
  const TLiveCounts before = TLiveCounts::Now();
  {
    TByteReader in(data, size);
    FuzzOne(in);
  }
  QelForceGeneralCopyPath(0);
  before.CheckSameAs("the copies");
  return 0;
}
