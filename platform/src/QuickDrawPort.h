// Internal to the platform: the port record behind GrafPtr/CGrafPtr/GWorldPtr, the graphics
// device record, and the calling thread's drawing state. Every QuickDraw source file works on
// these; nothing here crosses the C boundary except as the opaque pointers of QuickDraw.h.
#pragma once

#include <qelplatform/QuickDraw.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qel::platform {

// Frees memory from calloc; pixel storage is zero-filled and lazily mapped that way.
struct TFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The only graphics device: the main screen. Its depth is set by the host; its pixel map has
// no pixels and carries the standard colour table of the depth when the depth is indexed.
GDHandle MainDevice();
SInt16 MainScreenDepth();

// The current port of the calling thread (null on a new thread).
CGrafPtr CurrentPort();
// Forgets the port as the calling thread's current port if it is.
void ForgetCurrentPort(CGrafPtr port);

}  // namespace qel::platform

// A port: one pixel map with its pixels and colour table, the port's colours, its bounds and
// where it sits on the screen.
struct OpaqueGrafPtr {
  PixMap fPixMap{};
  PixMapPtr fPixMapPtr = nullptr;  // master pointer to fPixMap: &fPixMapPtr is the PixMapHandle
  std::unique_ptr<uint8_t, qel::platform::TFreeDeleter> fPixels;
  std::unique_ptr<uint8_t, qel::platform::TFreeDeleter> fTableBytes;  // the port's own colour table
  CTabPtr fTablePtr = nullptr;  // master pointer to the table: &fTablePtr is the CTabHandle
  RGBColor fForeColor{0, 0, 0};
  RGBColor fBackColor{0xFFFF, 0xFFFF, 0xFFFF};
  Point fScreenPosition{0, 0};
  GWorldFlags fPixelsState = 0;

  PixMapHandle PixMapH() { return &fPixMapPtr; }
};

// A graphics device: its pixel map (depth and colour table).
struct QelGDevice {
  GDPtr fSelf = nullptr;  // master pointer: &fSelf is the GDHandle
};
