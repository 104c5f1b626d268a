// Drawing: the current frame into the host's rectangle of the current port, straight for a
// still image, through the composition world for an animation; progressive drawing copies only
// the band of rows changed since the last draw.
#include <qelplatform/Threads.h>

#include "image/QelImagePlugin.h"
#include "image/StGWorldSetter.h"

namespace {

const BitMap* Bits(PixMapHandle pixMap) { return reinterpret_cast<const BitMap*>(*pixMap); }

// Copies the frame's pixels from source rectangle src onto dst of the current port's map
// `target`, through the frame's mask when it has one: a one-bit mask selects, a deeper one
// blends by its level. A pixel map that cannot be locked skips the copy.
void CopyFrame(const QelImagePlugin::TFrame& frame, PixMapHandle target, const Rect& src, const Rect& dst) {
  PixMapHandle framePixels = ::GetGWorldPixMap(frame.fGWorld);
  StPixelsState frameLock(framePixels);
  if (!frameLock.Locked()) return;
  if (frame.fMaskGWorld != nullptr) {
    PixMapHandle maskPixels = ::GetGWorldPixMap(frame.fMaskGWorld);
    StPixelsState maskLock(maskPixels);
    if (!maskLock.Locked()) return;
    if (frame.fMaskDepth == 1)
      ::CopyMask(Bits(framePixels), Bits(maskPixels), Bits(target), &src, &src, &dst);
    else
      ::CopyDeepMask(Bits(framePixels), Bits(maskPixels), Bits(target), &src, &src, &dst, ditherCopy, nullptr);
  } else {
    ::CopyBits(Bits(framePixels), Bits(target), &src, &dst, ditherCopy, nullptr);
  }
}

// Copies src of the composition onto dst of the port. The copy colourises, so it runs with
// black and white, as every copy of pixels does; the port's own colours (a host's erase
// colour, say) are put back afterwards, so the host finds them as it left them.
void CopyToPort(PixMapHandle composition, GrafPtr port, const Rect& src, const Rect& dst) {
  RGBColor portFore;
  RGBColor portBack;
  ::GetForeColor(&portFore);
  ::GetBackColor(&portBack);
  ::ForeColor(blackColor);
  ::BackColor(whiteColor);
  ::CopyBits(Bits(composition), Bits(::GetPortPixMap(port)), &src, &dst, ditherCopy, nullptr);
  ::RGBForeColor(&portFore);
  ::RGBBackColor(&portBack);
}

// The composition's start, white, over the whole world: where every pass begins.
void EraseToWhite(GWorldPtr composition) {
  StGWorldSetter inComposition(composition);
  ::BackColor(whiteColor);
  Rect all = {0, 0, 0, 0};
  ::GetPortBounds(composition, &all);
  ::EraseRect(&all);
}

}  // namespace

void QelImagePlugin::Display(const Rect& hostRect, unsigned char /*option*/) {
  // The first Idle after the first display is due at once: the frame time starts now.
  if (!fDisplayed) fNextFrameTime = ::TickCount();
  DrawImage(hostRect, (fDisplayFlags & kDisplayProgressive) != 0 ? 0 : 1);
  fDisplayed = 1;
}

void QelImagePlugin::GetDisplayRect(const Rect& hostRect, Rect& displayRect) {
  ScaleRectWithFlags(fDisplayFlags, fDisplayRect, hostRect, displayRect);
}

void QelImagePlugin::DrawImage(const Rect& hostRect, unsigned char whole) {
  SInt16 k = fCurFrame;
  if (k < 0) return;
  if (k > 0 && !fRenderingDone) k = 0;  // until the decode has ended, the first frame is shown
  if (!whole && !fRenderingDone && fInvalTop == -1 && fInvalBottom == -1) return;  // nothing new
  if (k >= fFrames.Count()) return;

  Rect display;
  GetDisplayRect(hostRect, display);
  GrafPtr port = nullptr;
  ::GetPort(&port);
  if (port == nullptr) return;  // nowhere to draw
  Rect portBounds;
  ::GetPortBounds(port, &portBounds);
  if (display.top > portBounds.bottom || display.bottom < portBounds.top) return;  // wholly above or below

  TFrame* frame = FrameAt(k);
  if (frame == nullptr) return;
  if (fLooping)
    DisplayAnimatedFrame(*frame, display, k == 0 ? 1 : whole);
  else
    DisplayStillFrame(*frame, display, whole);
  fInvalTop = -1;
  fInvalBottom = -1;
}

void QelImagePlugin::DisplayStillFrame(const TFrame& frame, const Rect& displayRect, unsigned char whole) {
  GrafPtr port = nullptr;
  ::GetPort(&port);
  if (frame.fGWorld == nullptr || port == nullptr) return;  // a frame without pixels draws nothing

  Rect bounds = {0, 0, 0, 0};
  frame.GetBounds(bounds);
  // A progressive draw copies only the rows changed since the last one. The rectangle is made
  // whole, not changed field by field and copied (a copy read over narrow stores waits for
  // them): a band's draw is a copy of its own, and its set-up shows beside its pixels.
  const bool band = !whole;
  const Rect source = {band && fInvalTop != -1 ? fInvalTop : bounds.top, bounds.left,
                       band && fInvalBottom != -1 ? fInvalBottom : bounds.bottom, bounds.right};
  // The frame's position moves where it lands within the image; its pixels are still read
  // from its own world. The image's rectangle is what the display rectangle shows, so the
  // frame maps from there, scaled with the image (its own bounds stand in while the image has
  // no rectangle yet).
  Rect target = source;
  if (frame.fDisplayPos.h != 0 || frame.fDisplayPos.v != 0)
    ::OffsetRect(&target, frame.fDisplayPos.h, frame.fDisplayPos.v);
  const bool imageHasRect = fDisplayRect.right > fDisplayRect.left && fDisplayRect.bottom > fDisplayRect.top;
  ::MapRect(&target, imageHasRect ? &fDisplayRect : &bounds, &displayRect);

  ::ForeColor(blackColor);
  ::BackColor(whiteColor);
  CopyFrame(frame, ::GetPortPixMap(port), source, target);
  ::SetPort(port);
}

