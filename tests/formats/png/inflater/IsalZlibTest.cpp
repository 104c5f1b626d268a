// The zlib interface over ISA-L (built with zlib.h's Z_PREFIX names, z_inflate ...) held to the
// system's zlib in the same program: the same output, codes, messages and accounting for the
// same calls, in the patterns libpng uses (input in pieces, output one row at a time).
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ZlibDeflate.h"

extern "C" {
int z_inflateInit2_(z_streamp, int, const char*, int);
int z_inflate(z_streamp, int);
int z_inflateReset(z_streamp);
int z_inflateReset2(z_streamp, int);
int z_inflateValidate(z_streamp, int);
int z_inflateEnd(z_streamp);
uLong z_crc32(uLong, const Bytef*, uInt);
uLong z_adler32(uLong, const Bytef*, uInt);
int z_deflateInit2_(z_streamp, int, int, int, int, int, const char*, int);
int z_deflate(z_streamp, int);
}

namespace {

using TBytes = std::vector<uint8_t>;

// One implementation's entry points, so that a test runs the same calls through both.
struct TInflater {
  const char* name;
  int (*init2)(z_streamp, int, const char*, int);
  int (*inflate)(z_streamp, int);
  int (*reset)(z_streamp);
  int (*reset2)(z_streamp, int);
  int (*validate)(z_streamp, int);
  int (*end)(z_streamp);
};
const TInflater kZlib = {"zlib", inflateInit2_, inflate, inflateReset, inflateReset2, inflateValidate, inflateEnd};
const TInflater kIsal = {"isal",          z_inflateInit2_,   z_inflate,   z_inflateReset,
                         z_inflateReset2, z_inflateValidate, z_inflateEnd};

TBytes Pattern(size_t size, int kind) {
  std::mt19937 random(uint32_t(size) * 31 + uint32_t(kind));
  TBytes data(size);
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0: data[i] = uint8_t(random()); break;                        // incompressible
      case 1: data[i] = uint8_t((i * 7) ^ (i >> 5)); break;              // runs and matches
      default: data[i] = uint8_t(i % 3 == 0 ? random() % 4 : 0); break;  // image-like
    }
  }
  return data;
}

