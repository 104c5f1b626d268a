// The EXIF Orientation tag and the turned rows it asks for.
#include "webp/WebPOrientation.h"

#include <cstring>

namespace {

constexpr UInt16 kOrientationTag = 0x0112;
constexpr UInt16 kShortType = 3;

// U16 and U32 check no bounds themselves: a caller first proves the range with Has, or, for the
// 8-byte header, with the size test.
struct TTiffReader {
  const UInt8* data;
  SInt64 size;
  bool little;

  // The sum is taken in 64 bits, so a directory offset near 4294967295 fails the test instead of
  // wrapping round to a small one.
  bool Has(SInt64 offset, SInt64 count) const { return offset >= 0 && count >= 0 && offset + count <= size; }
  UInt16 U16(SInt64 at) const {
    return little ? static_cast<UInt16>(data[at] | data[at + 1] << 8)
                  : static_cast<UInt16>(data[at] << 8 | data[at + 1]);
  }
  UInt32 U32(SInt64 at) const {
    return little ? static_cast<UInt32>(U16(at)) | static_cast<UInt32>(U16(at + 2)) << 16
                  : static_cast<UInt32>(U16(at)) << 16 | static_cast<UInt32>(U16(at + 2));
  }
};

}  // namespace

SInt32 ExifOrientation(const UInt8* exif, SInt32 size) {
  if (exif == nullptr || size < 8) return 1;
  // TIFF offsets count from the byte-order mark, so the prefix has to go before any is used; what
  // remains may be under 8 bytes, hence the second size test.
  if (size >= 6 && std::memcmp(exif, "Exif\0\0", 6) == 0) {
    exif += 6;
    size -= 6;
  }
  if (size < 8) return 1;
  TTiffReader tiff{exif, size, exif[0] == 'I'};
  if (!((exif[0] == 'I' && exif[1] == 'I') || (exif[0] == 'M' && exif[1] == 'M')) || tiff.U16(2) != 42) return 1;
  const SInt64 directory = tiff.U32(4);
  if (!tiff.Has(directory, 2)) return 1;
  const SInt64 entries = tiff.U16(directory);
  for (SInt64 i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 2 starts at 8 +
    // 2 + 24 = 34.
    const SInt64 entry = directory + 2 + 12 * i;
    if (!tiff.Has(entry, 12)) return 1;
    if (tiff.U16(entry) != kOrientationTag) continue;
    // The first entry with the tag decides. A short sits in the first two bytes of the value field
    // in either byte order, so U16 at entry + 8 reads it.
    if (tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) < 1) return 1;
    const SInt32 value = tiff.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

void OrientedRow(const UInt8* stored, SInt32 stride, SInt32 width, SInt32 height, SInt32 orientation, SInt32 row,
                 UInt8* displayed) {
  const SInt32 count = OrientationSwapsSides(orientation) ? height : width;
  // Where the displayed row's first pixel lies in the stored image, and how far apart its
  // pixels are there.
  SInt64 x0 = 0, y0 = 0, dx = 1, dy = 0;
  // For orientation 6 of a 4 × 3 image, row 0 starts at (0, 2) and climbs the left column: (0, 2),
  // (0, 1), (0, 0).
  switch (orientation) {
    case 2: x0 = width - 1, y0 = row, dx = -1; break;
    case 3: x0 = width - 1, y0 = height - 1 - row, dx = -1; break;
    case 4: x0 = 0, y0 = height - 1 - row; break;
    case 5: x0 = row, y0 = 0, dx = 0, dy = 1; break;
    case 6: x0 = row, y0 = height - 1, dx = 0, dy = -1; break;
    case 7: x0 = width - 1 - row, y0 = height - 1, dx = 0, dy = -1; break;
    case 8: x0 = width - 1 - row, y0 = 0, dx = 0, dy = 1; break;
    default: x0 = 0, y0 = row; break;
  }
  // Negative when walking left or up; with a stride of 16, that example reads at byte offsets 32,
  // 16 and 0.
  const SInt64 step = dy * stride + dx * 4;
  const UInt8* source = stored + y0 * stride + x0 * 4;
  for (SInt32 i = 0; i < count; ++i, source += step, displayed += 4) std::memcpy(displayed, source, 4);
}
