// Internal to the platform: the byte encoding of PICT version 2 pictures, as a PICT file holds
// them after its 512-byte header. Everything is big-endian except the size word, which the
// recorder keeps in this machine's order (Picture.cpp). Every record has an even length, so
// opcodes stay word-aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <qelplatform/QuickDraw.h>

namespace qel::platform::pict {

// The opening of a picture: size word (left 0), frame, version opcodes, the extended version 2
// header at 72 dpi, a rectangular clip region of the frame, then OpEndPic.
void AppendEmptyPicture(std::vector<uint8_t>& out, const Rect& frame);
constexpr size_t kEmptyPictureSize = 54;

// Appends the records of one copy of srcRect of src (a BitMap or a PixMap) onto dstRect:
// DirectBitsRect for 16- and 32-bit sources, PackBitsRect with the colour table for indexed
// ones, split into strips of columns where a row would exceed the format's row length. Each
// strip is noted on the destination pixels the copy fills from it. False, with nothing
// appended, when the source cannot be encoded or nothing of srcRect inside it fills a pixel.
// May throw std::bad_alloc.
bool AppendCopyBits(std::vector<uint8_t>& out, const BitMap& src, const Rect& srcRect, const Rect& dstRect,
                    SInt16 mode);

// PackBits of `units` units of unitSize (1 or 2) bytes: a header byte n in 0..127 is followed
// by n + 1 literal units, one in -127..-1 by one unit repeated 1 - n times.
void PackBits(const uint8_t* data, size_t units, size_t unitSize, std::vector<uint8_t>& out);

}  // namespace qel::platform::pict
