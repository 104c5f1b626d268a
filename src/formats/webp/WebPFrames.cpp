// Frames of the WebP decoder, written from libwebp's R G B A rows.
#include "webp/WebPFrames.h"

#include "image/FrameLimits.h"
#include "plugin/QelErrors.h"

namespace {

TFrameSpec WriterSpec(const TWebPFrameSpec& spec) {
  TFrameSpec made;
  made.fWidth = spec.fWidth;
  made.fHeight = spec.fHeight;
  made.fPosition = spec.fPosition;
  made.fDepth = 32;
  made.fMaskDepth = spec.fWithMask ? 8 : 0;
  made.fDelayTicks = spec.fDelayTicks;
  made.fDisposal = spec.fDisposal;
  return made;
}

inline UInt8 OverWhite(UInt32 c, UInt32 a) { return static_cast<UInt8>((c * a + 255 * (255 - a) + 127) / 255); }

}  // namespace

StWebPFrame::StWebPFrame(QelImagePlugin& image, const TWebPFrameSpec& spec) : fWriter(image, WriterSpec(spec)) {}

void StWebPFrame::WriteRows(SInt16 top, SInt16 bottom, UInt8* rows, SInt32 stride, TWebPAlpha alpha) {
  const SInt32 width = fWriter.Width();
  for (SInt16 y = top; y < bottom; ++y, rows += stride) {
    if (alpha == TWebPAlpha::kMask) {
      fWriter.WriteRGBARow(y, rows, width);
      continue;
    }
    if (alpha == TWebPAlpha::kFlatten) {
      UInt8* p = rows;
      for (SInt32 x = 0; x < width; ++x, p += 4) {
        const UInt32 a = p[3];
        if (a == 255) continue;
        p[0] = OverWhite(p[0], a);
        p[1] = OverWhite(p[1], a);
        p[2] = OverWhite(p[2], a);
      }
    }
    fWriter.WriteRGBRow(y, rows, width, 4);
  }
  fWriter.ReportRows(top, bottom);
}

void CheckBufferRoom(const QelImagePlugin& image, UInt64 bytes) {
  if (image.fFrameCount == 0) return;
  const UInt64 used = image.fFrameBufferBytes;
  if (used > kMaxFrameBufferBytes || bytes > kMaxFrameBufferBytes - used) qel::Throw(memFullErr);
}
