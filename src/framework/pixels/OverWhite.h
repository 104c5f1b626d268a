// Composing 16-bit pixels over white through a 16-bit mask, in place.
//
// Contract:
// - FlattenOverWhite16(pixels, mask, width, height) rewrites columns 0..width-1 of rows
//   0..height-1 of `pixels` (a 16-bit record) as drawing them through `mask` (a 16-bit record
//   of at least that size) over a white world shows them: each channel c of a pixel becomes
//   (c * (31 - m) + 31 * m + 15) / 31 for the mask's level m of the same channel (0 opaque,
//   31 transparent), bit 15 clear. A mask pixel white in every channel gives white (0x7FFF),
//   and a black one the pixel itself with bit 15 cleared.
// - RowOverWhite16(pixels, mask, width) does the same to one row: `width` pixels from
//   `pixels`, through the `width` mask pixels from `mask` (both stored high byte first).
// - That is exactly what a masked copy of the pixels onto a white world of the same size
//   gives, without making that world: nothing is allocated, no platform call is made, and
//   nothing outside those columns and rows is touched (row padding neither).
#pragma once

#include <qel/QelDecoderServices.h>

namespace qel::pixels {

void RowOverWhite16(UInt8* pixels, const UInt8* mask, SInt32 width);
void FlattenOverWhite16(const SetPixelRec& pixels, const SetPixelRec& mask, SInt32 width, SInt32 height);

}  // namespace qel::pixels
