// Helpers of the image tests: window ports to draw into, pixels read back and written as
// colours, in-process image objects, and the live-object counts for leak checks.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include <qel/QelDecoderServices.h>
#include <qelplatform/QelPlatformHost.h>

#include "image/QelImagePlugin.h"

// An 8-bit colour as the tests compare them.
struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c);

RGBColor ToRGBColor(Rgb c);
// The 16-bit pixel (x RRRRR GGGGG BBBBB) of an 8-bit colour, each channel cut to 5 bits.
uint16_t Pixel16(Rgb c);
// What a 16-bit pixel gives at 8 bits, by bit replication.
Rgb FromPixel16(uint16_t pixel);
// The colour cut to 5 bits and widened again: what a 16-bit world keeps of it.
Rgb Through16(Rgb c);

// The colour of pixel (h, v) of a pixel map of any depth (indexed ones through their table),
// in the map's own coordinates.
Rgb PixelAt(PixMapHandle pixMap, int h, int v);
uint16_t Pixel16At(PixMapHandle pixMap, int h, int v);
void SetPixel16(PixMapHandle pixMap, int h, int v, uint16_t pixel);
// Fills the rectangle of a 16-bit world with one pixel value.
void Fill16(GWorldPtr world, const Rect& area, uint16_t pixel);

// A host's window port, current while it lives; filled with one colour.
class Window {
 public:
  Window(SInt16 width, SInt16 height, Rgb fill, SInt16 depth = 32, Point screen = {0, 0});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Fill(Rgb color);
  void MakeCurrent();
  Rgb At(int h, int v) const { return PixelAt(GetPortPixMap(fPort), h, v); }
  // Whether every pixel outside `area` still has the fill colour.
  bool OnlyChangedInside(const Rect& area, Rgb fill) const;
  CGrafPtr Port() const { return fPort; }

 private:
  CGrafPtr fPort = nullptr;
  CGrafPtr fSavedPort = nullptr;
  GDHandle fSavedDevice = nullptr;
  SInt16 fWidth, fHeight;
};

// An image object of the tests, made in-process: no data source, nothing to render.
class TestImage : public QelImagePlugin {
 public:
  TestImage() : QelImagePlugin(nullptr) {}
  Boolean CanHandleData(const char*, const char*) override { return 0; }
  void Render() override {}
};

// Counts of live platform objects, to compare before and after.
struct LiveCounts {
  SInt32 blocks = QelLiveBlockCount();
  SInt32 worlds = QelLiveGWorldCount();
  bool operator==(const LiveCounts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const LiveCounts& c);

// Makes the platform's allocation failure switch safe to use in a test: off again at the end.
struct StAllocationFailureOff {
  StAllocationFailureOff() { QelClearAllocationFailure(); }
  ~StAllocationFailureOff() { QelClearAllocationFailure(); }
};

// The code f throws, or 0 when it throws nothing.
inline OSErr ThrownBy(const std::function<void()>& f) {
  try {
    f();
  } catch (OSErr e) {
    return e;
  }
  return noErr;
}
