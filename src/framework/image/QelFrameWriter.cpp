// The frame writer: a frame made within the frames' budget, its pixels locked while it is
// written, its rows written through the pixel writers and reported to the image.
#include "image/QelFrameWriter.h"

#include <algorithm>

#include <qelplatform/MacMemory.h>

#include "image/FrameLimits.h"
#include "pixels/LevelTableWide.h"
#include "pixels/OverWhite.h"
#include "pixels/Pixels.h"
#include "plugin/QelErrors.h"

namespace {

using qel::pixels::Grey555;
using qel::pixels::Pixel555;
using qel::pixels::PutIndex;
using qel::pixels::RowAddress;
using qel::pixels::Store16;

bool KnownDepth(UInt16 depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
}

bool KnownMaskDepth(UInt16 depth) { return depth == 0 || depth == 1 || depth == 8 || depth == 16 || depth == 32; }

// The record of a locked world, checked: the writers must reach every row of it (the record's
// row distance has 16 bits) at the depth it was made with.
void Prepare(GWorldPtr world, SetPixelRec& record) {
  PixMapHandle pixMap = ::GetGWorldPixMap(world);
  PrepareSetPixel(pixMap, &record);
  if (record.baseAddr == nullptr || record.rowBytes != ::GetPixRowBytes(pixMap)) qel::Throw(kQelErrDecodeFailed);
}

// The table that corrects 8-bit sRGB levels for the display; null when the display needs no
// correction. The one place where the writer's samples are display-corrected.
const UInt8* DisplayCorrection() { return GetSRGBToDisplayTable(); }

// `count` pixels `step` bytes apart from `in` to `out`, the first colourBytes of each through
// the table, the rest as they are. The common layouts (R G B x, R G B, grey) take a loop of
// their own: this runs for every pixel of a photo shown at a display that is not sRGB.
void CorrectedCopy(const UInt8* table, const UInt8* in, UInt8* out, SInt32 count, SInt32 step, SInt32 colourBytes) {
  // Whole 64-byte blocks through the wide kernel where there is one (the fourth byte of
  // R G B x kept as it is); the loops below do the rest.
  static const qel::pixels::TLevelKernel sWide = qel::pixels::WideLevelKernel();
  if (step == 4 && colourBytes == 3) {
    SInt32 i = 0;
    if (sWide != nullptr) i = sWide(out, in, 4 * count, table, 0x8888888888888888ull) / 4;
    for (in += 4 * i, out += 4 * i; i < count; ++i, in += 4, out += 4) {
      out[0] = table[in[0]];
      out[1] = table[in[1]];
      out[2] = table[in[2]];
      out[3] = in[3];
    }
  } else if (step == colourBytes && (step == 3 || step == 1)) {
    // Every byte is a colour: R G B, or grey.
    const SInt32 bytes = step * count;
    SInt32 i = sWide != nullptr ? sWide(out, in, bytes, table, 0) : 0;
    for (; i < bytes; ++i) out[i] = table[in[i]];
  } else {
    for (SInt32 i = 0; i < count; ++i, in += step, out += step)
      for (SInt32 k = 0; k < step; ++k) out[k] = k < colourBytes ? table[in[k]] : in[k];
  }
}

const BitMap* Bits(GWorldPtr world) { return reinterpret_cast<const BitMap*>(*::GetGWorldPixMap(world)); }

// The mask pixel for a transparency (255 minus the alpha) at the mask's depth.
void PutMask(UInt8* row, SInt32 column, UInt8 depth, UInt8 transparency) {
  switch (depth) {
    case 1: PutIndex(row, column, 1, transparency < 128 ? 1u : 0u); break;
    case 8: row[column] = transparency; break;
    case 16: Store16(row + 2 * static_cast<ptrdiff_t>(column), Grey555(transparency)); break;
    case 32: {
      UInt8* at = row + 4 * static_cast<ptrdiff_t>(column);
      at[0] = 0xFF;
      at[1] = at[2] = at[3] = transparency;
      break;
    }
    default: break;
  }
}

// The area a frame of this size and disposal saves from the composition while it is shown: a
// world of the frame's size at the screen's depth (counted as 32 bits, the deepest).
UInt64 SavedAreaBytes(SInt32 width, SInt32 height, SInt8 disposal) {
  return disposal == QelImagePlugin::kDisposeToPrevious ? FrameBufferBytes(width, height, 0, 0) : 0;
}

// Whether `more` bytes fit the frames' budget beside what the image's frames hold. Once the
// image has a frame, a new one makes an animation: its composition world counts too, and the
// largest area a frame restoring to previous saves while shown (`saved`, this frame's).
bool WithinBudget(const QelImagePlugin& image, UInt64 more, UInt64 saved = 0) {
  const UInt64 budget = FrameBufferBudget();
  const Rect& r = image.fDisplayRect;
  const bool animation = image.fFrameCount > 0;
  const UInt64 composition = animation ? CompositionBytes(r.right - r.left, r.bottom - r.top) : 0;
  const UInt64 savedArea = animation ? std::max(image.fSavedAreaBytes, saved) : 0;
  UInt64 total = 0;
  if (__builtin_add_overflow(image.fFrameBufferBytes, more, &total)) return false;
  if (__builtin_add_overflow(total, composition, &total)) return false;
  if (__builtin_add_overflow(total, savedArea, &total)) return false;
  return total <= budget;
}

}  // namespace

