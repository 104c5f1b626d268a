// What a host learns of an object's animation through the frame queries: whether it plays,
// its frames' rectangles, delays, disposals and masks.
#pragma once

#include "PluginLibrary.h"

// Whether the object plays its frames as an animation; frameCount and loopCount are set then.
bool IsAnimated(const TPluginApi& api, QelPluginRef object, SInt16& frameCount, SInt16& loopCount);
// The delay of frame k in ticks, or -1 when the object does not tell it.
SInt32 FrameDelayTicks(const TPluginApi& api, QelPluginRef object, SInt16 k);
// For an animated object, the line "animation: N frames, loop count L" and one line per frame
// "frame K: top T, left L, bottom B, right R; delay D ticks; dispose none|background|previous;
// mask yes|no"; nothing for a still image.
void PrintAnimation(const TPluginApi& api, QelPluginRef object);
