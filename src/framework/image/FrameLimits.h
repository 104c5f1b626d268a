// Limits that every multi-frame decoder holds its frames to: frame indices are 16-bit, and the
// frames' buffers together stay within one budget, so a hostile file cannot exhaust memory.
// A decoder sums FrameBufferBytes over the frames it adds and stops with a clear code before
// the sum passes kMaxFrameBufferBytes or the count passes kMaxFrameCount.
#pragma once

#include <qelplatform/MacTypes.h>

constexpr SInt32 kMaxFrameCount = 32767;
constexpr UInt64 kMaxFrameBufferBytes = UInt64(512) << 20;  // 512 MiB
// The bytes the buffers of a frame of this size need (image world at depth, plus a mask world
// at maskDepth when not 0), computed with overflow-safe 64-bit arithmetic the way the platform
// sizes its worlds (row bytes padded as the platform pads them). A width or height below 1
// needs nothing (no world of that size can be made); depth 0, the screen's depth, counts as
// 32 bits, the deepest it can be. Never throws; a size too large for 64 bits gives UINT64_MAX.
UInt64 FrameBufferBytes(SInt32 width, SInt32 height, UInt16 depth, UInt16 maskDepth);
