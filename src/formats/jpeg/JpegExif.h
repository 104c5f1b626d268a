// The orientation an Exif block gives its image (the TIFF Orientation tag of the first image
// directory), as browsers read it to show the image upright.
//
// Contract of ExifOrientation: `data` are the bytes of an APP1 segment after its length
// ("Exif\0\0", then a TIFF header in either byte order). It answers the tag's value, 1 to 8,
// and 1 (as stored) for anything else: no Exif signature, a header, directory or entry that
// lies outside the bytes, no Orientation tag, a tag of another type or a value outside 1..8.
// It reads nothing outside data[0 .. length-1].
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kExifOrientationStored = 1;

int ExifOrientation(const uint8_t* data, size_t length);

// Whether an image of that orientation is shown with its rows and columns exchanged (5 to 8).
inline bool OrientationTransposes(int orientation) { return orientation >= 5 && orientation <= 8; }
