// Alpha at the mask's 5 bits for animation frames: rounded to the nearest of the mask's 32
// levels, where a still image's mask cuts the transparency (255 - alpha) to its 5 high bits,
// so that the composition of partial alpha stays within one level of the browsers' 8-bit one.
//
// Contract:
// - RoundAlpha(decode, row, width): a row of an animation frame's own reader, in place before
//   it is written: each pixel's alpha becomes one whose cut level is its rounded level. Rows
//   without alpha are left as they are.
// - Frame 0 when it is the default image is decoded as the still image (cut), since the
//   animation may still fall back to it; beside it, NoteRoundedLevels records, for the columns
//   `columnBits` selects (bit c: columns congruent to c modulo 8), which pixels' rounded level
//   differs from their cut level (bit x & 7 of byte x >> 3 of `bits`, the row's bitmap, set for
//   those, cleared for the others). Rounding moves a level by one at most, up below level 16
//   and down from it.
// - MoveNotedLevels(mask, bits, bitsRowBytes, toRounded): every noted pixel of a 16-bit mask
//   (one grey level in each channel) goes to its rounded level, or back to its cut level.
#pragma once

#include <cstddef>

#include "png/PngDecoder.h"

void RoundAlpha(const TPngDecode& decode, UInt8* row, SInt32 width);
void NoteRoundedLevels(const TPngDecode& decode, const UInt8* row, SInt32 width, UInt8 columnBits, UInt8* bits);
void MoveNotedLevels(const SetPixelRec& mask, const UInt8* bits, size_t bitsRowBytes, bool toRounded);
