// The whole-stream decoder the zlib interface tries first on small streams, held to zlib: what it
// finishes is zlib's output, to the byte, with the input it used counted exactly; everything it
// does not finish (input or output short, damaged or unusual data) it refuses, so that ISA-L
// takes the stream as before.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "ZlibDeflate.h"
#include "png/inflate/WholeInflate.h"

namespace {

using TBytes = std::vector<uint8_t>;

// A raw deflate stream (no zlib header or trailer) of `data`.
TBytes RawDeflate(const TBytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  return ZlibDeflate(data, level, -15, strategy);
}

// zlib's reading of a raw stream, all at once into a buffer of `room` bytes: its output and the
// input it used, or nothing when it does not reach the end.
struct TZlibRead {
  bool ended = false;
  TBytes out;
  uint32_t used = 0;
};
TZlibRead ZlibRead(const TBytes& stream, size_t room) {
  TZlibRead read;
  z_stream s = {};
  if (inflateInit2(&s, -15) != Z_OK) return read;
  read.out.resize(room + 1);
  s.next_in = const_cast<Bytef*>(stream.data());
  s.avail_in = uInt(stream.size());
  s.next_out = read.out.data();
  s.avail_out = uInt(room);
  read.ended = inflate(&s, Z_FINISH) == Z_STREAM_END;
  read.out.resize(s.total_out);
  read.used = uint32_t(s.total_in);
  inflateEnd(&s);
  return read;
}

// Image-like data: filter bytes, small differences, repeats.
TBytes Rows(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  TBytes data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = i % 65 == 0 ? uint8_t(random() % 5) : uint8_t(random() % 7 + (i / 130) % 3);
  return data;
}

TEST(WholeInflate, FinishesWhatZlibFinishesWithTheSameBytesAndInput) {
  TBytes noise(3000);
  std::mt19937 random(7);
  for (uint8_t& byte : noise) byte = uint8_t(random());
  const struct {
    const char* what;
    TBytes data;
    int level;
    int strategy;
  } kCases[] = {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
      {"stored blocks", noise, 0, Z_DEFAULT_STRATEGY},
      {"fixed codes", Rows(1040, 1), 6, Z_FIXED},
      {"dynamic codes", Rows(1040, 2), 9, Z_DEFAULT_STRATEGY},
      {"long runs", TBytes(20000, 0x55), 9, Z_DEFAULT_STRATEGY},
      {"several blocks", Rows(30000, 3), 1, Z_DEFAULT_STRATEGY},
      {"incompressible", noise, 9, Z_DEFAULT_STRATEGY},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TBytes stream = RawDeflate(c.data, c.level, c.strategy);
    const size_t length = stream.size();
    stream.insert(stream.end(), {1, 2, 3, 4, 5});  // what follows the stream is not taken
    TBytes out(32768);
    qel::png::TWholeInflate result;
    ASSERT_TRUE(qel::png::InflateWhole(stream.data(), uint32_t(stream.size()), out.data(), uint32_t(out.size()), 32768,
                                       result));
    EXPECT_EQ(result.consumed, length);
    ASSERT_EQ(result.produced, c.data.size());
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), out.begin()));
  }
}

TEST(WholeInflate, RefusesAStreamCutShortOrLongerThanItsRoomOrItsWindow) {
  const TBytes data = Rows(4000, 4);
  const TBytes stream = RawDeflate(data, 9);
  TBytes out(32768);
  qel::png::TWholeInflate result;
  for (size_t cut = 0; cut < stream.size(); ++cut)
    EXPECT_FALSE(qel::png::InflateWhole(stream.data(), uint32_t(cut), out.data(), 32768, 32768, result)) << cut;
  EXPECT_FALSE(qel::png::InflateWhole(stream.data(), uint32_t(stream.size()), out.data(), uint32_t(data.size() - 1),
                                      32768, result));
  EXPECT_TRUE(
      qel::png::InflateWhole(stream.data(), uint32_t(stream.size()), out.data(), uint32_t(data.size()), 32768, result));
  // The data repeats at distances up to a few hundred bytes: a window below them refuses it.
  EXPECT_FALSE(qel::png::InflateWhole(stream.data(), uint32_t(stream.size()), out.data(), 32768, 64, result));
}

// A deflate stream written bit by bit.
class TBitWriter {
 public:
  TBitWriter& Put(uint32_t value, int count) {  // least significant bit first
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    return *this;
  }
  TBitWriter& Code(uint32_t value, int count) {  // Huffman codes: most significant bit first
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
    return *this;
  }
  TBitWriter& Align() {
    fBit = 0;
    return *this;
  }
  TBitWriter& Byte(uint8_t value) {
    Align();
    fBytes.push_back(value);
    fBit = 8;
    return *this;
  }
  TBytes Bytes() const { return fBytes; }

