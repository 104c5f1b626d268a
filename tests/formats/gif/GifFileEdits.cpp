/*
 * Walks the blocks of a GIF held in memory to locate or replace image data, and packs LZW codes
 * into new data. Walking rests on two steps, sizing a colour table from its packed byte and
 * hopping along a sub-block chain. Offsets are plain positions, so a replacement of another length
 * makes those found earlier for later images stale.
 */
#include "GifFileEdits.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Bit 7 says a table is present and the low three bits give its size: 0x87 gives 3 << 8 = 768
// bytes, 256 colours.
size_t TableBytes(uint8_t packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0; }

// `at` must be on a length byte; the result is just past the zero terminator.
size_t SkipSubBlocks(const std::vector<uint8_t>& gif, size_t at) {
  while (at < gif.size() && gif[at] != 0) at += gif[at] + 1u;
  if (at >= gif.size()) throw std::runtime_error("sub-blocks run past the end");
  return at + 1;
}

}  // namespace

size_t ImageDataOffset(const std::vector<uint8_t>& gif, size_t descriptor) {
  if (descriptor + 10 > gif.size()) throw std::runtime_error("descriptor past the end");
  return descriptor + 10 + TableBytes(gif[descriptor + 9]);
}

std::vector<size_t> ImageDescriptorOffsets(const std::vector<uint8_t>& gif) {
  if (gif.size() < 13) throw std::runtime_error("no screen descriptor");
  std::vector<size_t> offsets;
  size_t at = 13 + TableBytes(gif[10]);
  while (at < gif.size()) {
    const uint8_t record = gif[at];
    if (record == 0x3B) return offsets;
    if (record == 0x21) {
      // Steps over 0x21 and the label, to the first length byte.
      at = SkipSubBlocks(gif, at + 2);
    } else if (record == 0x2C) {
      offsets.push_back(at);
      at = SkipSubBlocks(gif, ImageDataOffset(gif, at) + 1);
    } else {
      throw std::runtime_error("unknown record");
    }
  }
  throw std::runtime_error("no trailer");
}

void PutWord(std::vector<uint8_t>& gif, size_t at, uint16_t value) {
  gif.at(at) = static_cast<uint8_t>(value & 0xFF);
  gif.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void ReplaceImageData(std::vector<uint8_t>& gif, size_t descriptor, const std::vector<uint8_t>& blocks) {
  const size_t first = ImageDataOffset(gif, descriptor) + 1;
  const size_t end = SkipSubBlocks(gif, first);
  gif.erase(gif.begin() + static_cast<ptrdiff_t>(first), gif.begin() + static_cast<ptrdiff_t>(end));
  gif.insert(gif.begin() + static_cast<ptrdiff_t>(first), blocks.begin(), blocks.end());
}

std::vector<uint8_t> LzwSubBlocks(const std::vector<int>& codes, int minimumCodeSize) {
  const int clear = 1 << minimumCodeSize;
  const int first = clear + 2;
  std::vector<uint8_t> packed;
  uint32_t bits = 0;
  int held = 0;
  int width = minimumCodeSize + 1;
  int running = first;  // the table's next entry plus one, as the reader counts it
  for (int code : codes) {
    bits |= static_cast<uint32_t>(code) << held;
    held += width;
    // At most 7 bits stay held, so a 12-bit code always fits in `bits`.
    for (; held >= 8; held -= 8, bits >>= 8) packed.push_back(static_cast<uint8_t>(bits & 0xFF));
    if (code == clear) {
      width = minimumCodeSize + 1;
      running = first;
    } else if (running < 4097 && ++running > (1 << width) && width < 12) {
      ++width;
    }
  }
  if (held > 0) packed.push_back(static_cast<uint8_t>(bits & 0xFF));
  std::vector<uint8_t> blocks;
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t length = std::min<size_t>(255, packed.size() - at);
    blocks.push_back(static_cast<uint8_t>(length));
    blocks.insert(blocks.end(), packed.begin() + static_cast<ptrdiff_t>(at),
                  packed.begin() + static_cast<ptrdiff_t>(at + length));
  }
  blocks.push_back(0);
  return blocks;
}
