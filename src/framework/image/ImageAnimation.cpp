// Animation: Idle shows the next frame once the current one's delay has passed and stops after
// the loop count; a click advances a frame that waits for user input. Tick values wrap at 32
// bits, so they are compared by their difference, never by value.
#include <qelplatform/Threads.h>

#include "image/QelImagePlugin.h"

namespace {

// The delay of frame k in ticks, 0 for an index outside the list or an empty slot.
SInt32 DelayOf(const QelImagePlugin& image, SInt16 k) {
  if (k < 0 || k >= image.fFrameCount) return 0;
  const QelImagePlugin::TFrame* frame = image.fFrames.ItemAt(k);
  return frame != nullptr ? frame->fDelay : 0;
}

}  // namespace

bool TickReached(UInt32 now, UInt32 due) { return static_cast<SInt32>(now - due) >= 0; }

void QelImagePlugin::Idle(const Rect& hostRect, unsigned char /*option*/) {
  const UInt32 now = ::TickCount();
  if (!fDisplayed || !fRenderingDone || !fLooping || fAnimationDone || !TickReached(now, fNextFrameTime)) return;
  DrawImage(hostRect, 1);

  const UInt32 drawnAt = ::TickCount();
  const SInt16 k = fCurFrame;
  fNextFrameTime = drawnAt + static_cast<UInt32>(DelayOf(*this, k));
  fCurFrame = static_cast<SInt16>(k + 1);
  if (fCurFrame == fFrameCount) {
    fCurFrame = 0;
    fLoopsDone = static_cast<SInt16>(fLoopsDone + 1);
    if (fLoopsDone == fLoopCount) fAnimationDone = 1;
  }
}

Boolean QelImagePlugin::HandleClick(const Rect& hostRect, const EventRecord& /*event*/) {
  const SInt16 k = fCurFrame;
  if (k < 0 || k >= fFrameCount) return 0;
  const TFrame* frame = FrameAt(k);
  if (frame == nullptr || !frame->fUserInput) return 0;
  fCurFrame = static_cast<SInt16>(k + 1 == fFrameCount ? 0 : k + 1);
  DrawImage(hostRect, 1);
  fNextFrameTime = ::TickCount() + static_cast<UInt32>(DelayOf(*this, fCurFrame));
  return 1;
}