 private:
  void Bit(uint32_t bit) {
    if (fBit == 0 || fBit == 8) {
      fBytes.push_back(0);
      fBit = 0;
    }
    fBytes.back() |= uint8_t(bit << fBit++);
  }
  TBytes fBytes;
  int fBit = 0;
};

// zlib's message for a stream it refuses.
std::string ZlibRefusal(const TBytes& stream) {
  z_stream s = {};
  if (inflateInit2(&s, -15) != Z_OK) return "no stream";
  TBytes out(32768);
  s.next_in = const_cast<Bytef*>(stream.data());
  s.avail_in = uInt(stream.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  const int code = inflate(&s, Z_FINISH);
  std::string message = code == Z_DATA_ERROR && s.msg ? s.msg : "code " + std::to_string(code);
  inflateEnd(&s);
  return message;
}

// Blocks that zlib refuses, each for its own reason, and a code that zlib takes but that is
// left to ISA-L (incomplete).
TEST(WholeInflate, RefusesDamagedBlocks) {
  // The fixed codes' start: the last block, type 1.
  const auto fixed = [] { return TBitWriter().Put(1, 1).Put(1, 2); };
  // A dynamic block's header with 257 literal/length codes, 1 distance code and the code of the
  // code lengths for symbols 16, 17, 18 and 0 given as `lengths` (3 bits each).
  const auto dynamic = [](uint32_t l16, uint32_t l17, uint32_t l18, uint32_t l0) {
    return TBitWriter().Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(l16, 3).Put(l17, 3).Put(l18, 3).Put(l0,
                                                                                                                  3);
  };
  const struct {
    const char* what;
    TBytes stream;
    const char* zlibSays;
  } kCases[] = {
      {"block type 3", TBitWriter().Put(1, 1).Put(3, 2).Bytes(), "invalid block type"},
      {"stored length and complement disagree",
       TBitWriter().Put(1, 1).Put(0, 2).Byte(3).Byte(0).Byte(0xF0).Byte(0xFF).Byte('a').Byte('b').Byte('c').Bytes(),
       "invalid stored block lengths"},
      {"fixed length symbol 286", fixed().Code(0xC6, 8).Code(0, 7).Bytes(), "invalid literal/length code"},
      {"fixed distance symbol 30", fixed().Code(0x30 + 'a', 8).Code(1, 7).Code(30, 5).Code(0, 7).Bytes(),
       "invalid distance code"},
      {"distance before the start", fixed().Code(1, 7).Code(0, 5).Code(0, 7).Bytes(), "invalid distance too far back"},
      {"287 literal/length codes", TBitWriter().Put(1, 1).Put(2, 2).Put(30, 5).Put(0, 5).Put(0, 4).Bytes(),
       "too many length or distance symbols"},
      {"a repeat before any length", dynamic(1, 1, 0, 0).Code(0, 1).Put(0, 2).Bytes(), "invalid bit length repeat"},
      {"over-subscribed code-length code", dynamic(1, 1, 1, 0).Code(0, 1).Bytes(), "invalid code lengths set"},
      {"incomplete code-length code", dynamic(1, 0, 0, 0).Code(0, 1).Bytes(), "invalid code lengths set"},
  };
  TBytes out(32768);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZlibRefusal(c.stream), c.zlibSays);
    qel::png::TWholeInflate result;
    EXPECT_FALSE(qel::png::InflateWhole(c.stream.data(), uint32_t(c.stream.size()), out.data(), 32768, 32768, result));
  }
}

// Every single-bit change of small streams: what the decoder finishes, zlib finishes alike.
TEST(WholeInflate, AcceptsNoDamagedStreamThatZlibRefuses) {
  int finished = 0;  // changed streams that still decode, so that the comparison is made
  for (int level : {0, 1, 9}) {
    const TBytes stream =
        RawDeflate(Rows(1040, uint32_t(level) + 10), level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    TBytes out(32768);
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
      TBytes damaged = stream;
      damaged[bit / 8] ^= uint8_t(1 << (bit % 8));
      qel::png::TWholeInflate result;
      if (!qel::png::InflateWhole(damaged.data(), uint32_t(damaged.size()), out.data(), 32768, 32768, result)) continue;
      ++finished;
      const TZlibRead zlib = ZlibRead(damaged, 32768);
      ASSERT_TRUE(zlib.ended) << "level " << level << " bit " << bit;
      ASSERT_EQ(result.consumed, zlib.used) << "level " << level << " bit " << bit;
      ASSERT_EQ(TBytes(out.begin(), out.begin() + result.produced), zlib.out) << "level " << level << " bit " << bit;
    }
  }
  EXPECT_GT(finished, 0);
}

}  // namespace