// What a run of calls came to.
struct TRun {
  int last = Z_OK;  // the code that ended the run
  std::string msg;
  TBytes out;
  uLong totalIn = 0;
  uLong totalOut = 0;
  uInt leftIn = 0;  // input handed back after the end
  int calls = 0;
  bool operator==(const TRun&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRun& run) {
  return out << "last " << run.last << " msg '" << run.msg << "' out " << run.out.size() << " in " << run.totalIn << "/"
             << run.totalOut << " left " << run.leftIn;
}

// libpng's progressive pattern: input in pieces, inflate while input is left, a fresh row of
// output whenever the last one is full; ends at Z_STREAM_END, an error, or when the input is
// gone. With `validate` false the Adler-32 check is off, as the decoder sets it.
TRun RunCalls(const TInflater& z, const TBytes& stream, size_t piece, size_t row, bool validate, int windowBits = 0) {
  z_stream s = {};
  TRun run;
  run.last = z.init2(&s, windowBits, ZLIB_VERSION, int(sizeof(z_stream)));
  if (run.last != Z_OK) return run;
  if (!validate) z.validate(&s, 0);
  TBytes rowBuffer(row);
  size_t at = 0;
  bool ended = false;
  while (at < stream.size() && !ended) {
    const size_t n = std::min(piece, stream.size() - at);
    s.next_in = const_cast<Bytef*>(stream.data() + at);
    s.avail_in = uInt(n);
    at += n;
    while (s.avail_in > 0 && !ended) {
      if (s.avail_out == 0) {
        s.next_out = rowBuffer.data();
        s.avail_out = uInt(row);
      }
      Bytef* before = s.next_out;
      run.last = z.inflate(&s, Z_SYNC_FLUSH);
      ++run.calls;
      run.out.insert(run.out.end(), before, s.next_out);
      if (run.last != Z_OK && run.last != Z_BUF_ERROR) ended = true;
    }
  }
  run.msg = s.msg ? s.msg : "";
  run.totalIn = s.total_in;
  run.totalOut = s.total_out;
  run.leftIn = s.avail_in + uInt(stream.size() - at);
  z.end(&s);
  run.calls = 0;  // the number of calls may differ: ISA-L returns in other places
  return run;
}

// A stream whose header asks for a small window (10 bits) is first tried whole by another
// decoder: the same calls hold it to zlib too, whole or left to ISA-L.
TEST(IsalZlib, InflatesAsZlibInEveryPieceAndRowSize) {
  for (int kind : {0, 1, 2})
    for (size_t size : {size_t(0), size_t(1), size_t(300), size_t(70000)})
      for (int level : {0, 1, 9})
        for (int windowBits : {15, 10}) {
          const TBytes data = Pattern(size, kind);
          TBytes stream = ZlibDeflate(data, level, windowBits);
          const TBytes tail = {'e', 'x', 't', 'r', 'a', '!', '!', '!', '!', '!'};
          for (bool extra : {false, true}) {
            if (extra) stream.insert(stream.end(), tail.begin(), tail.end());
            for (size_t piece : {size_t(1), size_t(3), size_t(4096), size_t(1) << 30})
              for (size_t row : {size_t(1), size_t(7), size_t(1001), size_t(1) << 20}) {
                SCOPED_TRACE("kind " + std::to_string(kind) + " size " + std::to_string(size) + " level " +
                             std::to_string(level) + " window " + std::to_string(windowBits) + " extra " +
                             std::to_string(extra) + " piece " + std::to_string(piece) + " row " + std::to_string(row));
                const TRun zlib = RunCalls(kZlib, stream, piece, row, false);
                const TRun isal = RunCalls(kIsal, stream, piece, row, false);
                ASSERT_EQ(zlib.last, Z_STREAM_END);
                ASSERT_EQ(isal.out, data);
                if (!extra) {
                  ASSERT_EQ(isal, zlib);
                  continue;
                }
                // Bytes after the stream are handed back, but those ISA-L read ahead in an
                // earlier call (at most 4, past the trailer) stay counted as read.
                ASSERT_EQ(isal.last, zlib.last);
                ASSERT_EQ(isal.totalOut, zlib.totalOut);
                ASSERT_EQ(isal.totalIn + isal.leftIn, zlib.totalIn + zlib.leftIn);
                ASSERT_LE(isal.totalIn - zlib.totalIn, 4u);
              }
          }
        }
}

// A stream with `change` applied, run through both with the check on.
void ExpectSameFailure(const std::string& what, const TBytes& stream, int windowBits = 0, bool validate = true) {
  SCOPED_TRACE(what);
  for (size_t piece : {size_t(1), size_t(4096)}) {
    const TRun zlib = RunCalls(kZlib, stream, piece, 100, validate, windowBits);
    const TRun isal = RunCalls(kIsal, stream, piece, 100, validate, windowBits);
    EXPECT_EQ(isal.last, zlib.last);
    EXPECT_EQ(isal.msg, zlib.msg);
    EXPECT_EQ(isal.totalIn, zlib.totalIn);
    EXPECT_EQ(isal.out, zlib.out);
  }
}

TEST(IsalZlib, RefusesHeadersAndTrailersAsZlib) {
  const TBytes data = Pattern(5000, 1);
  const TBytes good = ZlibDeflate(data, 6);
  TBytes check = good;
  check[1] ^= 1;
  ExpectSameFailure("header check", check);
  TBytes method = good;
  method[0] = 0x79;  // method 9
  method[1] = uint8_t(31 - (method[0] * 256u) % 31);
  ExpectSameFailure("method", method);
  TBytes window = good;
  window[0] = 0x88;  // a 2^16-byte window
  window[1] = uint8_t(31 - (window[0] * 256u) % 31);
  ExpectSameFailure("window over 15 bits", window);
  ExpectSameFailure("window over the one asked for", good, 9);
  TBytes trailer = good;
  trailer.back() ^= 0x40;
  ExpectSameFailure("Adler-32 checked", trailer);
  ExpectSameFailure("Adler-32 not checked", trailer, 0, false);
  TBytes dictionary = {0x78, 0xBB, 0x01, 0x02, 0x03, 0x04, 0x03, 0x00};
  ExpectSameFailure("preset dictionary", dictionary);
  const TBytes shortened(good.begin(), good.end() - 2);
  ExpectSameFailure("trailer cut short", shortened);
}

// A zlib stream of one fixed-Huffman block: `literals` letters, then a match of 258 bytes at a
// distance past everything written so far, then more letters; its header asks for a window of
// 2^windowBits bytes.
TBytes StreamWithDistanceTooFarBack(size_t literals, int windowBits = 15) {
  std::vector<bool> bits;
  auto put = [&](uint32_t value, int count) {  // least significant bit first
    for (int i = 0; i < count; ++i) bits.push_back((value >> i) & 1);
  };
  auto code = [&](uint32_t value, int count) {  // Huffman codes go most significant bit first
    for (int i = count - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  };
  auto letter = [&](size_t i) { code(0x30 + 'A' + uint32_t(i % 26), 8); };
  put(1, 1);  // the last block
  put(1, 2);  // fixed codes
  for (size_t i = 0; i < literals; ++i) letter(i);
  code(0xC5, 8);  // length symbol 285: 258 bytes
  code(29, 5);    // distance symbol 29: 24577 and more
  put(0, 13);
  for (size_t i = 0; i < 300; ++i) letter(i);
  code(0, 7);  // end of block
  const uint8_t method = uint8_t((windowBits - 8) << 4 | Z_DEFLATED);
  TBytes stream = {method, uint8_t((31 - method * 256u % 31) % 31)};
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = 0;
    for (size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= uint8_t(bits[i + j] << j);
    stream.push_back(byte);
  }
  stream.insert(stream.end(), {0, 0, 0, 0});
  return stream;
}

// On a distance too far back both fail alike, and ISA-L passes on no byte of the failing
// match: what it delivered is the good start of what zlib delivered (it may be shorter, by
// what ISA-L had decoded ahead and drops).
// With a small window in the header, the stream goes to ISA-L after the whole-stream decoder
// refused it, and ends the same.
TEST(IsalZlib, PassesNothingOfAFailingMatchOn) {
  for (size_t literals : {size_t(0), size_t(5), size_t(3000), size_t(20000)})
    for (size_t row : {size_t(1), size_t(64), size_t(5000), size_t(40000)})
      for (int windowBits : {15, 11}) {
        SCOPED_TRACE(std::to_string(literals) + " letters, rows of " + std::to_string(row) + ", window " +
                     std::to_string(windowBits));
        const TBytes stream = StreamWithDistanceTooFarBack(literals, windowBits);
        const TRun zlib = RunCalls(kZlib, stream, 4096, row, false);
        const TRun isal = RunCalls(kIsal, stream, 4096, row, false);
        EXPECT_EQ(zlib.last, Z_DATA_ERROR);
        EXPECT_EQ(isal.last, zlib.last);
        EXPECT_EQ(isal.msg, "invalid distance too far back");
        EXPECT_EQ(isal.msg, zlib.msg);
        ASSERT_LE(isal.out.size(), zlib.out.size());
        EXPECT_TRUE(std::equal(isal.out.begin(), isal.out.end(), zlib.out.begin()));
        EXPECT_LE(zlib.out.size(), literals);
      }
}

TEST(IsalZlib, AnswersZBufErrorWhereZlibDoes) {
  const TBytes stream = ZlibDeflate(Pattern(3000, 2), 6);
  for (const TInflater* z : {&kZlib, &kIsal}) {
    SCOPED_TRACE(z->name);
    z_stream s = {};
    ASSERT_EQ(z->init2(&s, 15, ZLIB_VERSION, int(sizeof(z_stream))), Z_OK);
    uint8_t out[64];
    s.next_out = out;
    s.avail_out = sizeof out;
    EXPECT_EQ(z->inflate(&s, Z_SYNC_FLUSH), Z_BUF_ERROR) << "no input";
    s.next_in = const_cast<Bytef*>(stream.data());
    s.avail_in = 20;
    EXPECT_EQ(z->inflate(&s, Z_FINISH), Z_BUF_ERROR) << "finish before the end";
    s.next_out = out;
    s.avail_out = sizeof out;
    EXPECT_EQ(z->inflate(&s, Z_NO_FLUSH), Z_BUF_ERROR) << "nothing left to do";
    z->end(&s);
  }
}

TEST(IsalZlib, ResetKeepsTheCheckSettingAndReset2RenewsIt) {
  TBytes stream = ZlibDeflate(Pattern(2000, 1), 6);
  stream.back() ^= 1;  // a wrong Adler-32
  for (const TInflater* z : {&kZlib, &kIsal}) {
    SCOPED_TRACE(z->name);
    z_stream s = {};
    ASSERT_EQ(z->init2(&s, 0, ZLIB_VERSION, int(sizeof(z_stream))), Z_OK);
    const auto whole = [&] {
      TBytes out(4000);
      s.next_in = stream.data();
      s.avail_in = uInt(stream.size());
      s.next_out = out.data();
      s.avail_out = uInt(out.size());
      return z->inflate(&s, Z_SYNC_FLUSH);
    };
    z->validate(&s, 0);
    EXPECT_EQ(whole(), Z_STREAM_END);
    z->reset(&s);
    EXPECT_EQ(whole(), Z_STREAM_END) << "inflateReset turned the check back on";
    z->reset2(&s, 0);
    EXPECT_EQ(whole(), Z_DATA_ERROR) << "inflateReset2 left the check off";
    EXPECT_STREQ(s.msg, "incorrect data check");
    EXPECT_EQ(z->reset2(&s, 16 + 15) == Z_OK, z == &kZlib) << "gzip is zlib's only";
    z->end(&s);
  }
}

TEST(IsalZlib, TakesItsStateThroughTheCallersAllocator) {
  struct TCounts {
    int taken = 0;
    int freed = 0;
    bool refuse = false;
  } counts;
  z_stream s = {};
  s.opaque = &counts;
  s.zalloc = [](voidpf opaque, uInt items, uInt size) -> voidpf {
    auto* c = static_cast<TCounts*>(opaque);
    if (c->refuse) return nullptr;
    ++c->taken;
    return calloc(items, size);
  };
  s.zfree = [](voidpf opaque, voidpf address) {
    ++static_cast<TCounts*>(opaque)->freed;
    free(address);
  };
  ASSERT_EQ(z_inflateInit2_(&s, 15, ZLIB_VERSION, int(sizeof(z_stream))), Z_OK);
  EXPECT_EQ(counts.taken, 1);
  EXPECT_EQ(z_inflateEnd(&s), Z_OK);
  EXPECT_EQ(counts.freed, 1);
  counts.refuse = true;
  EXPECT_EQ(z_inflateInit2_(&s, 15, ZLIB_VERSION, int(sizeof(z_stream))), Z_MEM_ERROR);
  EXPECT_EQ(z_inflateInit2_(&s, 15, "2.0", int(sizeof(z_stream))), Z_VERSION_ERROR);
  EXPECT_EQ(z_inflate(nullptr, Z_NO_FLUSH), Z_STREAM_ERROR);
}

TEST(IsalZlib, ChecksumsAreZlibsAndWritingFails) {
  const TBytes data = Pattern(100000, 0);
  // Short inputs (a chunk type, a small chunk) take another path than long ones: lengths on
  // both sides of it, from an odd address too.
  for (size_t length : {size_t(0), size_t(1), size_t(4), size_t(8), size_t(9), size_t(13), size_t(4096), data.size()}) {
    EXPECT_EQ(z_crc32(0, data.data(), uInt(length)), crc32(0, data.data(), uInt(length))) << length;
    EXPECT_EQ(z_crc32(0x1234, data.data(), uInt(length)), crc32(0x1234, data.data(), uInt(length))) << length;
    const size_t odd = length < data.size() ? length : length - 1;
    EXPECT_EQ(z_crc32(0xFFFFFFFF, data.data() + 1, uInt(odd)), crc32(0xFFFFFFFF, data.data() + 1, uInt(odd))) << odd;
    EXPECT_EQ(z_adler32(1, data.data(), uInt(length)), adler32(1, data.data(), uInt(length))) << length;
    EXPECT_EQ(z_adler32(0xABCD0123, data.data(), uInt(length)), adler32(0xABCD0123, data.data(), uInt(length)));
  }
  EXPECT_EQ(z_crc32(77, nullptr, 0), crc32(77, nullptr, 0));
  EXPECT_EQ(z_adler32(77, nullptr, 0), adler32(77, nullptr, 0));
  z_stream s = {};
  EXPECT_EQ(z_deflateInit2_(&s, 6, Z_DEFLATED, 15, 8, 0, ZLIB_VERSION, int(sizeof(z_stream))), Z_STREAM_ERROR);
  EXPECT_NE(s.msg, nullptr);
  EXPECT_EQ(z_deflate(&s, Z_FINISH), Z_STREAM_ERROR);
}

}  // namespace