SInt32 FrameDelayTicks(UInt16 hundredths) { return static_cast<SInt32>(hundredths) * 60 / 100; }

StFrameWriter::StFrameWriter(QelImagePlugin& image, const QelFrameSpec& frameSpec, TWhite white) : fImage(image) {
  if (frameSpec.fWidth < 1 || frameSpec.fHeight < 1 || !KnownDepth(frameSpec.fDepth) ||
      !KnownMaskDepth(frameSpec.fMaskDepth))
    qel::Throw(paramErr);
  // The budget: the first frame counts but is not refused (unless the frameSpec says so); the
  // rest stay within it, with the animation's composition world.
  const UInt64 bytes = FrameBufferBytes(frameSpec.fWidth, frameSpec.fHeight, frameSpec.fDepth, frameSpec.fMaskDepth);
  const UInt64 saved = SavedAreaBytes(frameSpec.fWidth, frameSpec.fHeight, frameSpec.fDisposal);
  const UInt64 used = image.fFrameBufferBytes;
  if (image.fFrameCount >= kMaxFrameCount) qel::Throw(memFullErr);
  const bool heldToBudget = image.fFrameCount > 0 || frameSpec.fAlwaysInBudget;
  if (heldToBudget && !WithinBudget(image, bytes, saved)) qel::Throw(memFullErr);
  const Rect bounds = {0, 0, frameSpec.fHeight, frameSpec.fWidth};
  const bool onDemand = white == TWhite::kOnDemand;
  const OSErr made =
      image.MakeFrame(bounds, frameSpec.fDepth, frameSpec.fColorTable, frameSpec.fMaskDepth, fAside, !onDemand);
  if (made != noErr) qel::Throw(made);
  fFrame = fAside.get();
  fFrame->SetDisplayPosition(frameSpec.fPosition);
  fFrame->fDelay = static_cast<SInt32>(frameSpec.fDelayTicks > 0x7FFFFFFF ? 0x7FFFFFFF : frameSpec.fDelayTicks);
  fFrame->SetDisposalMethod(static_cast<QelImagePlugin::TDisposalMethod>(frameSpec.fDisposal));
  fFrame->SetUserInput(frameSpec.fUserInput ? 1 : 0);
  fFrame->SetTransparency(frameSpec.fMaskDepth != 0 ? 1 : 0, frameSpec.fTransparentIndex);
  fTransparentIndex = frameSpec.fTransparentIndex;
  fCorrect = !frameSpec.fSamplesAreDisplayReady;
  fWidth = frameSpec.fWidth;
  fHeight = frameSpec.fHeight;
  fWhitePending = onDemand;
  Lock();
  const UInt64 total = used + bytes < used ? UINT64_MAX : used + bytes;
  if (frameSpec.fAside) {
    fAsideBytes = bytes;
  } else {
    fIndex = image.AttachFrame(fAside);
  }
  image.fFrameBufferBytes = total;
  image.fSavedAreaBytes = std::max(image.fSavedAreaBytes, saved);
}

