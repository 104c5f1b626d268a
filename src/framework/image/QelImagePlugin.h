// QelImagePlugin: the image layer. Keeps a decoded image as an ordered list of frames, each an
// offscreen world with an optional mask, and draws, animates, drags and exports them.
//
// Contract:
// - Decoders report the size with SetDisplayRect, add frames through the frame writer
//   (image/QelFrameWriter.h; below it AddNewFrame: whole or not at all, -108 once
//   kMaxFrameCount frames exist, so indices stay 16-bit), write rows into the frame worlds and
//   report each with InvalidateRow.
// - Every operation taking a frame index throws -50 outside 0..fFrameCount-1; a null slot is
//   skipped silently.
// - Whatever the object holds it disposes of: replacing a world, table or buffer disposes of
//   the previous one unless it is the same.
// - ConvertError: 0, negative codes, 1200, 1209 and 1210 pass unchanged; 1207 stays 1207
//   once a frame exists and is 1208 before; every other positive code is 1202 once a frame
//   exists and 1206 before.
// - Display draws the current frame (frame 0 until rendering has finished) into the host's
//   rectangle of the current port, placed by the display flags; with kDisplayProgressive only
//   the band of rows changed since the last draw. A frame lands at its display position within
//   the image's rectangle (fDisplayRect), scaled as the image is, in both paths. Animations
//   (SetLooping) are composed in the composition world, which frame 0 finds white on every
//   pass (each pass starts as the first did); Idle advances them by the frames' delays in
//   ticks, compared wrap-safe, a click advances a frame that waits for input. A frame without
//   a world draws nothing of its own; in an animation it is still shown for its delay (an
//   empty frame, AddEmptyFrame): the composition as the frames before it left it, once one
//   has been drawn.
// - PrepareDrag promises 'PICT' and sets a drag image (a reduced copy in fDragWorld for frames
//   over 120000 pixels, kept until CleanupDrag); GetData hands out a new PICT picture of the
//   current frame, owned by the caller. A second PrepareDrag of a large frame before
//   CleanupDrag replaces the drag world, so the earlier drag's image is gone: finish each drag
//   before preparing the next.
#pragma once

#include <memory>

#include <qel/QelDecoderServices.h>

#include "image/CPointerList.h"
#include "plugin/QelPlugin.h"

class QelImagePlugin : public QelPlugin {
 public:
  enum TDisposalMethod : SInt8 {
    kDisposeNone = 0,
    kDisposeToBackground = 2,
    kDisposeToPrevious = 3,
  };

  class TFrame {
   public:
    TFrame(GWorldPtr world, UInt16 depth, GWorldPtr mask, UInt16 maskDepth);
    ~TFrame();
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    void SetGWorld(GWorldPtr world);
    void SetMaskGWorld(GWorldPtr mask);
    void SetDisplayPosition(Point position) { fDisplayPos = position; }
    void SetDelay(UInt16 hundredths);
    void SetDelayTicks(SInt32 ticks) { fDelay = ticks < 0 ? 0 : ticks; }
    void SetUserInput(unsigned char userInput) { fUserInput = userInput; }
    void SetDisposalMethod(TDisposalMethod method) { fDisposalMethod = method; }
    void SetTransparency(unsigned char transparent, SInt16 transparentIndex) {
      fTransparent = transparent;
      fTransparentIndex = transparentIndex;
    }
    void GetBounds(Rect& bounds) const;
    void GetFramePictHandle(Handle* picture);

    GWorldPtr fGWorld;
    GWorldPtr fMaskGWorld;
    Point fDisplayPos = {0, 0};
    SInt32 fDelay = 0;  // ticks
    TDisposalMethod fDisposalMethod = kDisposeNone;
    Boolean fUserInput = 0;
    Boolean fTransparent;
    SInt16 fTransparentIndex = -1;
    UInt16 fDepth;
    UInt16 fMaskDepth;
  };

  explicit QelImagePlugin(CFBundleRef bundle);
  ~QelImagePlugin() override;

  // Drawing and animation.
  void Display(const Rect& hostRect, unsigned char option) override;
  void Idle(const Rect& hostRect, unsigned char option) override;
  Boolean HandleClick(const Rect& hostRect, const EventRecord& event) override;
  void GetDisplayRect(const Rect& hostRect, Rect& displayRect) override;
  // Drag and export.
  void PrepareDrag(OpaqueDragRef* drag, UInt32 item, const Rect& hostRect, unsigned char& imageSet) override;
  void CleanupDrag() override;
  void GetData(UInt32& dataType, Handle* data) override;
  // Decode outcome.
  OSErr ConvertError(SInt16 code) override;
  void DisposeDecodingData() override;

