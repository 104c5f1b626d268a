// The peers: other PNG decoders, each decoding a whole file from memory into 8-bit RGBA the
// way a program using that library would (its output allocated by every call). Each returns
// a small digest of the pixels (so the work cannot be optimised away), or 0 on failure.
#ifndef QELBENCH_PEERDECODERS_H
#define QELBENCH_PEERDECODERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelbench {

uint32_t DecodeLibpngSimplified(const uint8_t* data, size_t size);
uint32_t DecodeSpng(const uint8_t* data, size_t size);
uint32_t DecodeStb(const uint8_t* data, size_t size);
uint32_t DecodeLodepng(const uint8_t* data, size_t size);

// libpng's simplified API into a caller's RGBA buffer, for the re-encoding and the display
// comparisons; false on failure.
bool DecodeToRgba(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);

// The same picture with an alpha channel that uses every level: a diagonal ramp from opaque
// at the top left to transparent at the bottom right, encoded as RGBA in memory by libpng
// (fastest compression; it is only decoded). Empty on failure.
std::vector<uint8_t> ReencodeWithAlphaRamp(const uint8_t* data, size_t size);

}  // namespace qelbench

#endif
