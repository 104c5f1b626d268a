// The JPEG image's frame: one 32-bit frame made and written through the frame writer.
#include "jpeg/JpegFrame.h"

TFrameSpec TJpegFrame::FrameSpecOf(SInt32 width, SInt32 height) {
  TFrameSpec frameSpec;
  frameSpec.fWidth = static_cast<SInt16>(width);
  frameSpec.fHeight = static_cast<SInt16>(height);
  frameSpec.fDepth = 32;
  return frameSpec;
}

TJpegFrame::TJpegFrame(QelImagePlugin& plugin, SInt32 width, SInt32 height)
    : fWriter(plugin, FrameSpecOf(width, height), StFrameWriter::TWhite::kOnDemand) {}
