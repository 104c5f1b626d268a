/*
 * Asks a plug-in object about its animation through the TPluginApi entry points. One test decides
 * whether the object loops, and the printer runs it first, so a still image prints nothing. The
 * delay of a single frame is read separately, for a caller that moves a clock.
 */
#include "AnimationInfo.h"

#include <cstdio>

namespace {

const char* DisposalName(SInt16 disposal) {
  switch (disposal) {
    case kDisposeToBackground: return "background";
    case kDisposeToPrevious: return "previous";
    default: return "none";
  }
}

}  // namespace

// The caller's counts are written only after both queries have succeeded, so on false they keep
// the values they came with.
bool IsAnimated(const TPluginApi& api, QelPluginRef object, SInt16& frameCount, SInt16& loopCount) {
  if (object == nullptr || api.GetObjectLooping == nullptr || api.CountObjectFrames == nullptr) return false;
  Boolean looping = 0;
  SInt16 loops = 0, count = 0;
  if (api.GetObjectLooping(object, &looping, &loops) != noErr || !looping) return false;
  if (api.CountObjectFrames(object, &count) != noErr) return false;
  frameCount = count;
  loopCount = loops;
  return true;
}

// 0 is a delay the object told, -1 means none was told; RunAnimateCommand leaves its clock where
// it is for both.
SInt32 FrameDelayTicks(const TPluginApi& api, QelPluginRef object, SInt16 k) {
  if (api.GetObjectFrameInfo == nullptr) return -1;
  QelPluginFrameInfo info = {};
  if (api.GetObjectFrameInfo(object, k, &info) != noErr) return -1;
  return static_cast<SInt32>(info.delayTicks);
}

void PrintAnimation(const TPluginApi& api, QelPluginRef object) {
  SInt16 frames = 0, loops = 0;
  if (!IsAnimated(api, object, frames, loops)) return;
  std::printf("animation: %d frames, loop count %d\n", frames, loops);
  for (SInt16 k = 0; k < frames; ++k) {
    QelPluginFrameInfo info = {};
    // A frame whose query fails gets no line, and the others keep their own numbers.
    if (api.GetObjectFrameInfo(object, k, &info) != noErr) continue;
    const Rect& r = info.bounds;
    std::printf("frame %d: top %d, left %d, bottom %d, right %d; delay %u ticks; dispose %s; mask %s\n", k, r.top,
                r.left, r.bottom, r.right, static_cast<unsigned>(info.delayTicks), DisposalName(info.disposal),
                info.hasMask ? "yes" : "no");
  }
}
