// The host's window: a window port of the platform (QelNewWindowPort) at the screen's top-left
// corner, owned for its lifetime, and a stack object that makes it the current port for the
// plug-in's drawing and puts the previous port back afterwards.
#pragma once

#include <qelplatform/QelPlatformHost.h>

#include "FrameImage.h"

class TWindowPort {
 public:
  // Throws THostError (status 2) when the platform cannot make the window.
  TWindowPort(SInt16 width, SInt16 height, SInt16 depth);
  ~TWindowPort();
  TWindowPort(const TWindowPort&) = delete;
  TWindowPort& operator=(const TWindowPort&) = delete;

  CGrafPtr Port() const { return fPort; }
  Rect Bounds() const;
  // Fills the whole window with `colour` (RGBBackColor, then EraseRect).
  void Erase(const RGBColor& colour);
  // What the window shows now, 8 bits per channel.
  TFrameImage Read() const;

 private:
  CGrafPtr fPort = nullptr;
};

class StPortSetter {
 public:
  explicit StPortSetter(CGrafPtr port);
  ~StPortSetter();
  StPortSetter(const StPortSetter&) = delete;
  StPortSetter& operator=(const StPortSetter&) = delete;

 private:
  CGrafPtr fSavedPort = nullptr;
  GDHandle fSavedDevice = nullptr;
};
