// Limits that every multi-frame decoder holds its frames to: frame indices are 16-bit, and the
// frames' buffers together stay within one budget, so a hostile file cannot exhaust memory.
// A decoder sums FrameBufferBytes over the frames it adds and stops with a clear code before
// the sum passes FrameBufferBudget() or the count passes kMaxFrameCount; once an image has
// more than one frame, the sum holds its composition world too (CompositionBytes).
#pragma once

#include <qelplatform/MacTypes.h>

constexpr SInt32 kMaxFrameCount = 32767;
// The largest width or height of an image or frame: what a 16-bit rectangle can hold.
constexpr SInt32 kMaxImageSide = 32767;
// The budget's default figure; a host may lower it (QelSetFrameBufferBudget).
constexpr UInt64 kMaxFrameBufferBytes = UInt64(512) << 20;  // 512 MiB
// The budget in force: the host's figure (qelplatform/QelPlatformHost.h), 0 for one below 0.
UInt64 FrameBufferBudget();
// What an animation of an image of this size allocates besides its frames: its composition
// world (16 bits a pixel, the image's size). 0 for an empty size.
UInt64 CompositionBytes(SInt32 width, SInt32 height);
// The bytes the buffers of a frame of this size need (image world at depth, plus a mask world
// at maskDepth when not 0), computed with overflow-safe 64-bit arithmetic the way the platform
// sizes its worlds (row bytes padded as the platform pads them). A width or height below 1
// needs nothing (no world of that size can be made); depth 0, the screen's depth, counts as
// 32 bits, the deepest it can be. Never throws; a size too large for 64 bits gives UINT64_MAX.
UInt64 FrameBufferBytes(SInt32 width, SInt32 height, UInt16 depth, UInt16 maskDepth);
