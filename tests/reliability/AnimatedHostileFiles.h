// Hostile GIF and animated PNG files, made in memory: logical screens and frames of every
// extreme size, frame bombs (thousands of frames, frames that each need a large world), LZW
// streams that abuse the code table, extension floods. Each comes with the outcome a decode
// must have and the frames it must keep. Shared by the test that holds the outcomes and the
// program that measures CPU time and peak memory for the README.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qelplatform/MacTypes.h>

struct TAnimatedHostileFile {
  std::string name;
  const char* bundle;  // "QelGif" or "QelPng"
  std::function<std::vector<uint8_t>()> make;
  OSErr returned = noErr;  // QelPluginDecodeObject's result
  SInt32 frames = 0;       // the frames the object holds afterwards
  // The host's limit on one offscreen world for this decode, in bytes; 0 keeps the default.
  SInt64 gworldByteLimit = 0;
};

std::vector<TAnimatedHostileFile> AnimatedHostileFiles();

// One decode of a hostile file through its bundle, as a host makes it.
struct TAnimatedOutcome {
  OSErr made = noErr;
  OSErr decoded = noErr;
  std::vector<OSErr> renderingDone;
  std::vector<Rect> gotRects;
  SInt32 frames = 0;
  bool framesInside = true;  // every frame lies inside the rectangle told by gotRect
  int64_t frameBytes = 0;    // the pixel bytes the frames' worlds hold (masks included)
  bool leftNothing = true;   // blocks, worlds and CF objects as before
};
TAnimatedOutcome DecodeAnimated(const TAnimatedHostileFile& file, const std::vector<uint8_t>& data);
