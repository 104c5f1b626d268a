// What the host-path fuzz targets of the GIF and JPEG bundles share: the host's settings read
// from the input's last kFormatSettingsSize bytes, and the image layer's conversion of a
// decoder's code, which the codes a host is told and returned are held to.
#pragma once

#include <cstddef>
#include <cstdint>

#include <qel/QelPluginHost.h>

#include "FuzzSupport.h"

namespace qel::fuzz {

constexpr size_t kFormatSettingsSize = 24;
// Frames of a hostile header cost a refusal, not the time to make and clear a large world.
constexpr SInt64 kFormatWorldLimit = SInt64{2} << 20;

struct TFormatHostSettings {
  SInt32 fPieces[4];
  uint32_t fFailAtCall;
  OSErr fFailCode;
  SInt32 fFailAllocation;
  SInt16 fPortDepth;
  uint8_t fDrawEvery;  // draw from inside every n-th data call; 0: never
  uint8_t fIdleSteps;
  UInt32 fFlags;
};

TFormatHostSettings ReadFormatHostSettings(TByteReader& in);

// The code the image layer makes of a decoder's code, with or without a frame.
OSErr ConvertedOutcome(OSErr code, bool haveFrame);

}  // namespace qel::fuzz
