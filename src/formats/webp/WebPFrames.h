// The WebP decoder's frames: frames of depth 32 made through the framework's frame writer,
// which libwebp decodes straight into, and the room the decode's own buffers leave in the
// frames' budget.
//
// Contract:
// - StWebPFrame(image, frameSpec, aside) makes a frame of depth 32 of the frameSpec's size at its place,
//   with its delay (ticks) and disposal (and held to the budget as frameSpec.fAlwaysInBudget says),
//   and with an 8-bit mask (its grey the transparency)
//   when frameSpec.fWithMask, through StFrameWriter (image/QelFrameWriter.h), whose codes it throws:
//   -108 past the frames' budget or without memory, 1202 for rows the writers cannot address.
//   An aside frame joins the image only through Attach (-108 when the list cannot grow), which
//   reports all its rows; one never attached is disposed of with the StWebPFrame.
// - Pixels() and RowBytes() are the frame's world, locked while the StWebPFrame lives: libwebp
//   writes A R G B pixels (MODE_ARGB) into it.
// - FinishRows(top, bottom, alpha) turns frame rows top..bottom-1, as libwebp wrote them, into
//   what the frame stores and reports them to the image: the alpha goes to the mask (kMask),
//   is not looked at (kOpaque), or the colour is flattened over white (kFlatten: c·a + 255·(255
//   − a), over 255, rounded; the first byte, which carries no colour, becomes 0xFF); then, when
//   the frame writer corrects samples for the display (CorrectsSamples), every pixel's colour
//   is corrected where it lies (CorrectSRGBPixels), as the writer's own rows are.
// - CheckBufferRoom(image, bytes, alwaysInBudget): -108 when `bytes` more (a frame and the
//   decoder's buffers beside it) would pass the frames' budget; the first frame of an image is
//   not refused by it unless alwaysInBudget, as the frame writer does.
#pragma once

#include "image/QelFrameWriter.h"

struct TWebPFrameSpec {
  SInt16 fWidth = 0;
  SInt16 fHeight = 0;
  Point fPosition = {0, 0};
  bool fWithMask = false;
  UInt32 fDelayTicks = 0;
  QelImagePlugin::TDisposalMethod fDisposal = QelImagePlugin::kDisposeNone;
  bool fAlwaysInBudget = false;  // held to the frames' budget even as the image's first frame
};

enum class TWebPAlpha { kOpaque, kMask, kFlatten };

class StWebPFrame {
 public:
  StWebPFrame(QelImagePlugin& image, const TWebPFrameSpec& frameSpec, bool aside = false);

  UInt8* Pixels() const { return fWriter.Image().baseAddr; }
  SInt32 RowBytes() const { return fWriter.Image().rowBytes; }
  void FinishRows(SInt16 top, SInt16 bottom, TWebPAlpha alpha);
  // Joins the image's frames, and reports all its rows.
  void Attach();

 private:
  StFrameWriter fWriter;
  bool fChangesColours;
};

void CheckBufferRoom(const QelImagePlugin& image, UInt64 bytes, bool alwaysInBudget);
