// Frames of the WebP decoder: made within the budget, written from libwebp's A R G B rows.
#include "webp/WebPFrames.h"

#include "image/FrameLimits.h"
#include "plugin/QelErrors.h"

namespace {

constexpr UInt16 kDepth = 32;
constexpr UInt16 kMaskDepth = 8;
// The longest row the pixel writers' 16-bit row distance reaches, in 4-byte pixels.
constexpr SInt32 kMaxAddressableWidth = 0xFFFF / 4;

// Locks a world's pixels and fills the writers' record for them; false when they cannot be
// locked or addressed at the depth expected.
bool Prepare(GWorldPtr world, UInt8 depth, PixMapHandle& pixels, GWorldFlags& state, SetPixelRec& record) {
  pixels = GetGWorldPixMap(world);
  state = GetPixelsState(pixels);
  if (!LockPixels(pixels)) return false;
  PrepareSetPixel(pixels, &record);
  return record.pixelSize == depth && record.rowBytes == GetPixRowBytes(pixels) && record.baseAddr != nullptr;
}

// The mask's table: entry i is the grey of level i, so an index is the transparency itself.
void MakeGreyTable(GWorldPtr mask) {
  PixMapHandle pixels = GetGWorldPixMap(mask);
  CTabHandle table = (*pixels)->pmTable;
  if (table == nullptr || *table == nullptr || (**table).ctSize != 255) qel::Throw(kQelErrDecodeFailed);
  ColorTable& entries = **table;
  for (SInt32 i = 0; i < 256; ++i) {
    const UInt16 level = static_cast<UInt16>(i * 0x0101);
    entries.ctTable[i].value = static_cast<SInt16>(i);
    entries.ctTable[i].rgb = RGBColor{level, level, level};
  }
  entries.ctSeed = GetCTSeed();
}

inline UInt8 OverWhite(UInt32 c, UInt32 a) { return static_cast<UInt8>((c * a + 255 * (255 - a) + 127) / 255); }

}  // namespace

void TWebPFrameBudget::CheckRoom(UInt64 bytes) const {
  if (bytes > kMaxFrameBufferBytes || fBytes > kMaxFrameBufferBytes - bytes) qel::Throw(memFullErr);
}

void TWebPFrameBudget::TakeBytes(UInt64 bytes) {
  CheckRoom(bytes);
  fBytes += bytes;
}

StWebPFrame::StWebPFrame(QelImagePlugin& image, const TWebPFrameSpec& spec, TWebPFrameBudget& budget)
    : fImagePlugin(image), fSpec(spec) {
  if (spec.fWidth < 1 || spec.fHeight < 1) qel::Throw(kQelErrDecodeFailed);
  if (spec.fWidth > kMaxAddressableWidth) qel::Throw(kQelErrDecodeFailed);
  if (image.fFrameCount >= kMaxFrameCount) qel::Throw(memFullErr);
  const UInt64 bytes = FrameBufferBytes(spec.fWidth, spec.fHeight, kDepth, spec.fWithMask ? kMaskDepth : 0);
  budget.TakeBytes(bytes);

  const Rect bounds = {0, 0, spec.fHeight, spec.fWidth};
  qel::ThrowIfError(image.AddNewFrame(bounds, kDepth, nullptr, spec.fWithMask ? kMaskDepth : 0, fIndex));
  image.SetFrameDisplayPos(fIndex, spec.fPosition);
  image.SetFrameDisposalMethod(fIndex, spec.fDisposal);
  image.SetFrameTransparency(fIndex, spec.fWithMask ? 1 : 0, -1);
  image.fFrames.ItemAt(fIndex)->fDelay = static_cast<SInt32>(spec.fDelayTicks);

  GWorldPtr mask = image.GetFrameMaskGWorld(fIndex);
  const bool ready = Prepare(image.GetFrameGWorld(fIndex), kDepth, fWorldPixels, fWorldState, fImage) &&
                     (mask == nullptr || Prepare(mask, kMaskDepth, fMaskPixels, fMaskState, fMask));
  if (!ready) {
    // The destructor does not run when the constructor throws: put the pixels back here.
    if (fWorldPixels != nullptr) SetPixelsState(fWorldPixels, fWorldState);
    if (fMaskPixels != nullptr) SetPixelsState(fMaskPixels, fMaskState);
    qel::Throw(kQelErrDecodeFailed);
  }
  if (mask != nullptr) MakeGreyTable(mask);
}

StWebPFrame::~StWebPFrame() {
  if (fWorldPixels != nullptr) SetPixelsState(fWorldPixels, fWorldState);
  if (fMaskPixels != nullptr) SetPixelsState(fMaskPixels, fMaskState);
}

void StWebPFrame::FinishRows(SInt16 top, SInt16 bottom, TWebPAlpha alpha) {
  if (top < 0) top = 0;
  if (bottom > fSpec.fHeight) bottom = fSpec.fHeight;
  const SInt32 width = fSpec.fWidth;
  const bool toMask = alpha == TWebPAlpha::kMask && fMaskPixels != nullptr;
  for (SInt16 y = top; y < bottom; ++y) {
    UInt8* p = Row(y);
    if (toMask) {
      UInt8* m = fMask.baseAddr + static_cast<ptrdiff_t>(y) * fMask.rowBytes;
      for (SInt32 x = 0; x < width; ++x, p += 4) {
        m[x] = static_cast<UInt8>(255 - p[0]);
        p[0] = 0xFF;
      }
    } else if (alpha == TWebPAlpha::kFlatten) {
      for (SInt32 x = 0; x < width; ++x, p += 4) {
        const UInt32 a = p[0];
        if (a != 255) {
          p[1] = OverWhite(p[1], a);
          p[2] = OverWhite(p[2], a);
          p[3] = OverWhite(p[3], a);
        }
        p[0] = 0xFF;
      }
    }
    // Opaque rows come from libwebp with 0xFF in the first byte already.
  }
  for (SInt16 y = top; y < bottom; ++y) fImagePlugin.InvalidateRow(static_cast<SInt16>(fSpec.fPosition.v + y));
}

UInt32 WebPDelayTicks(UInt32 milliseconds) {
  if (milliseconds <= 10) return 6;
  return static_cast<UInt32>((UInt64{milliseconds} * 60 + 500) / 1000);
}
