// The frame queries: how a host reads an image object's frames and timing without calling the
// decoder services, which throw. Each checks its arguments, answers -50 for a null object, a
// null output or a frame outside the list, and never lets an exception out. An object that is
// not an image plug-in has no frames and does not loop.
#include <qel/QelPluginHost.h>

#include "image/QelImagePlugin.h"

namespace {

// The frame a display draws now, the same choice DrawImage makes: none (-1) before the first
// frame, frame 0 until the decode has ended, none when the index is outside the list.
SInt16 ShownFrame(const QelImagePlugin& image) {
  SInt16 k = image.fCurFrame;
  if (k < 0) return -1;
  if (k > 0 && !image.fRenderingDone) k = 0;
  return k < image.fFrameCount && k < image.fFrames.Count() ? k : SInt16(-1);
}

}  // namespace

extern "C" {

QEL_EXPORT OSErr QelPluginCountObjectFrames(QelPluginRef object, SInt16* frameCount) {
  if (object == nullptr || frameCount == nullptr) return paramErr;
  const QelImagePlugin* image = AsImagePlugin(object);
  *frameCount = image != nullptr ? image->fFrameCount : SInt16(0);
  return noErr;
}

QEL_EXPORT OSErr QelPluginGetObjectLooping(QelPluginRef object, Boolean* looping, SInt16* loopCount) {
  if (object == nullptr || looping == nullptr || loopCount == nullptr) return paramErr;
  const QelImagePlugin* image = AsImagePlugin(object);
  *looping = image != nullptr && image->fLooping ? 1 : 0;
  *loopCount = image != nullptr ? image->fLoopCount : SInt16(0);
  return noErr;
}

QEL_EXPORT OSErr QelPluginGetObjectAnimationEnded(QelPluginRef object, Boolean* ended) {
  if (object == nullptr || ended == nullptr) return paramErr;
  const QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr) {
    *ended = object->fRenderingDone ? 1 : 0;
  } else {
    *ended = image->fRenderingDone && (!image->fLooping || image->fAnimationDone) ? 1 : 0;
  }
  return noErr;
}

QEL_EXPORT OSErr QelPluginGetObjectCurrentFrame(QelPluginRef object, SInt16* frameIndex) {
  if (object == nullptr || frameIndex == nullptr) return paramErr;
  const QelImagePlugin* image = AsImagePlugin(object);
  *frameIndex = image != nullptr ? ShownFrame(*image) : SInt16(-1);
  return noErr;
}

QEL_EXPORT OSErr QelPluginGetObjectFrameInfo(QelPluginRef object, SInt16 frameIndex, QelPluginFrameInfo* info) {
  if (object == nullptr || info == nullptr) return paramErr;
  const QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr || frameIndex < 0 || frameIndex >= image->fFrameCount || frameIndex >= image->fFrames.Count())
    return paramErr;
  const QelImagePlugin::TFrame* frame = image->fFrames.ItemAt(frameIndex);
  QelPluginFrameInfo answer = {};
  if (frame == nullptr) {  // an empty slot: nothing to tell
    *info = answer;
    return noErr;
  }
  Rect bounds = {0, 0, 0, 0};
  frame->GetBounds(bounds);
  // Moved as the drawing moves it: the world's own bounds offset by the display position.
  answer.bounds.top = static_cast<SInt16>(bounds.top + frame->fDisplayPos.v);
  answer.bounds.left = static_cast<SInt16>(bounds.left + frame->fDisplayPos.h);
  answer.bounds.bottom = static_cast<SInt16>(bounds.bottom + frame->fDisplayPos.v);
  answer.bounds.right = static_cast<SInt16>(bounds.right + frame->fDisplayPos.h);
  answer.delayTicks = frame->fDelay > 0 ? static_cast<UInt32>(frame->fDelay) : 0;
  answer.disposal = frame->fDisposalMethod;
  answer.depth = static_cast<SInt16>(frame->fDepth);
  answer.hasMask = frame->fMaskGWorld != nullptr ? 1 : 0;
  answer.userInput = frame->fUserInput ? 1 : 0;
  *info = answer;
  return noErr;
}

}  // extern "C"
