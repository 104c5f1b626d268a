// EXIF orientation for the WebP decoder: the tag read from an EXIF chunk's TIFF data, and the
// displayed rows of a stored image turned and mirrored as the tag says.
//
// Contract:
// - ExifOrientation answers the Orientation tag (0x0112) of the first image directory, 1..8;
//   1 (as stored) when the data are not TIFF ("II" or "MM", 42), the tag is missing, out of
//   range or lies outside the data. The data may start with "Exif\0\0", as some writers put
//   it. It reads nothing outside the `size` bytes.
// - Orientations 5 to 8 swap the sides: the displayed image is `height` wide.
// - OrientedRow writes displayed row `row` (DisplayedWidth pixels of 4 bytes) from the stored
//   image of width × height 4-byte pixels, `stride` bytes a row: 2 mirrors left to right, 3
//   turns by 180°, 4 mirrors top to bottom, 5 mirrors along the main diagonal, 6 turns 90°
//   clockwise, 7 mirrors along the other diagonal, 8 turns 90° anticlockwise.
#pragma once

#include <qelplatform/MacTypes.h>

SInt32 ExifOrientation(const UInt8* exif, SInt32 size);

inline bool OrientationSwapsSides(SInt32 orientation) { return orientation >= 5 && orientation <= 8; }

void OrientedRow(const UInt8* stored, SInt32 stride, SInt32 width, SInt32 height, SInt32 orientation, SInt32 row,
                 UInt8* displayed);
