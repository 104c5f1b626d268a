// The whole-stream deflate decoder (see WholeInflate.h): canonical Huffman codes read through
// one small table each, codes longer than the table taken bit by bit from the code's counts.
#include "png/inflate/WholeInflate.h"

#include <cstring>

namespace qel::png {

namespace {

constexpr int kMaxCodeLength = 15;
constexpr int kLiteralBits = 9;  // table bits of the literal/length code
constexpr int kDistanceBits = 7;
constexpr int kLengthCodeBits = 7;  // the code of the code lengths: no code is longer

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Every byte with its bits in reverse order: codes are sent from their most significant bit on.
constexpr struct TReversedBytes {
  uint8_t fByte[256];
  constexpr TReversedBytes() : fByte() {
    for (int i = 0; i < 256; ++i) {
      int reversed = 0;
      for (int b = 0; b < 8; ++b) reversed |= ((i >> b) & 1) << (7 - b);
      fByte[i] = uint8_t(reversed);
    }
  }
} sReversed;

// The low `length` bits of `code` (length up to 15) in reverse order.
inline uint32_t Reversed(uint32_t code, int length) {
  const uint32_t sixteen = uint32_t(sReversed.fByte[code & 0xFF]) << 8 | sReversed.fByte[(code >> 8) & 0xFF];
  return sixteen >> (16 - length);
}

// A complete canonical Huffman code. fTable holds, for every value of its first fBits bits, the
// symbol << 4 | length of a code up to fBits long, or 0 where a longer code begins; fCount and
// fSymbol (the symbols in code order) decode the longer ones, from the first code of fBits + 1
// bits (fLongFirst) and the number of shorter codes (fLongIndex) on.
struct THuffman {
  uint16_t fCount[kMaxCodeLength + 1];
  uint16_t fSymbol[288];
  uint16_t fTable[1 << kLiteralBits];
  int fBits;
  int fLongFirst;
  int fLongIndex;

  // False for an over-subscribed or incomplete code (or one without codes).
  bool Build(const uint8_t* lengths, int symbols, int bits) {
    // Counted in two halves, so that a run of one length does not wait on its own increments.
    uint16_t halves[2][kMaxCodeLength + 1] = {};
    int i = 0;
    for (; i + 1 < symbols; i += 2) {
      ++halves[0][lengths[i]];
      ++halves[1][lengths[i + 1]];
    }
    if (i < symbols) ++halves[0][lengths[i]];
    uint16_t offset[kMaxCodeLength + 2];  // where each length's symbols go in fSymbol
    int left = 1;
    fCount[0] = 0;
    offset[1] = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      fCount[length] = uint16_t(halves[0][length] + halves[1][length]);
      left = (left << 1) - fCount[length];
      if (left < 0) return false;
      offset[length + 1] = uint16_t(offset[length] + fCount[length]);
    }
    if (left != 0) return false;
    for (int symbol = 0; symbol < symbols; ++symbol)
      if (lengths[symbol] != 0) fSymbol[offset[lengths[symbol]]++] = uint16_t(symbol);
    // The table grows from 2 entries, doubling after each length: a code of `length` bits
    // takes its one entry in the first 2^length, and the copies spread it to every entry that
    // begins with it. Entries no code reaches stay 0: the prefixes of longer codes.
    fBits = bits;
    fTable[0] = 0;
    fTable[1] = 0;
    uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= bits; ++length) {
      const uint16_t* symbol = fSymbol + index;
      for (int k = 0; k < fCount[length]; ++k, ++code)
        fTable[Reversed(code, length)] = uint16_t(symbol[k] << 4 | length);
      index += fCount[length];
      code <<= 1;
      if (length < bits) std::memcpy(fTable + (1u << length), fTable, (sizeof fTable[0]) << length);
    }
    fLongFirst = int(code);
    fLongIndex = index;
    return true;
  }

