// zlib's deflate of a byte block, for the inflater tests: a zlib stream (window bits 8 to 15)
// or, with negative window bits, a raw deflate stream.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& data, int level, int windowBits = 15,
                                        int strategy = Z_DEFAULT_STRATEGY) {
  z_stream s = {};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, 9, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&s, uLong(data.size())) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = uInt(data.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}
