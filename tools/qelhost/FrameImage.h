// Frame 0 of a decoded object as 8-bit samples: each 5-bit channel of the 16-bit buffer
// expanded by bit replication (c << 3 | c >> 2) and, where a mask exists, alpha = 255 minus
// the expanded mask level. RGBA with a mask, RGB without.
#pragma once

#include <cstdint>
#include <vector>

#include "PluginLibrary.h"

struct TFrameImage {
  int width = 0;
  int height = 0;
  bool hasMask = false;
  std::vector<uint8_t> samples;  // rows of width * (hasMask ? 4 : 3) bytes

  int Channels() const { return hasMask ? 4 : 3; }
};

// Whether the object has a frame 0 (the image layer makes it once the size is known).
bool HasFrame(const TPluginApi& api, QelPluginRef object);
// Whether frame 0 has a mask.
bool FrameHasMask(const TPluginApi& api, QelPluginRef object);
// Reads frame 0; throws THostError (status 1) when there is none or its depth is not 16 or 32.
TFrameImage ReadFrame(const TPluginApi& api, QelPluginRef object);
