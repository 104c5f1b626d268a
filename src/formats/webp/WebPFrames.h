// The WebP decoder's one place of frame writing: adding a frame of depth 32 to the image within
// the frames' budget, the rows libwebp decodes into it, its mask, and the report of each band.
//
// Contract:
// - StWebPFrame(image, spec, budget) adds a frame of depth 32 of the spec's size at its place,
//   with its delay (ticks), disposal, and when spec.fWithMask an 8-bit mask whose grey is the
//   transparency (black opaque, white transparent). Before anything is made: -108 when the
//   frame would take the image past kMaxFrameCount frames or the budget's bytes past
//   kMaxFrameBufferBytes (the budget may also count the decoder's own buffers, TakeBytes);
//   1202 when the pixel writers could not address its rows. Nothing is left behind on a throw.
// - While the frame writer lives, the pixels of the frame and its mask are locked; the
//   destructor puts their earlier state back, also when unwinding.
// - Row(row) is the start of a frame row: 4 bytes a pixel, A R G B as libwebp's MODE_ARGB
//   writes them, RowBytes() apart; the decoder decodes straight into them (or copies rows in).
// - FinishRows(top, bottom, alpha) turns rows top..bottom-1, as decoded, into what the frame
//   stores and reports them to the image (InvalImageRow, in image rows): each pixel's first
//   byte becomes 0xFF (it carries no colour) and its alpha goes to the mask (kMask), or the colour is flattened over white (kFlatten: c·a + 255·(1 − a),
//   rounded); kOpaque rows are left as libwebp wrote them (0xFF first).
// - WebPDelayTicks(ms): a frame duration in ticks, rounded to the nearest tick; 10 ms or less
//   plays as 100 ms (6 ticks), as browsers play such frames.
#pragma once

#include "image/QelImagePlugin.h"

struct TWebPFrameSpec {
  SInt16 fWidth = 0;
  SInt16 fHeight = 0;
  Point fPosition = {0, 0};
  bool fWithMask = false;
  UInt32 fDelayTicks = 0;
  QelImagePlugin::TDisposalMethod fDisposal = QelImagePlugin::kDisposeNone;
};

// The bytes the decode's frames (and buffers it counts with them) take together.
class TWebPFrameBudget {
 public:
  // Counts `bytes` more; -108 when they would pass kMaxFrameBufferBytes (nothing counted).
  void TakeBytes(UInt64 bytes);
  // -108 when `bytes` more would not fit; counts nothing.
  void CheckRoom(UInt64 bytes) const;
  UInt64 Bytes() const { return fBytes; }

 private:
  UInt64 fBytes = 0;
};

enum class TWebPAlpha { kOpaque, kMask, kFlatten };

class StWebPFrame {
 public:
  StWebPFrame(QelImagePlugin& image, const TWebPFrameSpec& spec, TWebPFrameBudget& budget);
  ~StWebPFrame();
  StWebPFrame(const StWebPFrame&) = delete;
  StWebPFrame& operator=(const StWebPFrame&) = delete;

  SInt16 Index() const { return fIndex; }
  UInt8* Row(SInt16 row) const { return fImage.baseAddr + static_cast<ptrdiff_t>(row) * fImage.rowBytes; }
  SInt32 RowBytes() const { return fImage.rowBytes; }
  SInt32 Bytes() const { return static_cast<SInt32>(fImage.rowBytes) * fSpec.fHeight; }
  void FinishRows(SInt16 top, SInt16 bottom, TWebPAlpha alpha);

 private:
  QelImagePlugin& fImagePlugin;
  TWebPFrameSpec fSpec;
  SInt16 fIndex = -1;
  PixMapHandle fWorldPixels = nullptr;
  PixMapHandle fMaskPixels = nullptr;
  GWorldFlags fWorldState = 0;
  GWorldFlags fMaskState = 0;
  SetPixelRec fImage = {};
  SetPixelRec fMask = {};
};

UInt32 WebPDelayTicks(UInt32 milliseconds);
