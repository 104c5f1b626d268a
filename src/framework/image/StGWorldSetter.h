// Stack objects of the image layer: StGWorldSetter makes an offscreen world current and puts
// the previous port and device back when it goes out of scope; StPixelsState locks a pixel
// map's pixels and gives them their previous state back, also on the way out of an exception.
#pragma once

#include <qelplatform/QuickDraw.h>

class StGWorldSetter {
 public:
  explicit StGWorldSetter(GWorldPtr world) {
    ::GetGWorld(&fSavedPort, &fSavedDevice);
    ::SetGWorld(world, nullptr);
  }
  ~StGWorldSetter() { ::SetGWorld(fSavedPort, fSavedDevice); }
  StGWorldSetter(const StGWorldSetter&) = delete;
  StGWorldSetter& operator=(const StGWorldSetter&) = delete;

  CGrafPtr fSavedPort = nullptr;
  GDHandle fSavedDevice = nullptr;
};

class StPixelsState {
 public:
  explicit StPixelsState(PixMapHandle pixMap) : fPixMap(pixMap), fSavedState(::GetPixelsState(pixMap)) {
    fLocked = ::LockPixels(pixMap);
  }
  ~StPixelsState() { ::SetPixelsState(fPixMap, fSavedState); }
  StPixelsState(const StPixelsState&) = delete;
  StPixelsState& operator=(const StPixelsState&) = delete;

  bool Locked() const { return fLocked; }

 private:
  PixMapHandle fPixMap;
  GWorldFlags fSavedState;
  bool fLocked = false;
};