  // A code longer than the table, from the bits in `bits` (first bit lowest).
  [[gnu::noinline]] int DecodeLong(uint64_t bits, int& length) const {
    int code = int(Reversed(uint32_t(bits), fBits)) << 1;
    int first = fLongFirst;
    int index = fLongIndex;
    for (length = fBits + 1; length <= kMaxCodeLength; ++length) {
      code |= int(bits >> (length - 1)) & 1;
      const int count = fCount[length];
      if (unsigned(code - first) < unsigned(count)) return fSymbol[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    length = 64;  // not reached for a complete code: longer than any bits at hand
    return -1;
  }
};

// The input as a bit stream, first bit lowest. fBuffer holds fCount bits not yet taken; bits
// above them are zero or copies of the bytes at fNext.
struct TBitReader {
  const uint8_t* fNext;
  const uint8_t* fEnd;
  uint64_t fBuffer = 0;
  int fCount = 0;

  [[gnu::always_inline]] void Refill() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (fEnd - fNext >= 8) {
      uint64_t word;
      std::memcpy(&word, fNext, 8);
      fBuffer |= word << fCount;
      fNext += (63 - fCount) >> 3;
      fCount |= 56;
      return;
    }
#endif
    while (fCount <= 56 && fNext < fEnd) {
      fBuffer |= uint64_t(*fNext++) << fCount;
      fCount += 8;
    }
  }

  // The next `count` bits (up to 32) as a number; false when the input ends before them.
  [[gnu::always_inline]] bool Take(int count, uint32_t& value) {
    if (fCount < count) {
      Refill();
      if (fCount < count) return false;
    }
    value = uint32_t(fBuffer) & ((1u << count) - 1);
    fBuffer >>= count;
    fCount -= count;
    return true;
  }

  // The next symbol of `code`, whose table has kBits bits; -1 when the input ends before it.
  template <int kBits>
  [[gnu::always_inline]] int Decode(const THuffman& code) {
    if (fCount < kMaxCodeLength) Refill();
    const uint32_t entry = code.fTable[fBuffer & ((1u << kBits) - 1)];
    int length = int(entry & 15);
    const int symbol = entry != 0 ? int(entry >> 4) : code.DecodeLong(fBuffer, length);
    if (length > fCount) return -1;
    fBuffer >>= length;
    fCount -= length;
    return symbol;
  }

  // Input bytes read so far, not counting whole bytes still in the buffer.
  const uint8_t* Position() const { return fNext - (fCount >> 3); }
};

struct TFixedCodes {
  THuffman literal;
  THuffman distance;
};

// The fixed codes of block type 1, the same for every stream: made once, then only read.
const TFixedCodes& FixedCodes() {
  static const TFixedCodes sCodes = [] {
    TFixedCodes codes;
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    codes.literal.Build(lengths, 288, kLiteralBits);
    std::memset(lengths, 5, 32);  // symbols 30 and 31 are coded but invalid
    codes.distance.Build(lengths, 32, kDistanceBits);
    return codes;
  }();
  return sCodes;
}

// The codes of a dynamic block's header.
// It reads through a copy of the reader, kept in registers: the byte stores to the lengths
// could otherwise alias it.
bool ReadDynamicCodes(TBitReader& reader, THuffman& literal, THuffman& distance) {
  TBitReader bits = reader;
  uint32_t literals, distances, lengthCodes;
  if (!bits.Take(5, literals) || !bits.Take(5, distances) || !bits.Take(4, lengthCodes)) return false;
  literals += 257;
  distances += 1;
  lengthCodes += 4;
  if (literals > 286 || distances > 30) return false;
  uint8_t lengths[286 + 30];  // first the code-length code's 19, then every code's, all written
  std::memset(lengths, 0, 19);
  for (uint32_t i = 0; i < lengthCodes; ++i) {
    uint32_t length;
    if (!bits.Take(3, length)) return false;
    lengths[kLengthOrder[i]] = uint8_t(length);
  }
  THuffman lengthCode;
  if (!lengthCode.Build(lengths, 19, kLengthCodeBits)) return false;
  const uint32_t total = literals + distances;
  for (uint32_t n = 0; n < total;) {
    const int symbol = bits.Decode<kLengthCodeBits>(lengthCode);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[n++] = uint8_t(symbol);
      continue;
    }
    uint32_t repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      if (n == 0 || !bits.Take(2, repeat)) return false;
      value = lengths[n - 1];
      repeat += 3;
    } else if (symbol == 17) {
      if (!bits.Take(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!bits.Take(7, repeat)) return false;
      repeat += 11;
    }
    if (n + repeat > total) return false;
    std::memset(lengths + n, value, repeat);
    n += repeat;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code
  reader = bits;
  return literal.Build(lengths, int(literals), kLiteralBits) &&
         distance.Build(lengths + literals, int(distances), kDistanceBits);
}

// One Huffman-coded block's data into out[produced, outSize).
[[gnu::always_inline]] inline bool DecodeBlockWith(TBitReader& bits, const THuffman& literal, const THuffman& distance,
                                                   uint8_t* out, uint32_t outSize, uint32_t window,
                                                   uint32_t& produced) {
  for (;;) {
    // The literal/length symbol, as TBitReader::Decode reads it: the loop's hot path.
    if (bits.fCount < kMaxCodeLength) bits.Refill();
    const uint32_t entry = literal.fTable[bits.fBuffer & ((1u << kLiteralBits) - 1)];
    int codeLength = int(entry & 15);
    const int symbol = entry != 0 ? int(entry >> 4) : literal.DecodeLong(bits.fBuffer, codeLength);
    if (codeLength > bits.fCount) return false;
    bits.fBuffer >>= codeLength;
    bits.fCount -= codeLength;
    if (symbol < 256) {
      if (produced == outSize) return false;
      out[produced++] = uint8_t(symbol);
      continue;
    }
    if (symbol == 256) return true;
    const int lengthIndex = symbol - 257;
    if (lengthIndex >= 29) return false;
    uint32_t extra = 0;
    if (kLengthExtra[lengthIndex] != 0 && !bits.Take(kLengthExtra[lengthIndex], extra)) return false;
    const uint32_t length = kLengthBase[lengthIndex] + extra;
    const int distanceIndex = bits.Decode<kDistanceBits>(distance);
    if (distanceIndex < 0 || distanceIndex >= 30) return false;
    extra = 0;
    if (kDistanceExtra[distanceIndex] != 0 && !bits.Take(kDistanceExtra[distanceIndex], extra)) return false;
    const uint32_t back = kDistanceBase[distanceIndex] + extra;
    if (back > produced || back > window || length > outSize - produced) return false;
    uint8_t* to = out + produced;
    const uint8_t* from = to - back;
    if (back >= length) {
      std::memcpy(to, from, length);
    } else {
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    }
    produced += length;
  }
}

// DecodeBlockWith over a copy of the reader and of the count, so that they stay in registers:
// the byte stores to `out` could otherwise alias them.
bool DecodeBlock(TBitReader& bits, const THuffman& literal, const THuffman& distance, uint8_t* out, uint32_t outSize,
                 uint32_t window, uint32_t& produced) {
  TBitReader local = bits;
  uint32_t count = produced;
  const bool done = DecodeBlockWith(local, literal, distance, out, outSize, window, count);
  bits = local;
  produced = count;
  return done;
}

}  // namespace