StFrameWriter::StFrameWriter(QelImagePlugin& image, SInt16 index) : fImage(image) {
  if (index < 0 || index >= image.fFrameCount) qel::Throw(paramErr);
  fFrame = image.fFrames.ItemAt(index);
  if (fFrame == nullptr || fFrame->fGWorld == nullptr) qel::Throw(paramErr);
  fIndex = index;
  Rect bounds = {0, 0, 0, 0};
  fFrame->GetBounds(bounds);
  fWidth = static_cast<SInt16>(bounds.right - bounds.left);
  fHeight = static_cast<SInt16>(bounds.bottom - bounds.top);
  fTransparentIndex = fFrame->fTransparentIndex;
  Lock();
}

StFrameWriter::~StFrameWriter() {
  Whiten();
  Unlock();
  if (fAside != nullptr) {
    fImage.fFrameBufferBytes = fImage.fFrameBufferBytes > fAsideBytes ? fImage.fFrameBufferBytes - fAsideBytes : 0;
  }
  if (fCorrected != nullptr) ::DisposePtr(fCorrected);
}

void StFrameWriter::Lock() {
  fWorld = fFrame->fGWorld;
  fMask = fFrame->fMaskGWorld;
  fWorldLock.emplace(::GetGWorldPixMap(fWorld));
  if (!fWorldLock->Locked()) qel::Throw(kQelErrDecodeFailed);
  Prepare(fWorld, fImageRec);
  if (fMask != nullptr) {
    fMaskLock.emplace(::GetGWorldPixMap(fMask));
    if (!fMaskLock->Locked()) qel::Throw(kQelErrDecodeFailed);
    Prepare(fMask, fMaskRec);
  }
}

void StFrameWriter::Unlock() {
  fMaskLock.reset();
  fWorldLock.reset();
}

SInt32 StFrameWriter::Clip(SInt16 row, SInt32 count) const {
  if (row < 0 || row >= fHeight || count < 1) return 0;
  return count < fWidth ? count : fWidth;
}

bool StFrameWriter::CorrectsSamples() const { return fCorrect && DisplayCorrection() != nullptr; }

const UInt8* StFrameWriter::DisplayReady(const UInt8* samples, SInt32 count, SInt32 step, SInt32 colourBytes) {
  const UInt8* table = fCorrect ? DisplayCorrection() : nullptr;
  if (table == nullptr) return samples;
  const SInt32 bytes = count * step;
  if (bytes > fCorrectedSize) {
    if (fCorrected != nullptr) ::DisposePtr(fCorrected);
    fCorrectedSize = 0;
    fCorrected = ::NewPtr(bytes);
    if (fCorrected == nullptr) qel::Throw(memFullErr);
    fCorrectedSize = bytes;
  }
  UInt8* copy = reinterpret_cast<UInt8*>(fCorrected);
  CorrectedCopy(table, samples, copy, count, step, colourBytes);
  return copy;
}

void StFrameWriter::WriteRGBRow(SInt16 row, const UInt8* samples, SInt32 count, SInt32 step) {
  if (step != 3 && step != 4) qel::Throw(paramErr);
  const SInt32 n = Clip(row, count);
  if (n == 0 || samples == nullptr) return;
  const UInt8* ready = DisplayReady(samples, n, step, 3);
  if (fImageRec.pixelSize == 16)
    RGBSampleTo16bitGWorld(&fImageRec, ready, n, row, step == 4);
  else
    RGBSampleTo32bitGWorld(&fImageRec, ready, n, row, step == 4);
}

