/*
 * Converts a pixel map of any supported depth into tightly packed RGB rows, top row first.
 * ReadPixMap rejects an unusable map before it allocates, then unpacks each pixel by depth, with
 * Expand5 for 16-bit channels and TableEntry for indexed ones. Failures throw, so no partly filled
 * image is returned.
 */
#include "PixMapImage.h"

#include <string>

#include "HostError.h"

namespace {

// Copying the top bits into the low ones keeps both ends of the range: 0 stays 0, 31 gives 248 | 7
// = 255, and 16 gives 132.
uint8_t Expand5(unsigned c) { return static_cast<uint8_t>(c << 3 | c >> 2); }

// The table entry of an index, or null when the table has none for it.
const ColorSpec* TableEntry(const ColorTable* table, unsigned index) {
  // ctSize is the last valid index, not a count. The negative test must come before the cast,
  // which would turn -1 into a huge limit.
  if (table == nullptr || table->ctSize < 0 || index > static_cast<unsigned>(table->ctSize)) return nullptr;
  return &table->ctTable[index];
}

}  // namespace

TFrameImage ReadPixMap(PixMapHandle pixMap) {
  if (pixMap == nullptr || *pixMap == nullptr || GetPixBaseAddr(pixMap) == nullptr)
    throw THostError(kExitDecodeFailed, "the pixel map has no pixels");
  const PixMap& map = **pixMap;
  const int depth = map.pixelSize;
  const bool indexed = depth == 1 || depth == 2 || depth == 4 || depth == 8;
  if (!indexed && depth != 16 && depth != 32)
    throw THostError(kExitDecodeFailed, "a pixel map of depth " + std::to_string(depth) + " cannot be read");
  const ColorTable* table = indexed && map.pmTable != nullptr ? *map.pmTable : nullptr;
  if (indexed && table == nullptr) throw THostError(kExitDecodeFailed, "an indexed pixel map has no colour table");

  TFrameImage image;
  image.width = map.bounds.right - map.bounds.left;
  image.height = map.bounds.bottom - map.bounds.top;
  if (image.width <= 0 || image.height <= 0) throw THostError(kExitDecodeFailed, "the pixel map is empty");
  // The cast makes the product size_t arithmetic, so a large map does not overflow int.
  image.samples.resize(static_cast<size_t>(image.width) * image.height * 3);

  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  const SInt32 rowBytes = GetPixRowBytes(pixMap);
  uint8_t* out = image.samples.data();
  for (int y = 0; y < image.height; ++y) {
    // Rows are stepped by rowBytes, which may exceed the bytes the pixels need.
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
    for (int x = 0; x < image.width; ++x, out += 3) {
      if (depth == 32) {
        out[0] = row[4 * x + 1];
        out[1] = row[4 * x + 2];
        out[2] = row[4 * x + 3];
      } else if (depth == 16) {
        // The pixel is big-endian with its top bit unused: 7C 00 gives red 31, green 0, blue 0.
        const unsigned p = static_cast<unsigned>(row[2 * x]) << 8 | row[2 * x + 1];
        out[0] = Expand5(p >> 10 & 31);
        out[1] = Expand5(p >> 5 & 31);
        out[2] = Expand5(p & 31);
      } else {
        // Leftmost pixel in the most significant bits of its byte.
        const int perByte = 8 / depth;
        const unsigned byte = row[x / perByte];
        // At depth 2, x = 5 falls in byte 1 as its second pixel: the shift is 8 - 2 * 2 = 4, which
        // selects bits 5 and 4.
        const unsigned shift = static_cast<unsigned>(8 - depth * (x % perByte + 1));
        const unsigned index = byte >> shift & ((1u << depth) - 1);
        const ColorSpec* entry = TableEntry(table, index);
        if (entry == nullptr)
          throw THostError(kExitDecodeFailed,
                           "pixel index " + std::to_string(index) + " lies outside the colour table");
        out[0] = static_cast<uint8_t>(entry->rgb.red >> 8);
        out[1] = static_cast<uint8_t>(entry->rgb.green >> 8);
        out[2] = static_cast<uint8_t>(entry->rgb.blue >> 8);
      }
    }
  }
  return image;
}
