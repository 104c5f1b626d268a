// Offset arithmetic for the data sources: offsets are signed 32-bit and are never validated
// when they are set, so sums wrap around instead of overflowing.
#pragma once

#include <cstdint>

#include <qelplatform/MacTypes.h>

namespace qel {

inline SInt32 WrapAdd(SInt32 a, SInt32 b) {
  return static_cast<SInt32>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline SInt32 WrapSub(SInt32 a, SInt32 b) {
  return static_cast<SInt32>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Whether [offset, offset + length) lies within [0, available), in exact arithmetic.
inline bool RangeWithin(SInt32 offset, SInt32 length, SInt32 available) {
  return offset >= 0 && length >= 0 && static_cast<int64_t>(offset) + length <= available;
}

}  // namespace qel
