// qelview's command line. Parse throws THostError (status 2) with a one-line message for
// anything it cannot use; --help sets `help`, --version `version`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OptionValues.h"

// A picture of the window to write, and when: `afterMs` after the start, or, with
// afterDone, that long after the current file's decode has ended and been drawn. With
// haveResize the window is first resized to `resize` and redrawn.
struct TScreenshot {
  std::string path;
  int64_t afterMs = 0;
  bool afterDone = false;
  bool haveResize = false;
  TWindowSize resize;
};

struct TViewerOptions {
  std::vector<std::string> files;
  double rate = 0;  // bytes per second; 0: as fast as the file is read
  UInt32 displayFlags = kDisplayScale | kDisplayKeepProportions | kDisplayNoEnlarge | kDisplayCenterHorizontally |
                        kDisplayCenterVertically;
  RGBColor background = {0xFFFF, 0xFFFF, 0xFFFF};
  bool haveWindow = false;
  TWindowSize window;
  std::string bundlePath;
  std::vector<TScreenshot> screenshots;
  int64_t exitAfterMs = -1;
  // The platform's display gamma: an sRGB screen unless told otherwise, so that images look
  // as browsers and other viewers show them.
  double displayGamma = 2.2;
  bool help = false;
  bool version = false;
};

TViewerOptions ParseViewerOptions(int argc, char** argv);
extern const char* const kViewerUsage;