void StFrameWriter::WriteRGBARow(SInt16 row, const UInt8* samples, SInt32 count) {
  const SInt32 n = Clip(row, count);
  if (n == 0 || samples == nullptr) return;
  const UInt8* ready = DisplayReady(samples, n, 4, 3);
  const UInt8 depth = fImageRec.pixelSize;
  if (depth != 16 && depth != 32) return;
  UInt8* image = RowAddress(fImageRec, row);
  UInt8* mask = fMask != nullptr ? RowAddress(fMaskRec, row) : nullptr;
  for (SInt32 i = 0; i < n; ++i, ready += 4) {
    if (depth == 16) {
      Store16(image + 2 * static_cast<ptrdiff_t>(i), Pixel555(ready[0], ready[1], ready[2]));
    } else {
      UInt8* at = image + 4 * static_cast<ptrdiff_t>(i);
      at[0] = 0xFF;
      at[1] = ready[0];
      at[2] = ready[1];
      at[3] = ready[2];
    }
    if (mask != nullptr) PutMask(mask, i, fMaskRec.pixelSize, static_cast<UInt8>(255 - ready[3]));
  }
}

void StFrameWriter::WriteGreyRow(SInt16 row, const UInt8* samples, SInt32 count) {
  const SInt32 n = Clip(row, count);
  if (n == 0 || samples == nullptr) return;
  const UInt8* ready = DisplayReady(samples, n, 1, 1);
  if (fImageRec.pixelSize == 16)
    GrayscaleSampleTo16bitGWorld(&fImageRec, ready, n, row);
  else
    GrayscaleSampleTo32bitGWorld(&fImageRec, ready, n, row);
}

void StFrameWriter::WriteIndexRow(SInt16 row, const UInt8* indices, SInt32 count) {
  const SInt32 n = Clip(row, count);
  if (n == 0 || indices == nullptr) return;
  const Point start = {row, 0};
  SetPixMapRowPixels(&fImageRec, &fImageRec.bounds, start, static_cast<SInt16>(n), indices);
  if (fMask != nullptr)
    SetMaskPixMapRowPixels(&fMaskRec, &fMaskRec.bounds, start, static_cast<SInt16>(n), fTransparentIndex, indices);
}

void StFrameWriter::ReportRows(SInt16 top, SInt16 bottom) {
  if (top < 0) top = 0;
  if (bottom > fHeight) bottom = fHeight;
  if (top >= bottom) return;
  if (fWhitePending) NoteReported(top, bottom);
  if (fAside != nullptr) return;
  const SInt32 v = fFrame->fDisplayPos.v;
  fImage.InvalidateRow(static_cast<SInt16>(top + v));
  fImage.InvalidateRow(static_cast<SInt16>(bottom - 1 + v));
}

void StFrameWriter::NoteReported(SInt16 top, SInt16 bottom) {
  if (fReportedTop >= fReportedBottom) {
    fReportedTop = top;
    fReportedBottom = bottom;
    return;
  }
  // Rows between the band and a report apart from it were never written: white now, and
  // the band takes them.
  if (bottom < fReportedTop) qel::pixels::BlankRows(fWorld, bottom, fReportedTop);
  if (top > fReportedBottom) qel::pixels::BlankRows(fWorld, fReportedBottom, top);
  fReportedTop = std::min(fReportedTop, top);
  fReportedBottom = std::max(fReportedBottom, bottom);
}

void StFrameWriter::Whiten() noexcept {
  if (!fWhitePending) return;
  fWhitePending = false;
  if (fReportedTop >= fReportedBottom) {
    qel::pixels::BlankRows(fWorld, 0, fHeight);
    return;
  }
  qel::pixels::BlankRows(fWorld, 0, fReportedTop);
  qel::pixels::BlankRows(fWorld, fReportedBottom, fHeight);
}

SInt16 StFrameWriter::Attach() {
  Whiten();
  if (fAside == nullptr) qel::Throw(paramErr);
  fIndex = fImage.AttachFrame(fAside);
  return fIndex;
}

