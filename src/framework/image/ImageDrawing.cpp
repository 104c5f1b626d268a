// Drawing: the current frame into the host's rectangle of the current port, straight for a
// still image, through the composition world for an animation; progressive drawing copies only
// the band of rows changed since the last draw. A still frame's band is drawn with the whole
// frame's scaling, limited to the window rows that sample the band's rows, so that the window
// after the last band is exactly what one whole draw shows.
#include "image/QelImagePlugin.h"
#include "image/StGWorldSetter.h"

namespace {

const BitMap* Bits(PixMapHandle pixMap) { return reinterpret_cast<const BitMap*>(*pixMap); }

// The rows [top, bottom) of a pixel map as a map of their own, at the same coordinates: a copy
// from it with the whole map's rectangles draws exactly the destination rows whose nearest
// sample is one of those rows (copies are clipped to their maps), as the whole copy draws them.
PixMap RowsOf(const PixMap& map, SInt16 top, SInt16 bottom) {
  PixMap rows = map;
  const SInt16 from = top > map.bounds.top ? top : map.bounds.top;
  const SInt16 to = bottom < map.bounds.bottom ? bottom : map.bounds.bottom;
  const size_t rowBytes = map.qelRowBytes != 0 ? map.qelRowBytes : (static_cast<UInt16>(map.rowBytes) & 0x3FFF);
  rows.bounds.top = from;
  rows.bounds.bottom = to > from ? to : from;  // an empty map draws nothing
  if (to > from) rows.baseAddr = map.baseAddr + static_cast<ptrdiff_t>(from - map.bounds.top) * static_cast<ptrdiff_t>(rowBytes);
  return rows;
}

// Copies the frame's pixels from source rectangle src onto dst of the current port's map
// `target`, through the frame's mask when it has one: a one-bit mask selects, a deeper one
// blends by its level. With `rows`, only the destination rows that sample the frame's rows
// rows->top to rows->bottom - 1 are drawn. A pixel map that cannot be locked skips the copy.
void CopyFrame(const QelImagePlugin::TFrame& frame, PixMapHandle target, const Rect& src, const Rect& dst,
               const Rect* rows = nullptr) {
  PixMapHandle framePixels = ::GetGWorldPixMap(frame.fGWorld);
  StPixelsState frameLock(framePixels);
  if (!frameLock.Locked()) return;
  const PixMap frameRows = rows != nullptr ? RowsOf(**framePixels, rows->top, rows->bottom) : **framePixels;
  const BitMap* source = reinterpret_cast<const BitMap*>(&frameRows);
  if (frame.fMaskGWorld != nullptr) {
    PixMapHandle maskPixels = ::GetGWorldPixMap(frame.fMaskGWorld);
    StPixelsState maskLock(maskPixels);
    if (!maskLock.Locked()) return;
    const PixMap maskRows = rows != nullptr ? RowsOf(**maskPixels, rows->top, rows->bottom) : **maskPixels;
    const BitMap* mask = reinterpret_cast<const BitMap*>(&maskRows);
    if (frame.fMaskDepth == 1)
      ::CopyMask(source, mask, Bits(target), &src, &src, &dst);
    else
      ::CopyDeepMask(source, mask, Bits(target), &src, &src, &dst, ditherCopy, nullptr);
  } else {
    ::CopyBits(source, Bits(target), &src, &dst, ditherCopy, nullptr);
  }
}

}  // namespace

void QelImagePlugin::Display(const Rect& hostRect, unsigned char /*option*/) {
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
  if (fLooping) DisplayAnimatedFrame(*frame, display, k == 0 ? 1 : whole);
  else DisplayStillFrame(*frame, display, whole);
  fInvalTop = -1;
  fInvalBottom = -1;
}

void QelImagePlugin::DisplayStillFrame(const TFrame& frame, const Rect& displayRect, unsigned char whole) {
  GrafPtr port = nullptr;
  ::GetPort(&port);
  if (frame.fGWorld == nullptr || port == nullptr) return;  // a frame without pixels draws nothing

  Rect bounds = {0, 0, 0, 0};
  frame.GetBounds(bounds);
  // The band of rows changed since the last draw; the copy keeps the whole frame's rectangles.
  Rect band = bounds;
  if (!whole) {
    if (fInvalTop != -1) band.top = fInvalTop;
    if (fInvalBottom != -1) band.bottom = fInvalBottom;
  }
  // The frame's position moves where it lands within the image; its pixels are still read
  // from its own world. The image's rectangle is what the display rectangle shows, so the
  // frame maps from there, scaled with the image (its own bounds stand in while the image has
  // no rectangle yet).
  Rect placed = bounds;
  ::OffsetRect(&placed, frame.fDisplayPos.h, frame.fDisplayPos.v);
  Rect target = placed;
  const bool imageHasRect = fDisplayRect.right > fDisplayRect.left && fDisplayRect.bottom > fDisplayRect.top;
  ::MapRect(&target, imageHasRect ? &fDisplayRect : &bounds, &displayRect);

  ::ForeColor(blackColor);
  ::BackColor(whiteColor);
  CopyFrame(frame, ::GetPortPixMap(port), bounds, target, whole ? nullptr : &band);
  ::SetPort(port);
}

void QelImagePlugin::DisplayAnimatedFrame(const TFrame& frame, const Rect& displayRect, unsigned char whole) {
  GrafPtr port = nullptr;
  ::GetPort(&port);
  if (frame.fGWorld == nullptr || port == nullptr) return;  // a frame without pixels draws nothing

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

  {
    // Show the composition in the port. The copy colourises, so it runs with black and white,
    // as every copy of pixels does; the port's own colours (a host's erase colour, say) are
    // put back afterwards, so the host finds them as it left them.
    RGBColor portFore;
    RGBColor portBack;
    ::GetForeColor(&portFore);
    ::GetBackColor(&portBack);
    ::ForeColor(blackColor);
    ::BackColor(whiteColor);
    PixMapHandle portPixels = ::GetPortPixMap(port);
    if (whole) ::CopyBits(Bits(composition), Bits(portPixels), &fDisplayRect, &displayRect, ditherCopy, nullptr);
    else ::CopyBits(Bits(composition), Bits(portPixels), &frameRect, &windowRect, ditherCopy, nullptr);
    ::RGBForeColor(&portFore);
    ::RGBBackColor(&portBack);
  }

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

void QelImagePlugin::GetFrameBounds(SInt16 index, Rect& bounds) {
  TFrame* frame = FrameAt(index);
  if (frame == nullptr) {
    bounds = {0, 0, 0, 0};
    return;
  }
  frame->GetBounds(bounds);
}
