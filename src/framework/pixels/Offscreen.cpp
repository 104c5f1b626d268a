// Making offscreen worlds white (whole, or rows of them), and setting up the record through
// which writers address a buffer's pixels.
#include "pixels/Pixels.h"

#include <algorithm>
#include <cstdint>

namespace {

// Saves the current port and device and a pixel map's pixels state, and puts them back in
// that order (pixels state first) when it goes out of scope.
class StPortAndPixelsSaver {
 public:
  explicit StPortAndPixelsSaver(PixMapHandle pixMap) : fPixMap(pixMap) {
    ::GetGWorld(&fPort, &fDevice);
    fPixelsState = ::GetPixelsState(fPixMap);
  }
  ~StPortAndPixelsSaver() {
    ::SetPixelsState(fPixMap, fPixelsState);
    ::SetGWorld(fPort, fDevice);
  }
  StPortAndPixelsSaver(const StPortAndPixelsSaver&) = delete;
  StPortAndPixelsSaver& operator=(const StPortAndPixelsSaver&) = delete;

 private:
  PixMapHandle fPixMap;
  CGrafPtr fPort = nullptr;
  GDHandle fDevice = nullptr;
  GWorldFlags fPixelsState = 0;
};

// Rows of a world, top..bottom-1, counted from its first row.
struct TRows {
  SInt32 top, bottom;
};
constexpr TRows kAllRows = {0, INT32_MAX};
constexpr TRows kNoRows = {0, 0};

// Makes white the world's background colour and erases `rows` of it (clipped to the world)
// to white, with its pixels locked.
OSErr Blank(GWorldPtr world, TRows rows) {
  PixMapHandle pixMap = ::GetGWorldPixMap(world);
  if (pixMap == nullptr) return paramErr;
  StPortAndPixelsSaver saver(pixMap);
  if (!::LockPixels(pixMap)) return -1;
  ::SetGWorld(world, nullptr);
  ::BackColor(whiteColor);
  Rect bounds;
  ::GetPortBounds(world, &bounds);
  const SInt32 first = bounds.top;
  const auto clipped = [&](SInt32 row) {
    return static_cast<SInt16>(std::clamp<SInt64>(SInt64(first) + row, bounds.top, bounds.bottom));
  };
  const SInt16 top = clipped(rows.top), bottom = clipped(rows.bottom);
  if (top >= bottom) return noErr;
  bounds.top = top;
  bounds.bottom = bottom;
  ::EraseRect(&bounds);
  return noErr;
}

OSErr Make(const Rect& bounds, SInt16 depth, CTabHandle colorTable, bool temporaryMemory, GWorldPtr& outWorld,
           TRows white) {
  GWorldPtr world = nullptr;
  const GWorldFlags flags = temporaryMemory ? useTempMem : 0;
  OSErr result = ::NewGWorld(&world, depth, &bounds, colorTable, nullptr, flags);
  if (result != noErr) return result;
  if (world == nullptr) return memFullErr;
  result = Blank(world, white);
  if (result != noErr) {
    ::DisposeGWorld(world);
    return result;
  }
  outWorld = world;
  return noErr;
}

}  // namespace

namespace qel::pixels {

OSErr MakeUnblankedGWorld(const Rect& bounds, SInt16 depth, CTabHandle colorTable, bool temporaryMemory,
                          GWorldPtr& outWorld) {
  return Make(bounds, depth, colorTable, temporaryMemory, outWorld, kNoRows);
}

OSErr BlankRows(GWorldPtr world, SInt16 top, SInt16 bottom) {
  if (world == nullptr) return paramErr;
  return Blank(world, TRows{top, bottom});
}

}  // namespace qel::pixels

extern "C" {

QEL_EXPORT OSErr MakeGWorld(const Rect* bounds, SInt16 depth, CTabHandle colorTable, Boolean useTempMemory,
                            GWorldPtr* outWorld) {
  if (bounds == nullptr || outWorld == nullptr) return paramErr;
  return Make(*bounds, depth, colorTable, useTempMemory != 0, *outWorld, kAllRows);
}

QEL_EXPORT OSErr BlankGWorld(GWorldPtr world) {
  if (world == nullptr) return paramErr;
  return Blank(world, kAllRows);
}

QEL_EXPORT void PrepareSetPixel(PixMapHandle pixMap, SetPixelRec* record) {
  if (pixMap == nullptr || *pixMap == nullptr || record == nullptr) return;
  const PixMap& map = **pixMap;
  record->pixelSize = static_cast<UInt8>(map.pixelSize);
  record->fromPixMap = 1;
  // Rows longer than 65,535 bytes cannot be described by the record's 16-bit field.
  record->rowBytes = static_cast<UInt16>(::GetPixRowBytes(pixMap));
  record->pixelFormat = map.pixelFormat != 0 ? map.pixelFormat : static_cast<UInt32>(map.pixelSize);
  record->baseAddr = reinterpret_cast<UInt8*>(::GetPixBaseAddr(pixMap));
  record->vOffset = 0;
  record->hOffset = 0;
  record->bounds = map.bounds;
}

QEL_EXPORT void PrepareSetBit(const BitMap* bitMap, SetPixelRec* record) {
  if (bitMap == nullptr || record == nullptr) return;
  record->pixelSize = 1;
  record->baseAddr = reinterpret_cast<UInt8*>(bitMap->baseAddr);
  record->rowBytes = static_cast<UInt16>(bitMap->rowBytes & 0x3FFF);
}

}  // extern "C"