  // Frames and image state.
  OSErr AddNewFrame(const Rect& bounds, UInt16 depth, CTabHandle colorTable, UInt16 maskDepth, SInt16& outIndex);
  // AddNewFrame in two steps, for the frame writer: a frame that is not in the list yet (its
  // code, or 0 and the frame), and its joining the list (its index; throws -108 when the list
  // cannot grow or holds kMaxFrameCount frames, the frame then left with the caller).
  // With `blank` false the frame's world (not its mask) is left unblanked
  // (qel::pixels::MakeUnblankedGWorld): its maker writes or blanks every row.
  OSErr MakeFrame(const Rect& bounds, UInt16 depth, CTabHandle colorTable, UInt16 maskDepth,
                  std::unique_ptr<TFrame>& outFrame, bool blank = true);
  SInt16 AttachFrame(std::unique_ptr<TFrame>& frame);
  // A frame without pixels, shown for its delay (a decoder's empty frame): placed at
  // `position`, with these settings. Answers its index; -108 when the list cannot grow.
  SInt16 AddEmptyFrame(Point position, SInt32 delayTicks, TDisposalMethod disposal, bool userInput);
  // Frame `index` takes `mask` (of depth maskDepth) as its mask, in place of one it has; the
  // frame owns it from then on (also when the index is bad: it is then disposed of).
  void SetFrameMask(SInt16 index, GWorldPtr mask, UInt16 maskDepth);
  GWorldPtr GetFrameGWorld(SInt16 index);
  GWorldPtr GetFrameMaskGWorld(SInt16 index);
  void SetFrameGWorld(SInt16 index, GWorldPtr world);
  void SetFrameMaskGWorld(SInt16 index, GWorldPtr mask);
  void SetFrameDelay(SInt16 index, UInt16 hundredths);
  void SetFrameDelayTicks(SInt16 index, SInt32 ticks);
  void SetFrameDisplayPos(SInt16 index, Point position);
  void SetFrameTransparency(SInt16 index, unsigned char transparent, SInt16 transparentIndex);
  void SetFrameUserInput(SInt16 index, unsigned char userInput);
  void SetFrameDisposalMethod(SInt16 index, TDisposalMethod method);
  void SetColorTable(CTabHandle table);
  void SetBackgroundColor(const RGBColor& color);
  void SetLooping(unsigned char looping, SInt16 loopCount);
  char* GetTempBuffer() { return fTempBuffer; }
  void SetTempBuffer(char* buffer);
  void InvalidateRow(SInt16 row);

  // Drawing helpers, also used by the drag.
  void DrawImage(const Rect& hostRect, unsigned char whole);
  void DisplayStillFrame(const TFrame& frame, const Rect& displayRect, unsigned char whole);
  void DisplayAnimatedFrame(const TFrame& frame, const Rect& displayRect, unsigned char whole);
  // Copies the composition (which must exist) as it stands into the current port; made white
  // first for frame 0, which starts every pass.
  void ShowComposition(const TFrame& frame, const Rect& displayRect);
  void GetFrameBounds(SInt16 index, Rect& bounds);
  void AddWhiteToColorTable(CTabHandle source, CTabHandle* result);

  // Fields, in order.
  Boolean fLooping = 0;
  Boolean fAnimationDone = 0;
  Boolean fUsesTempMem = 1;
  Boolean fDisplayed = 0;
  SInt16 fCurFrame = -1;
  SInt16 fFrameCount = 0;
  SInt16 fLoopCount = 0;
  SInt16 fLoopsDone = 0;
  UInt32 fNextFrameTime = 0;
  SInt16 fInvalTop = -1;
  SInt16 fInvalBottom = -1;
  RGBColor fBackgroundColor = {65535, 65535, 65535};
  Boolean fHasBackgroundColor = 0;
  GWorldPtr fCompositionWorld = nullptr;
  GWorldPtr fDragWorld = nullptr;
  CTabHandle fColorTable = nullptr;
  Ptr fTempBuffer = nullptr;
  CPointerList<TFrame*> fFrames;
  // The bytes of the frames' buffers the frame writer has counted (image/FrameLimits.h).
  UInt64 fFrameBufferBytes = 0;
  // The largest area that a frame restoring to previous saves from the composition while it
  // is shown (one such area at a time), counted in the budget beside the frames.
  UInt64 fSavedAreaBytes = 0;

 private:
  TFrame* FrameAt(SInt16 index) const { return fFrames.ItemAt(index); }
};

// Whether tick `now` is at or past tick `due`, across the tick count's wrap at 32 bits (the
// two less than 2^31 ticks, over a year, apart).
bool TickReached(UInt32 now, UInt32 due);

// The C callbacks reach the image layer through this run-time checked conversion; it gives
// null for a null object or one that is not an image plug-in.
QelImagePlugin* AsImagePlugin(QelPlugin* object);
