// Internal to the table writers: the AVX-512 kernels (PngTablePackingWide.cpp, the one file built
// for those instructions), handed out only when the processor has AVX-512 BW and VBMI. A kernel
// writes a row's leading pixels in whole blocks and answers how many it wrote; the plain loop
// writes the rest. It reads no byte past the row's last pixel and stores exactly what the plain
// loop stores.
#pragma once

#include "png/PngTablePacking.h"

namespace qel::png {

using TWideIndexKernel = SInt32 (*)(UInt8* image, const UInt8* indices, SInt32 count, const UInt16 palette[256]);
using TWideSampleKernel = SInt32 (*)(UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count,
                                     const TColourTables& tables);

using TWideByteKernel = SInt32 (*)(UInt8* pixels, SInt32 count, const UInt8 table[256]);

// The kernel for 8-bit palette indices, or null.
TWideIndexKernel WideIndexKernel();

// The kernel for RGB or RGBA samples (with or without the mask row), or null: for other
// layouts, or without the instructions.
TWideSampleKernel WideSampleKernel(TSampleKind kind, bool withMask);

// The kernel that puts the fourth byte of each 4-byte pixel through a 256-byte table in place
// (an RGBA row's alpha), or null without the instructions.
TWideByteKernel WideFourthByteKernel();

// The kernel that, sixteen 4-byte pixels a step, sets bit k & 7 of byte k >> 3 of `bits` for
// pixel k when the table's entry for its fourth byte is not 0 and clears it otherwise; or
// null without the instructions.
using TWideBitKernel = SInt32 (*)(const UInt8* pixels, SInt32 count, const UInt8 table[256], UInt8* bits);
TWideBitKernel WideFourthByteBitKernel();

}  // namespace qel::png
