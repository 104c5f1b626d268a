// Making offscreen worlds white (whole, or rows of them), and setting up the record through which writers address a
// buffer's pixels.
#include "pixels/Pixels.h"

#include <algorithm>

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

// Erases the world's rows top..bottom-1 (counted from its first row; all of them when
// `rows` is null) to white with its pixels locked; the world keeps white as its background
// colour. With `erase` false only the background colour is set.
OSErr Blank(GWorldPtr world, const SInt16* rows = nullptr, bool erase = true) {
  PixMapHandle pixMap = ::GetGWorldPixMap(world);
  if (pixMap == nullptr) return paramErr;
  StPortAndPixelsSaver saver(pixMap);
  if (!::LockPixels(pixMap)) return -1;
  ::SetGWorld(world, nullptr);
  ::BackColor(whiteColor);
  if (!erase) return noErr;
  Rect bounds;
  ::GetPortBounds(world, &bounds);
  if (rows != nullptr) {
    const SInt16 first = bounds.top;
    bounds.top = static_cast<SInt16>(std::clamp<SInt32>(SInt32(first) + rows[0], bounds.top, bounds.bottom));
    bounds.bottom = static_cast<SInt16>(std::clamp<SInt32>(SInt32(first) + rows[1], bounds.top, bounds.bottom));
    if (bounds.top >= bounds.bottom) return noErr;
  }
  ::EraseRect(&bounds);
  return noErr;
}

OSErr Make(const Rect& bounds, SInt16 depth, CTabHandle colorTable, bool temporaryMemory, GWorldPtr& outWorld,
           bool erase = true) {
  GWorldPtr world = nullptr;
  const GWorldFlags flags = temporaryMemory ? useTempMem : 0;
  OSErr result = ::NewGWorld(&world, depth, &bounds, colorTable, nullptr, flags);
  if (result != noErr) return result;
  if (world == nullptr) return memFullErr;
  result = Blank(world, nullptr, erase);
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
  return Make(bounds, depth, colorTable, temporaryMemory, outWorld, false);
}

OSErr BlankRows(GWorldPtr world, SInt16 top, SInt16 bottom) {
  if (world == nullptr) return paramErr;
  const SInt16 rows[2] = {top, bottom};
  return Blank(world, rows);
}

}  // namespace qel::pixels

extern "C" {

QEL_EXPORT OSErr MakeGWorld(const Rect* bounds, SInt16 depth, CTabHandle colorTable, Boolean useTempMemory,
                            GWorldPtr* outWorld) {
  if (bounds == nullptr || outWorld == nullptr) return paramErr;
  return Make(*bounds, depth, colorTable, useTempMemory != 0, *outWorld);
}

QEL_EXPORT OSErr BlankGWorld(GWorldPtr world) {
  if (world == nullptr) return paramErr;
  return Blank(world);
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
