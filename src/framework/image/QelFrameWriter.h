// The frame writer: how every decoder adds a frame to the image and writes its pixels.
//
// Contract:
// - StFrameWriter(image, frameSpec) makes one frame: a world of frameSpec.fDepth (1, 2, 4, 8, 16 or 32)
//   and, when frameSpec.fMaskDepth is not 0, a mask world of that depth (1, 8, 16 or 32), both
//   white, of the frameSpec's size, placed at frameSpec.fPosition within the image, with the frameSpec's
//   delay, disposal, user-input and transparent-index settings. An 8-bit mask holds grey
//   levels (its table is the grey ramp): like every deeper mask, its grey is the pixel's
//   transparency, 0 opaque and 255 transparent.
// - The frames share one budget (image/FrameLimits.h): at most kMaxFrameCount frames, and at
//   most FrameBufferBudget() (the host's figure, 512 MiB by default) in their buffers
//   (FrameBufferBytes of each) and, once there is more than one frame, the animation's
//   composition world (CompositionBytes of the image's rectangle). The first frame of an
//   image counts but is not refused by it (a still image may be as large as a world can be),
//   unless frameSpec.fAlwaysInBudget; a later one that passes it throws -108. A world the platform
//   refuses throws the platform's code (-108 without memory). -50 for a frameSpec it cannot make
//   (a size below 1, a depth it does not know), 1202 when the pixel writers cannot address
//   the worlds (rows longer than the writers' 16-bit row distance). Nothing is left behind on
//   a throw.
// - A frame joins the image's frame list at once, unless frameSpec.fAside: then it stays the
//   writer's (hosts do not see it; ReportRows reports nothing) until Attach appends it or
//   ReplaceFrame hands it to a frame of the list; its bytes count from the start and stop
//   counting if the writer ends without handing it over (the frame is then disposed of).
// - With TWhite::kOnDemand the new frame's world is not made white at once (its mask is): a
//   row counts as written once ReportRows has reported it (the reported rows stay one band:
//   unreported rows between a report and the band are made white then), and Whiten() makes
//   every row outside the band white, once; the destructor calls it too. A decoder that
//   writes every row saves a whole pass over the frame, and must call Whiten() before anything
//   else can read the frame: before every call to the host while it decodes, and before it
//   hands the frame on. A frame that is never whitened by its decoder is white where it was
//   not reported when the writer ends.
// - StFrameWriter(image, index) writes into a frame that exists (-50 for a bad index).
// - While the writer lives, the frame's world and mask have their pixels locked; its
//   destructor puts back the pixel state it found (also when unwinding).
// - Row writers write `count` pixels from column 0 of frame row `row` (clipped to the frame's
//   width; a row outside the frame, or a count below 1, is ignored) through the framework's
//   sample and row writers. 8-bit RGB(A) and grey samples are sRGB content: they pass the
//   display correction on the way (none at an sRGB display), unless the frameSpec says they are
//   display-ready already. Alpha is never corrected.
// - ReportRows(top, bottom): frame rows top..bottom-1 were written; tells the image
//   (InvalImageRow, in image rows: the frame's position added), which is the band that
//   progressive display draws.
// - Flatten(width, height, at): the frame's world and mask become one world of width x height
//   at the frame's depth, white, with the frame drawn at `at` through its mask (as drawing
//   the frame over white would show it); the frame then has no mask. -108 when that world
//   cannot be made or would pass the budget, which counts it beside the frame's own worlds
//   until they go (the frame stays as it was).
// - One writer per frame at a time: Flatten and ReplaceFrame dispose of worlds that another
//   writer of the same frame would still hold locked.
// - A decoder written in C reaches the same through InitFrameSpec, NewFrameWriter and the
//   FrameWriter* functions of qel/QelDecoderServices.h, [returns] style, each answering an
//   OSErr.
#pragma once

#include <memory>
#include <optional>

#include <qel/QelDecoderServices.h>

#include "image/QelImagePlugin.h"
#include "image/StGWorldSetter.h"

// What a new frame is. The defaults: a 16-bit frame at (0, 0) without mask, no delay, kept in
// place, not waiting for input, no transparent index, samples to be display-corrected.
struct TFrameSpec : QelFrameSpec {
  TFrameSpec() : QelFrameSpec{} { InitFrameSpec(this); }
};

// The delay in ticks that a delay in hundredths of a second is kept as (SetFrameDelay's rule).
SInt32 FrameDelayTicks(UInt16 hundredths);

