// How far libpng's push reader alone gets with some bytes: whether it read the header, which
// pixels it delivered in row callbacks, and whether it reached the end of the image. The
// delivery tests build the frame a cut-off decode must show from this and a full decode.
#pragma once

#include <cstdint>
#include <vector>

#include "PngReference.h"

struct TLibpngProgress {
  bool sawHeader = false;   // the info callback ran: the plug-in makes its frame there
  bool reachedEnd = false;  // the end callback ran
  bool failed = false;      // libpng reported an error
  int width = 0;
  int height = 0;
  // One entry per pixel, row after row: true once a row callback brought the pixel (for
  // interlaced images, in the pass that the pixel belongs to).
  std::vector<bool> delivered;
};

// Pushes the bytes into a fresh push reader in pieces of 4096 bytes, as the plug-in does.
TLibpngProgress PushIntoLibpng(const uint8_t* data, size_t size);

// What frame 0 must hold after that progress: the full decode's pixels where delivered,
// white elsewhere (image and mask).
TPackedImage PartialFrame(const TPackedImage& full, const TLibpngProgress& progress);
