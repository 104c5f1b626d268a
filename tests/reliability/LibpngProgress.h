// How far libpng's push reader alone gets with some bytes: whether it read the header, which
// pixels it delivered in row callbacks, and whether it reached the end of the image. The
// delivery tests build the frame a cut-off decode must show from this and a full decode.
#pragma once

#include <cstdint>
#include <string>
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

// Whether frame 0 shows what a decode that ended after those bytes may show. Over zlib: every
// pixel that libpng delivered is the full decode's, every other one white. Over ISA-L
// (InflaterReadsAhead), which stops a few symbols short of zlib or runs a few rows past it on
// data cut short: every pixel is the full decode's or white. Empty when it does, else the first
// pixel that does not, described.
std::string FrameBeyondProgress(const TPackedImage& frame, const TPackedImage& full, const TLibpngProgress& progress);

// True when the bundle under test (PngBundleName) inflates through ISA-L.
bool InflaterReadsAhead();
