// Test support for QuickDraw: an owner for offscreen worlds, pixels read and written straight
// from the documented byte layout, and a reference copy that follows the documented meaning of
// a copy pixel by pixel, to hold the platform's copies against.
#pragma once

#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include <cstdint>
#include <random>
#include <vector>

// Owns one offscreen world for the length of a test.
class StWorld {
 public:
  StWorld(SInt16 depth, const Rect& bounds, CTabHandle table = nullptr);
  ~StWorld();
  StWorld(const StWorld&) = delete;
  StWorld& operator=(const StWorld&) = delete;

  GWorldPtr World() const { return fWorld; }
  PixMap& Map() const { return **GetGWorldPixMap(fWorld); }
  const BitMap* Bits() const { return reinterpret_cast<const BitMap*>(&Map()); }
  uint8_t* Row(int32_t row) const;  // row 0 is the bounds' top
  std::size_t RowBytes() const { return static_cast<std::size_t>(GetPixRowBytes(GetGWorldPixMap(fWorld))); }
  int32_t Width() const { return Map().bounds.right - Map().bounds.left; }
  int32_t Height() const { return Map().bounds.bottom - Map().bounds.top; }
  std::vector<uint8_t> Bytes() const;  // every byte of the pixels, padding included
  void SetBytes(const std::vector<uint8_t>& bytes) const;
  void Randomise(std::mt19937& random) const;  // every byte random, padding and x bits included

 private:
  GWorldPtr fWorld = nullptr;
};

// Makes a port current for a scope and puts the previous one back.
class StPort {
 public:
  explicit StPort(CGrafPtr port) {
    GetGWorld(&fSaved, &fSavedDevice);
    SetGWorld(port, nullptr);
  }
  ~StPort() { SetGWorld(fSaved, fSavedDevice); }

 private:
  CGrafPtr fSaved = nullptr;
  GDHandle fSavedDevice = nullptr;
};

// Sets the main screen's depth for a scope and puts 32, the default, back.
class StMainScreenDepth {
 public:
  StMainScreenDepth() = default;
  ~StMainScreenDepth() { QelSetMainScreenDepth(32); }
  StMainScreenDepth(const StMainScreenDepth&) = delete;
  StMainScreenDepth& operator=(const StMainScreenDepth&) = delete;
};

// A plain one-bit bit map (no pixel-map flag) over its own bytes.
struct TestBitMap {
  TestBitMap(const Rect& bounds);
  std::vector<uint8_t> fBytes;
  BitMap fBits{};
  void Set(int32_t col, int32_t row, bool black);
};

// Pixels as numbers (an index, 0RRRRRGGGGGBBBBB or 00RRGGBB) at a column and row counted from
// the bounds' top-left, read and written from the layout: high byte first, packed depths with
// the leftmost pixel in the high bits.
uint32_t PixelAt(const uint8_t* base, std::size_t rowBytes, int depth, int32_t col, int32_t row);
void SetPixelAt(uint8_t* base, std::size_t rowBytes, int depth, int32_t col, int32_t row, uint32_t value);

// The entries of a colour table as colours.
std::vector<RGBColor> TableColors(CTabHandle table);

enum class RefMask { kNone, kBlack, kDeep };

// The documented meaning of a copy, pixel by pixel over the destination rectangle, applied to a
// copy of the destination's bytes. Source and mask are read as they were before the copy. A
// deep mask pixel white in every channel leaves the destination's bytes as they are.
struct RefCopy {
  const BitMap* src = nullptr;
  const BitMap* mask = nullptr;
  Rect srcRect{}, maskRect{}, dstRect{};
  RefMask maskKind = RefMask::kNone;
  RGBColor fore{0, 0, 0};
  RGBColor back{0xFFFF, 0xFFFF, 0xFFFF};
};
std::vector<uint8_t> ReferenceCopy(const RefCopy& copy, const BitMap* dst, const std::vector<uint8_t>& dstBytes,
                                   const std::vector<uint8_t>& srcBytes, const std::vector<uint8_t>& maskBytes);

// The index of the entry of the colours closest to c (squared distance; lowest index on a tie).
uint32_t ClosestIndex(const std::vector<RGBColor>& colors, uint32_t red, uint32_t green, uint32_t blue);
