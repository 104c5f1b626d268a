// Frames and image state: the frame record, adding frames whole or not at all, the per-frame
// and image-level setters, the band of changed rows and the image layer's error conversion.
#include <memory>

#include <qelplatform/MacMemory.h>

#include "image/FrameLimits.h"
#include "image/QelImagePlugin.h"
#include "pixels/Pixels.h"

namespace {

// Owns a world until it is handed over; disposes of it if it never was.
class StWorldOwner {
 public:
  StWorldOwner() = default;
  ~StWorldOwner() {
    if (fWorld != nullptr) ::DisposeGWorld(fWorld);
  }
  // Both owners hold a raw handle or pointer, so a copy would dispose of the same memory twice.
  StWorldOwner(const StWorldOwner&) = delete;
  StWorldOwner& operator=(const StWorldOwner&) = delete;

  // Lent to the calls that make a world and store it here. What the field held before is
  // overwritten, not disposed of, so pass the address of an empty owner only.
  GWorldPtr* Address() { return &fWorld; }
  GWorldPtr Get() const { return fWorld; }
  GWorldPtr Release() {
    GWorldPtr world = fWorld;
    // Clearing the field is what hands the world over: the destructor then finds null and leaves
    // it alone.
    fWorld = nullptr;
    return world;
  }

 private:
  GWorldPtr fWorld = nullptr;
};

// A 256-entry table whose entry i is the grey of level i, disposed of with its owner.
class StGreyTable {
 public:
  StGreyTable() = default;
  ~StGreyTable() {
    if (fTable != nullptr) ::DisposeHandle(reinterpret_cast<Handle>(fTable));
  }
  StGreyTable(const StGreyTable&) = delete;
  StGreyTable& operator=(const StGreyTable&) = delete;

  bool Make() {
    // Room for the table's 8-byte header and 256 entries of 8 bytes, 2056 bytes in all. The
    // cleared block leaves the fields not set below at zero.
    Handle handle = ::NewHandleClear(8 + 256 * 8);
    if (handle == nullptr) return false;
    fTable = reinterpret_cast<CTabHandle>(handle);
    ColorTable& table = **fTable;
    table.ctSeed = ::GetCTSeed();
    // The table stores its last index, not its count: 255 for 256 entries.
    table.ctSize = 255;
    for (SInt16 i = 0; i < 256; ++i) {
      // Repeats the 8-bit level in both bytes to fill the 16-bit range: 0x80 becomes 0x8080, and
      // 255 becomes 0xFFFF, full white.
      const UInt16 level = static_cast<UInt16>(i * 0x0101);
      table.ctTable[i].value = i;
      table.ctTable[i].rgb = RGBColor{level, level, level};
    }
    return true;
  }
  CTabHandle Get() const { return fTable; }

 private:
  CTabHandle fTable = nullptr;
};

}  // namespace

// ---- TFrame ----

QelImagePlugin::TFrame::TFrame(GWorldPtr world, UInt16 depth, GWorldPtr mask, UInt16 maskDepth)
    : fGWorld(world), fMaskGWorld(mask), fTransparent(maskDepth != 0 ? 1 : 0), fDepth(depth), fMaskDepth(maskDepth) {}

QelImagePlugin::TFrame::~TFrame() {
  // The frame owns both worlds. Code that moves them elsewhere must null these fields first, as
  // StFrameWriter::ReplaceFrame does.
  if (fGWorld != nullptr) ::DisposeGWorld(fGWorld);
  if (fMaskGWorld != nullptr) ::DisposeGWorld(fMaskGWorld);
}

void QelImagePlugin::TFrame::SetGWorld(GWorldPtr world) {
  // Takes ownership of the new world. Setting the world the frame already has must not dispose of
  // it, hence the comparison.
  if (fGWorld != nullptr && fGWorld != world) ::DisposeGWorld(fGWorld);
  fGWorld = world;
}

void QelImagePlugin::TFrame::SetMaskGWorld(GWorldPtr mask) {
  if (fMaskGWorld != nullptr && fMaskGWorld != mask) ::DisposeGWorld(fMaskGWorld);
  fMaskGWorld = mask;
}

// Delays arrive in hundredths of a second and are kept in ticks, rounded down.
void QelImagePlugin::TFrame::SetDelay(UInt16 hundredths) { fDelay = static_cast<SInt32>(hundredths) * 60 / 100; }

// Leaves the rectangle untouched when there is no world or pixel map, so callers fill in a default
// beforehand.
void QelImagePlugin::TFrame::GetBounds(Rect& bounds) const {
  if (fGWorld == nullptr) return;
  PixMapHandle pixMap = ::GetGWorldPixMap(fGWorld);
  if (pixMap != nullptr && *pixMap != nullptr) bounds = (*pixMap)->bounds;
}

// ---- QelImagePlugin: life cycle ----

QelImagePlugin::QelImagePlugin(CFBundleRef bundle) : QelPlugin(bundle) { fImageLayer = this; }

