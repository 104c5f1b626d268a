// The WebP decoder's frames: libwebp's R G B A rows written into frames of depth 32 through
// the framework's frame writer, and the room the decode's own buffers leave in the frames'
// budget.
//
// Contract:
// - StWebPFrame(image, spec) adds a frame of depth 32 of the spec's size at its place, with its
//   delay (ticks) and disposal, and with an 8-bit mask (its grey the transparency) when
//   spec.fWithMask, through StFrameWriter (image/QelFrameWriter.h), whose codes it throws:
//   -108 past the frames' budget or without memory, 1202 for rows the writers cannot address.
// - WriteRows(top, bottom, rows, stride, alpha) writes frame rows top..bottom-1 from 8-bit
//   R G B A rows (`rows` is row `top`, `stride` bytes apart) and reports them to the image: the
//   alpha goes to the mask (kMask), is not looked at (kOpaque), or the colour is flattened over
//   white first (kFlatten: c·a + 255·(255 − a), over 255, rounded; the rows are changed in
//   place). Colours pass the writer's display correction.
// - CheckBufferRoom(image, bytes): -108 when a frame after the first would find `bytes` more
//   (a decoder's buffers beside its frames) past the frames' budget; the first frame of an
//   image is never refused by it, as the frame writer does not refuse it.
#pragma once

#include "image/QelFrameWriter.h"

struct TWebPFrameSpec {
  SInt16 fWidth = 0;
  SInt16 fHeight = 0;
  Point fPosition = {0, 0};
  bool fWithMask = false;
  UInt32 fDelayTicks = 0;
  QelImagePlugin::TDisposalMethod fDisposal = QelImagePlugin::kDisposeNone;
};

enum class TWebPAlpha { kOpaque, kMask, kFlatten };

class StWebPFrame {
 public:
  StWebPFrame(QelImagePlugin& image, const TWebPFrameSpec& spec);

  SInt16 Index() const { return fWriter.Index(); }
  void WriteRows(SInt16 top, SInt16 bottom, UInt8* rows, SInt32 stride, TWebPAlpha alpha);

 private:
  StFrameWriter fWriter;
};

void CheckBufferRoom(const QelImagePlugin& image, UInt64 bytes);
