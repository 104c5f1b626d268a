// A one-pass deflate decoder for a whole raw deflate stream held in memory, for the zlib
// interface's small streams (an icon's image data): ISA-L builds 4096-entry tables for every
// dynamic block, which costs more than decoding a stream of a few hundred bytes; this decoder
// builds 512-entry ones and decodes straight into the caller's buffer.
//
// Contract: InflateWhole succeeds only when `in` holds a complete, well-formed stream (every
// block up to the last one) whose output fits in `out`, whose Huffman codes are all complete,
// and whose every distance stays within the output so far and within `window`. Anything else
// (input or output running out, damaged or merely unusual data) fails without a reason: the
// caller then decodes the stream with its general inflater, which keeps every outcome on such
// data its own. On success `consumed` counts the input bytes up to the one holding the last
// block's last bit (what follows is the zlib trailer or the caller's), `produced` the output.
// The decoder keeps no state between calls and may be called from any thread.
#pragma once

#include <cstdint>

namespace qel::png {

struct TWholeInflate {
  uint32_t consumed = 0;
  uint32_t produced = 0;
};

bool InflateWhole(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t window,
                  TWholeInflate& result);

}  // namespace qel::png
