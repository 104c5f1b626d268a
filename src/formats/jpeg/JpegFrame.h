// TJpegFrame: the one frame of a JPEG image and the writing of its rows, the only place where
// the JPEG decoder touches the image layer's frames.
//
// Contract:
// - The constructor adds the frame: a white world of depth 32 of the given size at the
//   image's origin, no mask. It throws -108 when memory is refused, 1202 when the pixel
//   writers cannot address the world. While the object lives the world's pixels stay locked;
//   the destructor puts back the pixel state it found (also when unwinding).
// - WriteRow writes `count` pixels of 8-bit R G B x samples (4 bytes apart) from column 0 of
//   frame row `row` through the general sample writers; a row outside the frame is ignored.
// - ReportRows(top, bottom): rows top..bottom-1 were written; tells the image, which is the
//   band progressive display draws.
#pragma once

#include <qel/QelDecoderServices.h>

class QelImagePlugin;

class TJpegFrame {
 public:
  TJpegFrame(QelImagePlugin& plugin, SInt32 width, SInt32 height);
  ~TJpegFrame();
  TJpegFrame(const TJpegFrame&) = delete;
  TJpegFrame& operator=(const TJpegFrame&) = delete;

  SInt32 Width() const { return fWidth; }
  SInt32 Height() const { return fHeight; }
  void WriteRow(SInt32 row, const UInt8* samples, SInt32 count);
  void ReportRows(SInt32 top, SInt32 bottom);

 private:
  QelImagePlugin& fPlugin;
  SInt32 fWidth;
  SInt32 fHeight;
  PixMapHandle fPixMap = nullptr;
  GWorldFlags fState = 0;
  SetPixelRec fRecord = {};
};
