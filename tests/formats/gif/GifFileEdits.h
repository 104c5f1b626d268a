// Byte-level edits of GIF files made by the tests, for the damaged and hostile cases: where
// each image descriptor lies, and the little-endian fields to overwrite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Offsets of the image descriptors (their 0x2C byte), in file order. Throws
// std::runtime_error when the file's block structure cannot be walked.
std::vector<size_t> ImageDescriptorOffsets(const std::vector<uint8_t>& gif);
// Offset of the first byte of an image's LZW data (its minimum code size) from its descriptor.
size_t ImageDataOffset(const std::vector<uint8_t>& gif, size_t descriptor);
void PutWord(std::vector<uint8_t>& gif, size_t at, uint16_t value);
// Replaces an image's LZW sub-blocks (everything after its minimum code size, terminator
// included) with `blocks`.
void ReplaceImageData(std::vector<uint8_t>& gif, size_t descriptor, const std::vector<uint8_t>& blocks);

// LZW codes packed as a decoder reads them for this minimum code size (each code as wide as
// the table then needs, the width starting over after each clear code and growing to at most
// 12 bits), cut into sub-blocks of at most 255 bytes with the terminator after them: image
// data of any content, invalid codes included, for ReplaceImageData.
std::vector<uint8_t> LzwSubBlocks(const std::vector<int>& codes, int minimumCodeSize);

// Field offsets: the logical screen's width and height; an image descriptor's left, top,
// width and height from its 0x2C byte.
constexpr size_t kScreenWidth = 6, kScreenHeight = 8;
constexpr size_t kImageLeft = 1, kImageTop = 3, kImageWidth = 5, kImageHeight = 7;
