// Frame 0 of a decoded object as 8-bit samples, whole or a row at a time: each 5-bit channel of
// a 16-bit buffer expanded by bit replication (c << 3 | c >> 2), an indexed buffer's pixels
// through its colour table and, where a mask exists, alpha = 255 minus the expanded mask level
// (a 1-bit mask: 255 where set). RGBA with a mask, RGB without.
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
// Frame 0 read one row at a time straight from its buffers, which it keeps locked while it
// lives, so that a large frame is written out without a whole 8-bit copy of it. Throws
// THostError (status 1) when there is no frame, or its depth (or its mask's) is not 1, 2, 4,
// 8, 16 or 32, or the mask is smaller than the frame.
class TFrameReader {
 public:
  TFrameReader(const TPluginApi& api, QelPluginRef object);
  ~TFrameReader();
  TFrameReader(const TFrameReader&) = delete;
  TFrameReader& operator=(const TFrameReader&) = delete;

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  bool HasMask() const { return fMask.fPixMap != nullptr; }
  int Channels() const { return HasMask() ? 4 : 3; }
  // Row y (0 to Height() - 1) as Width() * Channels() samples.
  void ReadRow(int y, uint8_t* out) const;

 private:
  struct TLockedMap {
    PixMapHandle fPixMap = nullptr;
    GWorldFlags fState = 0;
    const uint8_t* fBase = nullptr;
    SInt32 fRowBytes = 0;
    int fDepth = 0;
    const ColorTable* fTable = nullptr;
  };
  static bool Lock(GWorldPtr world, TLockedMap& map);
  static void Unlock(TLockedMap& map);

  TLockedMap fImage;
  TLockedMap fMask;
  int fWidth = 0;
  int fHeight = 0;
};