class StFrameWriter {
 public:
  enum class TWhite { kAtOnce, kOnDemand };

  StFrameWriter(QelImagePlugin& image, const QelFrameSpec& frameSpec, TWhite white = TWhite::kAtOnce);
  StFrameWriter(QelImagePlugin& image, SInt16 index);
  ~StFrameWriter();
  StFrameWriter(const StFrameWriter&) = delete;
  StFrameWriter& operator=(const StFrameWriter&) = delete;

  // The frame's index in the image's list; -1 while it is aside.
  SInt16 Index() const { return fIndex; }
  SInt16 Width() const { return fWidth; }
  SInt16 Height() const { return fHeight; }
  // For a decoder's own use of the pixel writers (the pixels stay locked while the writer
  // lives); Mask() is null without a mask.
  const SetPixelRec& Image() const { return fImageRec; }
  const SetPixelRec* Mask() const { return fMask != nullptr ? &fMaskRec : nullptr; }
  GWorldPtr World() const { return fWorld; }
  GWorldPtr MaskWorld() const { return fMask; }

  // 8-bit samples R G B (step 3) or R G B x (step 4: four bytes for every pixel, the last
  // one's too) to a 16- or 32-bit world; -50 for another step.
  void WriteRGBRow(SInt16 row, const UInt8* samples, SInt32 count, SInt32 step);
  // 8-bit R G B A samples (A: alpha, 255 opaque) to a 16- or 32-bit world and its mask.
  void WriteRGBARow(SInt16 row, const UInt8* samples, SInt32 count);
  // 8-bit grey samples to a 16- or 32-bit world.
  void WriteGreyRow(SInt16 row, const UInt8* samples, SInt32 count);
  // Palette indices to an indexed world and its mask (transparent where an index is the
  // frameSpec's fTransparentIndex).
  void WriteIndexRow(SInt16 row, const UInt8* indices, SInt32 count);
  // Reports rows top..bottom-1 of the frame as changed.
  void ReportRows(SInt16 top, SInt16 bottom);
  // Every row not reported yet turns white, when the frame's white is on demand and has not
  // been filled yet; nothing otherwise.
  void Whiten() noexcept;
  // Whether the RGB and grey writers change 8-bit samples on the way (a display correction
  // applies to this frame): when not, a decoder may store samples in Image() itself.
  bool CorrectsSamples() const;

  // An aside frame joins the end of the image's frame list; answers its index. -108 when the
  // list cannot grow (the frame stays aside); -50 for a frame already in the list.
  SInt16 Attach();
  // An aside frame replaces frame `index` of the list: that frame takes its worlds and its
  // settings (position, delay, disposal, user input, transparency) and disposes of its own
  // worlds. -50 for a bad index or a frame already in the list.
  void ReplaceFrame(SInt16 index);
  void Flatten(SInt16 width, SInt16 height, Point at);

 private:
  void Lock();
  void Unlock();
  void NoteReported(SInt16 top, SInt16 bottom);
  const UInt8* DisplayReady(const UInt8* samples, SInt32 count, SInt32 step, SInt32 colourBytes);
  SInt32 Clip(SInt16 row, SInt32 count) const;

  QelImagePlugin& fImage;
  std::unique_ptr<QelImagePlugin::TFrame> fAside;  // the frame until it joins the list
  QelImagePlugin::TFrame* fFrame = nullptr;
  SInt16 fIndex = -1;
  SInt16 fWidth = 0;
  SInt16 fHeight = 0;
  UInt64 fAsideBytes = 0;  // what an aside frame counts in the budget
  // White on demand: whether rows outside the reported band fReportedTop..fReportedBottom-1
  // may still hold what the memory held.
  bool fWhitePending = false;
  SInt16 fReportedTop = 0;
  SInt16 fReportedBottom = 0;
  bool fCorrect = true;
  SInt16 fTransparentIndex = -1;
  GWorldPtr fWorld = nullptr;
  GWorldPtr fMask = nullptr;
  std::optional<StPixelsState> fWorldLock;
  std::optional<StPixelsState> fMaskLock;
  SetPixelRec fImageRec = {};
  SetPixelRec fMaskRec = {};
  // Display-corrected copies of a row of samples, when a correction applies.
  Ptr fCorrected = nullptr;
  SInt32 fCorrectedSize = 0;
};
