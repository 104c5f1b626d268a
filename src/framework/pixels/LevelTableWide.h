// Bytes through a 256-entry level table (the display correction of 8-bit samples), 64 bytes a
// step with AVX-512 (VBMI's two-register byte lookups), handed out only when the processor has
// AVX-512 BW and VBMI (LevelTableWide.cpp, the one file of the framework built for them).
//
// Contract: the kernel copies the leading whole 64-byte blocks of `bytes` bytes from `in` to
// `out`, each byte through `table` unless its bit (byte i of a block: bit i) is set in `keep`,
// in which case it is copied as it is; it answers how many bytes it wrote (a multiple of 64),
// reads and writes nothing past them, and stores exactly what a plain loop stores. The caller
// does the rest. `in` and `out` may be the same block, not otherwise overlap.
#pragma once

#include <cstdint>

#include <qelplatform/MacTypes.h>

namespace qel::pixels {

using TLevelKernel = SInt32 (*)(UInt8* out, const UInt8* in, SInt32 bytes, const UInt8 table[256], UInt64 keep);

// The kernel, or null without the instructions.
TLevelKernel WideLevelKernel();

}  // namespace qel::pixels