void QelImagePlugin::DisplayAnimatedFrame(const TFrame& frame, const Rect& displayRect, unsigned char whole) {
  GrafPtr port = nullptr;
  ::GetPort(&port);
  if (port == nullptr) return;
  // A frame without pixels (an empty frame) adds nothing, but is still shown for its delay:
  // the composition as the frames before it left it (nothing before the first frame drawn).
  if (frame.fGWorld == nullptr) {
    if (fCompositionWorld != nullptr) ShowComposition(frame, displayRect);
    return;
  }

  Rect source = {0, 0, 0, 0};
  frame.GetBounds(source);
  if (!whole) {
    if (fInvalTop != -1) source.top = fInvalTop;
    if (fInvalBottom != -1) source.bottom = fInvalBottom;
  }
  Rect frameRect = source;
  ::OffsetRect(&frameRect, frame.fDisplayPos.h, frame.fDisplayPos.v);
  Rect windowRect = frameRect;
  ::MapRect(&windowRect, &fDisplayRect, &displayRect);

  if (fCompositionWorld == nullptr)
    qel::ThrowIfError(::MakeGWorld(&fDisplayRect, 16, nullptr, fUsesTempMem, &fCompositionWorld));
  PixMapHandle composition = ::GetGWorldPixMap(fCompositionWorld);
  if (!::LockPixels(composition)) return;

  GWorldPtr saved = nullptr;
  {
    StGWorldSetter inComposition(fCompositionWorld);
    // Plain black and white before any copy: a disposal to a background colour leaves the
    // fore colour changed, which would tint the area saved below.
    ::ForeColor(blackColor);
    ::BackColor(whiteColor);
    // Every pass starts from the composition's start, white, as the first did: frame 0 looks
    // the same each time, whatever the last frame left.
    if (&frame == FrameAt(0)) EraseToWhite(fCompositionWorld);
    const bool toPrevious = frame.fDisposalMethod == kDisposeToPrevious;
    Rect savedBounds = frameRect;
    ::OffsetRect(&savedBounds, static_cast<SInt16>(-frameRect.left), static_cast<SInt16>(-frameRect.top));
    if (toPrevious && ::MakeGWorld(&savedBounds, 0, nullptr, fUsesTempMem, &saved) == noErr) {
      PixMapHandle savedPixels = ::GetGWorldPixMap(saved);
      if (::LockPixels(savedPixels)) {
        ::CopyBits(Bits(composition), Bits(savedPixels), &frameRect, &savedBounds, ditherCopy, nullptr);
        ::UnlockPixels(savedPixels);
      }
    }
    CopyFrame(frame, composition, source, frameRect);
  }

  // Show the composition in the port.
  if (whole)
    CopyToPort(composition, port, fDisplayRect, displayRect);
  else
    CopyToPort(composition, port, frameRect, windowRect);

  {
    // Prepare the composition for the next frame.
    StGWorldSetter inComposition(fCompositionWorld);
    const TDisposalMethod method = frame.fDisposalMethod;
    if (method == kDisposeToBackground || method == -1) {
      const RGBColor white = {65535, 65535, 65535};
      const RGBColor color = fHasBackgroundColor ? fBackgroundColor : white;
      if (frame.fMaskGWorld != nullptr) {
        // The colourised mask: opaque parts of the frame take the colour, the rest white.
        PixMapHandle maskPixels = ::GetGWorldPixMap(frame.fMaskGWorld);
        StPixelsState maskLock(maskPixels);
        if (maskLock.Locked()) {
          ::RGBForeColor(&color);
          ::BackColor(whiteColor);
          ::CopyBits(Bits(maskPixels), Bits(composition), &source, &frameRect, ditherCopy, nullptr);
        }
      } else {
        ::RGBBackColor(&color);
        ::EraseRect(&frameRect);
      }
    } else if (method == kDisposeToPrevious && saved != nullptr) {
      PixMapHandle savedPixels = ::GetGWorldPixMap(saved);
      if (::LockPixels(savedPixels)) {
        Rect savedBounds = {0, 0, 0, 0};
        ::GetPortBounds(saved, &savedBounds);
        ::CopyBits(Bits(savedPixels), Bits(composition), &savedBounds, &frameRect, ditherCopy, nullptr);
        ::UnlockPixels(savedPixels);
      }
    }
  }
  if (saved != nullptr) ::DisposeGWorld(saved);
  ::UnlockPixels(composition);
}

void QelImagePlugin::ShowComposition(const TFrame& frame, const Rect& displayRect) {
  GrafPtr port = nullptr;
  ::GetPort(&port);
  PixMapHandle composition = ::GetGWorldPixMap(fCompositionWorld);
  StPixelsState lock(composition);
  if (!lock.Locked()) return;
  if (&frame == FrameAt(0)) EraseToWhite(fCompositionWorld);
  CopyToPort(composition, port, fDisplayRect, displayRect);
}

void QelImagePlugin::GetFrameBounds(SInt16 index, Rect& bounds) {
  TFrame* frame = FrameAt(index);
  if (frame == nullptr) {
    bounds = {0, 0, 0, 0};
    return;
  }
  frame->GetBounds(bounds);
}