QelImagePlugin::~QelImagePlugin() {
  // Cleared first, so that AsImagePlugin answers null while the rest is torn down.
  fImageLayer = nullptr;
  fFrames.Clear(true);
  if (fCompositionWorld != nullptr) ::DisposeGWorld(fCompositionWorld);
  if (fColorTable != nullptr) ::DisposeHandle(reinterpret_cast<Handle>(fColorTable));
  if (fTempBuffer != nullptr) ::DisposePtr(fTempBuffer);
  if (fDragWorld != nullptr) ::DisposeGWorld(fDragWorld);
}

// ---- Frames ----

OSErr QelImagePlugin::AddNewFrame(const Rect& bounds, UInt16 depth, CTabHandle colorTable, UInt16 maskDepth,
                                  SInt16& outIndex) {
  // Indices are 16-bit: a frame past the last one that has an index is refused as a list that
  // cannot grow, before anything is made.
  if (fFrameCount >= kMaxFrameCount) return memFullErr;
  std::unique_ptr<TFrame> frame;
  // Failures come back in two ways: MakeFrame returns a code for a world it cannot make, while
  // AttachFrame throws. The index is written only on success.
  const OSErr err = MakeFrame(bounds, depth, colorTable, maskDepth, frame);
  if (err != noErr) return err;
  outIndex = AttachFrame(frame);
  return noErr;
}

OSErr QelImagePlugin::MakeFrame(const Rect& bounds, UInt16 depth, CTabHandle colorTable, UInt16 maskDepth,
                                std::unique_ptr<TFrame>& outFrame, bool blank) {
  StWorldOwner world;
  // Without blank, the pixels are the caller's to fill: StFrameWriter asks for this with on-demand
  // white and whitens the unreported rows later. The mask below is made the same way in both
  // cases.
  OSErr err = blank ? ::MakeGWorld(&bounds, static_cast<SInt16>(depth), colorTable, fUsesTempMem, world.Address())
                    : qel::pixels::MakeUnblankedGWorld(bounds, static_cast<SInt16>(depth), colorTable,
                                                       fUsesTempMem != 0, *world.Address());
  if (err != noErr) return err;
  StWorldOwner mask;
  if (maskDepth != 0) {
    // An 8-bit mask holds grey levels, as the deeper ones do: its table is the grey ramp.
    StGreyTable grey;
    // The ramp is built for depth 8 only; at other depths the table passed on is null.
    if (maskDepth == 8 && !grey.Make()) return memFullErr;
    err = ::MakeGWorld(&bounds, static_cast<SInt16>(maskDepth), grey.Get(), fUsesTempMem, mask.Address());
    if (err != noErr) return err;
  }
  // The owners still hold the worlds during this allocation, so a throw here disposes of both.
  // They let go only once the frame exists.
  outFrame = std::make_unique<TFrame>(world.Get(), depth, mask.Get(), maskDepth);
  world.Release();
  mask.Release();
  return noErr;
}

SInt16 QelImagePlugin::AttachFrame(std::unique_ptr<TFrame>& frame) {
  if (fFrameCount >= kMaxFrameCount) throw static_cast<OSErr>(memFullErr);
  // The append comes before the release: if it throws, the caller's pointer still owns the frame,
  // which is how an aside frame stays aside when Attach fails.
  fFrames.AppendItem(frame.get(), false);  // throws -108 when the list cannot grow
  frame.release();
  // The index is the count before the increment: the first frame gets 0 and the count becomes 1.
  const SInt16 index = fFrameCount++;
  if (fCurFrame == -1) fCurFrame = 0;
  return index;
}

// The frame holds settings but no worlds, so a StFrameWriter opened on its index throws paramErr.
// A full list throws from AttachFrame.
SInt16 QelImagePlugin::AddEmptyFrame(Point position, SInt32 delayTicks, TDisposalMethod disposal, bool userInput) {
  auto frame = std::make_unique<TFrame>(nullptr, 8, nullptr, 0);
  frame->SetDisplayPosition(position);
  frame->SetDelayTicks(delayTicks);
  frame->SetDisposalMethod(disposal);
  frame->SetUserInput(userInput ? 1 : 0);
  return AttachFrame(frame);
}

void QelImagePlugin::SetFrameMask(SInt16 index, GWorldPtr mask, UInt16 maskDepth) {
  TFrame* frame = index >= 0 && index < fFrameCount ? FrameAt(index) : nullptr;
  if (frame == nullptr) {
    // The mask belongs to this call even when the index is bad, so it is disposed of here and the
    // caller must not use it again.
    if (mask != nullptr) ::DisposeGWorld(mask);
    return;
  }
  frame->SetMaskGWorld(mask);
  // Mask, depth and transparency change together; a null mask clears all three.
  frame->fMaskDepth = mask != nullptr ? maskDepth : 0;
  frame->fTransparent = mask != nullptr ? 1 : 0;
}