bool InflateWhole(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint32_t window,
                  TWholeInflate& result) {
  TBitReader bits{in, in + inSize};
  uint32_t produced = 0;
  uint32_t last = 0;
  do {
    uint32_t type;
    if (!bits.Take(1, last) || !bits.Take(2, type)) return false;
    if (type == 0) {
      // A stored block: from the next byte boundary, its length, the length's complement, the bytes.
      bits.fNext = bits.Position();
      bits.fBuffer = 0;
      bits.fCount = 0;
      if (bits.fEnd - bits.fNext < 4) return false;
      const uint32_t length = uint32_t(bits.fNext[0]) | uint32_t(bits.fNext[1]) << 8;
      const uint32_t complement = uint32_t(bits.fNext[2]) | uint32_t(bits.fNext[3]) << 8;
      bits.fNext += 4;
      if (length != (~complement & 0xFFFF) || uint32_t(bits.fEnd - bits.fNext) < length || outSize - produced < length)
        return false;
      std::memcpy(out + produced, bits.fNext, length);
      bits.fNext += length;
      produced += length;
    } else if (type == 1) {
      const TFixedCodes& fixed = FixedCodes();
      if (!DecodeBlock(bits, fixed.literal, fixed.distance, out, outSize, window, produced)) return false;
    } else if (type == 2) {
      THuffman literal;
      THuffman distance;
      if (!ReadDynamicCodes(bits, literal, distance) ||
          !DecodeBlock(bits, literal, distance, out, outSize, window, produced))
        return false;
    } else {
      return false;
    }
  } while (last == 0);
  result.consumed = uint32_t(bits.Position() - in);
  result.produced = produced;
  return true;
}

}  // namespace qel::png