void StFrameWriter::ReplaceFrame(SInt16 index) {
  Whiten();
  if (fAside == nullptr || index < 0 || index >= fImage.fFrameCount) qel::Throw(paramErr);
  QelImagePlugin::TFrame* target = fImage.fFrames.ItemAt(index);
  if (target == nullptr) qel::Throw(paramErr);
  Unlock();
  target->SetGWorld(fFrame->fGWorld);
  target->SetMaskGWorld(fFrame->fMaskGWorld);
  fFrame->fGWorld = nullptr;
  fFrame->fMaskGWorld = nullptr;
  target->fDepth = fFrame->fDepth;
  target->fMaskDepth = fFrame->fMaskDepth;
  target->fDisplayPos = fFrame->fDisplayPos;
  target->fDelay = fFrame->fDelay;
  target->fDisposalMethod = fFrame->fDisposalMethod;
  target->fUserInput = fFrame->fUserInput;
  target->fTransparent = fFrame->fTransparent;
  target->fTransparentIndex = fFrame->fTransparentIndex;
  fAside.reset();
  fFrame = target;
  fIndex = index;
  Lock();
}

void StFrameWriter::Flatten(SInt16 width, SInt16 height, Point at) {
  Whiten();
  if (width < 1 || height < 1) qel::Throw(paramErr);
  // The flattened world is made while the frame's own worlds still exist: it counts in the
  // budget, in their place once made. A frame flattened in place (below) is held to the same
  // check, so that the frames an animation keeps within a budget do not depend on the way.
  const UInt64 before = FrameBufferBytes(fWidth, fHeight, fFrame->fDepth, fFrame->fMaskDepth);
  const UInt64 after = FrameBufferBytes(width, height, fFrame->fDepth, 0);
  if (!WithinBudget(fImage, after)) qel::Throw(memFullErr);
  // A 16-bit frame with a 16-bit mask that stays where it is and keeps its size is composed
  // over white in its own world: the same pixels, without a world made, filled and copied.
  const bool inPlace = at.v == 0 && at.h == 0 && width == fWidth && height == fHeight && fMask != nullptr &&
                       fImageRec.pixelSize == 16 && fMaskRec.pixelSize == 16;
  GWorldPtr flat = nullptr;
  if (inPlace) {
    qel::pixels::FlattenOverWhite16(fImageRec, fMaskRec, fWidth, fHeight);
  } else {
    const Rect bounds = {0, 0, height, width};
    if (::MakeGWorld(&bounds, static_cast<SInt16>(fFrame->fDepth), nullptr, fImage.fUsesTempMem, &flat) != noErr)
      qel::Throw(memFullErr);
    Rect source = {0, 0, fHeight, fWidth};
    const Rect target = {at.v, at.h, static_cast<SInt16>(at.v + fHeight), static_cast<SInt16>(at.h + fWidth)};
    StGWorldSetter inFlat(flat);
    StPixelsState flatLock(::GetGWorldPixMap(flat));
    ::ForeColor(blackColor);
    ::BackColor(whiteColor);
    if (fMask != nullptr)
      ::CopyDeepMask(Bits(fWorld), Bits(fMask), Bits(flat), &source, &source, &target, ditherCopy, nullptr);
    else
      ::CopyBits(Bits(fWorld), Bits(flat), &source, &target, ditherCopy, nullptr);
  }
  Unlock();
  if (flat != nullptr) fFrame->SetGWorld(flat);
  fFrame->SetMaskGWorld(nullptr);
  fFrame->fMaskDepth = 0;
  fFrame->fTransparent = 0;
  fWidth = width;
  fHeight = height;
  fMaskRec = {};
  const UInt64 others = fImage.fFrameBufferBytes > before ? fImage.fFrameBufferBytes - before : 0;
  fImage.fFrameBufferBytes = others + after;
  if (fAside != nullptr) fAsideBytes = after;
  Lock();
}