GWorldPtr QelImagePlugin::GetFrameGWorld(SInt16 index) {
  TFrame* frame = FrameAt(index);
  return frame != nullptr ? frame->fGWorld : nullptr;
}

GWorldPtr QelImagePlugin::GetFrameMaskGWorld(SInt16 index) {
  TFrame* frame = FrameAt(index);
  return frame != nullptr ? frame->fMaskGWorld : nullptr;
}

// Swaps the world only: the frame's recorded depth stays as it was. With no frame at the index,
// the world remains the caller's.
void QelImagePlugin::SetFrameGWorld(SInt16 index, GWorldPtr world) {
  if (TFrame* frame = FrameAt(index)) frame->SetGWorld(world);
}

// Unlike SetFrameMask, this leaves the mask depth and the transparency flag alone.
void QelImagePlugin::SetFrameMaskGWorld(SInt16 index, GWorldPtr mask) {
  if (TFrame* frame = FrameAt(index)) frame->SetMaskGWorld(mask);
}

// A delay of 5 hundredths becomes 300 / 100 = 3 ticks; a delay of 1 becomes 0.
void QelImagePlugin::SetFrameDelay(SInt16 index, UInt16 hundredths) {
  if (TFrame* frame = FrameAt(index)) frame->SetDelay(hundredths);
}

void QelImagePlugin::SetFrameDelayTicks(SInt16 index, SInt32 ticks) {
  if (TFrame* frame = FrameAt(index)) frame->SetDelayTicks(ticks);
}

void QelImagePlugin::SetFrameDisplayPos(SInt16 index, Point position) {
  if (TFrame* frame = FrameAt(index)) frame->SetDisplayPosition(position);
}

void QelImagePlugin::SetFrameTransparency(SInt16 index, unsigned char transparent, SInt16 transparentIndex) {
  if (TFrame* frame = FrameAt(index)) frame->SetTransparency(transparent, transparentIndex);
}

void QelImagePlugin::SetFrameUserInput(SInt16 index, unsigned char userInput) {
  if (TFrame* frame = FrameAt(index)) frame->SetUserInput(userInput);
}

void QelImagePlugin::SetFrameDisposalMethod(SInt16 index, TDisposalMethod method) {
  if (TFrame* frame = FrameAt(index)) frame->SetDisposalMethod(method);
}

// ---- Image state ----

void QelImagePlugin::SetColorTable(CTabHandle table) {
  // The image owns its table: the old one goes when another replaces it, the last one in the
  // destructor.
  if (fColorTable != nullptr && fColorTable != table) ::DisposeHandle(reinterpret_cast<Handle>(fColorTable));
  fColorTable = table;
}

void QelImagePlugin::SetBackgroundColor(const RGBColor& color) {
  fBackgroundColor = color;
  fHasBackgroundColor = 1;
}

void QelImagePlugin::SetLooping(unsigned char looping, SInt16 loopCount) {
  fLooping = looping;
  fLoopCount = loopCount;
}

void QelImagePlugin::SetTempBuffer(char* buffer) {
  // The buffer must come from NewPtr, since it is released with DisposePtr here, in
  // DisposeDecodingData and in the destructor.
  if (fTempBuffer != nullptr && fTempBuffer != buffer) ::DisposePtr(fTempBuffer);
  fTempBuffer = buffer;
}

void QelImagePlugin::InvalidateRow(SInt16 row) {
  // The band runs from fInvalTop to fInvalBottom - 1, with -1 for none yet. Rows 5 and 9 give 5
  // and 10, which takes in 6 to 8 too; ReportRows relies on this and passes just its first and
  // last rows.
  if (fInvalTop == -1 || fInvalTop > row) fInvalTop = row;
  const SInt32 next = static_cast<SInt32>(row) + 1;
  if (fInvalBottom == -1 || next > fInvalBottom) fInvalBottom = static_cast<SInt16>(next);
}

// ---- Decode outcome ----

OSErr QelImagePlugin::ConvertError(SInt16 code) {
  // Zero, negative system codes and these three pass unchanged. Other positive codes are sorted
  // below by whether the image has a frame by now.
  if (code <= 0 || code == kQelErrNotAvailable || code == kQelErrNotFinished || code == kQelErrReserved) return code;
  if (code == kQelErrDataEnded) return fFrameCount != 0 ? kQelErrDataEnded : kQelErrDataEndedNoFrame;
  return fFrameCount != 0 ? kQelErrDecodeFailed : kQelErrDecodeFailedNoFrame;
}

void QelImagePlugin::DisposeDecodingData() {
  if (fTempBuffer != nullptr) {
    ::DisposePtr(fTempBuffer);
    // Nulled so that neither a second call nor the destructor disposes of the buffer again.
    fTempBuffer = nullptr;
  }
}

// Reads the pointer that the image plugin's constructor sets, so no cast is needed.
QelImagePlugin* AsImagePlugin(QelPlugin* object) { return object != nullptr ? object->fImageLayer : nullptr; }
