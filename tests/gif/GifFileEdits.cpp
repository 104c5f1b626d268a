/*
 * Walks a GIF record by record, using the lengths stored in it, so that its bytes can be patched
 * in place. ImageDescriptorOffsets yields the offsets that ImageDataOffset and ReplaceImageData
 * take. Replacing data with blocks of another length shifts everything behind it, so later offsets
 * must then be found again.
 */
#include "GifFileEdits.h"

#include <stdexcept>

namespace {

// The low three bits n stand for 2^(n+1) entries of three bytes: 0x81 gives 3 << 2 = 12.
size_t TableBytes(uint8_t packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0; }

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
      at = SkipSubBlocks(gif, at + 2);
    } else if (record == 0x2C) {
      offsets.push_back(at);
      // The + 1 steps over the code size byte that stands before the sub-blocks.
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

// The old zero terminator is erased too, so blocks must end with its own.
void ReplaceImageData(std::vector<uint8_t>& gif, size_t descriptor, const std::vector<uint8_t>& blocks) {
  const size_t first = ImageDataOffset(gif, descriptor) + 1;
  const size_t end = SkipSubBlocks(gif, first);
  gif.erase(gif.begin() + static_cast<ptrdiff_t>(first), gif.begin() + static_cast<ptrdiff_t>(end));
  gif.insert(gif.begin() + static_cast<ptrdiff_t>(first), blocks.begin(), blocks.end());
}
