// Reading the orientation tag out of an Exif block.
#include "jpeg/JpegExif.h"

#include <cstring>

namespace {

constexpr size_t kSignatureSize = 6;  // "Exif\0\0"
constexpr size_t kEntrySize = 12;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

// The TIFF block after the signature, read in its own byte order.
class TTiffBytes {
 public:
  TTiffBytes(const uint8_t* data, size_t length) : fData(data), fLength(length) {}

  // Subtracting from fLength, rather than adding offset and count, keeps a huge offset from the
  // file from wrapping past the check: with 20 bytes, 12 at offset 8 fit and 12 at offset 9 do
  // not.
  bool Has(size_t offset, size_t count) const { return offset <= fLength && count <= fLength - offset; }
  // U16 and U32 check no bounds; the caller asks Has() first.
  uint16_t U16(size_t offset) const {
    const uint8_t* p = fData + offset;
    return fBigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t offset) const {
    const uint8_t* p = fData + offset;
    return fBigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                      : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // Reads the byte-order mark and the magic number 42.
  bool ReadHeader() {
    // These 8 bytes also cover the directory offset that ExifOrientation reads at 4 without
    // another check.
    if (!Has(0, 8)) return false;
    if (std::memcmp(fData, "II", 2) == 0)
      fBigEndian = false;
    else if (std::memcmp(fData, "MM", 2) == 0)
      fBigEndian = true;
    else
      return false;
    return U16(2) == 42;
  }

 private:
  const uint8_t* fData;
  size_t fLength;
  bool fBigEndian = false;
};

}  // namespace

int ExifOrientation(const uint8_t* data, size_t length) {
  if (data == nullptr || length < kSignatureSize || std::memcmp(data, "Exif\0\0", kSignatureSize) != 0)
    return kExifOrientationStored;
  TTiffBytes tiff(data + kSignatureSize, length - kSignatureSize);
  if (!tiff.ReadHeader()) return kExifOrientationStored;
  // Counted from the byte-order mark, hence the view that starts past the signature.
  const size_t directory = tiff.U32(4);
  if (!tiff.Has(directory, 2)) return kExifOrientationStored;
  const size_t entries = tiff.U16(directory);
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + i * kEntrySize;
    // A directory cut short ends the search, whatever entry count it claims.
    if (!tiff.Has(entry, kEntrySize)) break;
    if (tiff.U16(entry) != kOrientationTag) continue;
    if (tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) < 1) return kExifOrientationStored;
    // A short sits in the first two bytes of the 4-byte value field in either byte order:
    // big-endian 00 06 00 00 gives 6, where U32 would give 0x00060000.
    const int value = tiff.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : kExifOrientationStored;
  }
  return kExifOrientationStored;
}
