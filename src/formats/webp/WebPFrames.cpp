// Frames of the WebP decoder, written from libwebp's rows.
#include "webp/WebPFrames.h"

#include <qel/QelDecoderServices.h>

#include "image/FrameLimits.h"
#include "plugin/QelErrors.h"

namespace {

TFrameSpec WriterSpec(const TWebPFrameSpec& frameSpec, bool aside) {
  TFrameSpec made;
  made.fWidth = frameSpec.fWidth;
  made.fHeight = frameSpec.fHeight;
  made.fPosition = frameSpec.fPosition;
  made.fDepth = 32;
  made.fMaskDepth = frameSpec.fWithMask ? 8 : 0;
  made.fDelayTicks = frameSpec.fDelayTicks;
  made.fDisposal = frameSpec.fDisposal;
  made.fAside = aside ? 1 : 0;
  made.fAlwaysInBudget = frameSpec.fAlwaysInBudget ? 1 : 0;
  return made;
}

inline UInt8 OverWhite(UInt32 c, UInt32 a) { return static_cast<UInt8>((c * a + 255 * (255 - a) + 127) / 255); }

// Flattens `count` pixels over white; `colour` is each pixel's R, `alpha` its A, 4 bytes on.
void Flatten(UInt8* colour, const UInt8* alpha, SInt32 count) {
  for (SInt32 x = 0; x < count; ++x, colour += 4, alpha += 4) {
    const UInt32 a = *alpha;
    if (a == 255) continue;
    colour[0] = OverWhite(colour[0], a);
    colour[1] = OverWhite(colour[1], a);
    colour[2] = OverWhite(colour[2], a);
  }
}

}  // namespace

StWebPFrame::StWebPFrame(QelImagePlugin& image, const TWebPFrameSpec& frameSpec, bool aside)
    : fWriter(image, WriterSpec(frameSpec, aside)), fChangesColours(fWriter.CorrectsSamples()) {}

void StWebPFrame::FinishRows(SInt16 top, SInt16 bottom, TWebPAlpha alpha) {
  const SInt32 width = fWriter.Width();
  const SetPixelRec* mask = fWriter.Mask();
  for (SInt16 y = top; y < bottom; ++y) {
    UInt8* row = Pixels() + static_cast<ptrdiff_t>(y) * RowBytes();
    if (alpha == TWebPAlpha::kMask && mask != nullptr) {
      UInt8* levels = mask->baseAddr + static_cast<ptrdiff_t>(y) * mask->rowBytes;
      for (SInt32 x = 0; x < width; ++x) {
        levels[x] = static_cast<UInt8>(255 - row[4 * x]);
        row[4 * x] = 0xFF;
      }
    } else if (alpha == TWebPAlpha::kFlatten) {
      Flatten(row + 1, row, width);
      for (SInt32 x = 0; x < width; ++x) row[4 * x] = 0xFF;
    }
    // The colours, R G B four bytes apart from the second byte on, corrected where they lie
    // (the writer's own row writer would read a fourth byte past the row's last pixel).
    if (fChangesColours) CorrectSRGBPixels(row + 1, width, 4);
  }
  fWriter.ReportRows(top, bottom);
}

void StWebPFrame::Attach() {
  fWriter.Attach();
  fWriter.ReportRows(0, fWriter.Height());
}

void CheckBufferRoom(const QelImagePlugin& image, UInt64 bytes, bool alwaysInBudget) {
  if (image.fFrameCount == 0 && !alwaysInBudget) return;
  const UInt64 used = image.fFrameBufferBytes;
  const UInt64 budget = FrameBufferBudget();
  if (used > budget || bytes > budget - used) qel::Throw(memFullErr);
}
