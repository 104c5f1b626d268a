// TJpegFrame: the one frame of a JPEG image and the writing of its rows, the only place where
// the JPEG decoder touches the image layer's frames (through the frame writer).
//
// Contract:
// - The constructor adds the frame through StFrameWriter: a world of depth 32 of the given
//   size at the image's origin, no mask, its samples sRGB content (corrected to the display
//   gamma by the writer), white on demand: rows count as written once reported, and every
//   other row turns white at BeforeHostCall() (the frame is a TJpegHostWatch), or when the
//   frame goes. Rows are written only between two calls to the host (libjpeg reads its input
//   before it writes a call's rows), so whenever the host can look, each row is white or
//   holds what the decode made of it. It throws as StFrameWriter does (-108 when memory is
//   refused, 1202 when the pixel writers cannot address the world). The frame's pixels stay
//   locked while the object lives.
// - WriteRow writes `count` pixels of 8-bit R G B x samples (4 bytes apart) from column 0 of
//   frame row `row`; a row outside the frame is ignored.
// - ReportRows(top, bottom): rows top..bottom-1 were written; tells the image, which is the
//   band progressive display draws.
// - InPlace(): whether samples reach the world unchanged (no display correction applies), so
//   that libjpeg may store rows straight into it: RowAddress(row) is frame row `row`, whose
//   pixels are 0xFF R G B, the layout libjpeg's JCS_EXT_XRGB writes.
#pragma once

#include "image/QelFrameWriter.h"
#include "jpeg/JpegSource.h"

class TJpegFrame final : public TJpegHostWatch {
 public:
  TJpegFrame(QelImagePlugin& plugin, SInt32 width, SInt32 height);
  TJpegFrame(const TJpegFrame&) = delete;
  TJpegFrame& operator=(const TJpegFrame&) = delete;

  void WriteRow(SInt32 row, const UInt8* samples, SInt32 count) {
    fWriter.WriteRGBRow(static_cast<SInt16>(row), samples, count, 4);
  }
  void ReportRows(SInt32 top, SInt32 bottom) {
    fWriter.ReportRows(static_cast<SInt16>(top), static_cast<SInt16>(bottom));
  }
  void BeforeHostCall() noexcept override { fWriter.Whiten(); }
  bool InPlace() const { return !fWriter.CorrectsSamples() && fWriter.Image().pixelSize == 32; }
  UInt8* RowAddress(SInt32 row) const {
    return fWriter.Image().baseAddr + static_cast<ptrdiff_t>(row) * fWriter.Image().rowBytes;
  }

 private:
  static TFrameSpec FrameSpecOf(SInt32 width, SInt32 height);

  StFrameWriter fWriter;
};
