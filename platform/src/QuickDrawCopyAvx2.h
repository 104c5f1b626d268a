// Internal to the platform: the AVX2 row kernels of the fast copy paths, for machines that have
// AVX2 (QuickDrawCopyAvx2.cpp is the one file built for it; nothing reaches it without the check).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::platform {

// Converts whole groups of pixels of one row; returns how many pixels it did.
using TVectorRow = std::size_t (*)(const uint8_t* src, const uint8_t* mask, uint8_t* dst, std::size_t count);

// The AVX2 kernel for a source and destination depth (16 or 32), with or without a 16-bit deep
// mask; null when this machine or build has none.
TVectorRow WideVectorRow(int srcDepth, int dstDepth, bool masked);

}  // namespace qel::platform
