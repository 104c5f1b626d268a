/*
 * Writes a valid PNG of an exact byte size, with image data that are stored and not compressed.
 * All sizes are worked out before the file is opened, and the surplus is spread over padding
 * chunks. The pixels then pass from rows to deflate blocks to IDAT chunks, with only small buffers
 * in memory. The chunk writer counts bytes as it goes, and the total must match the requested size
 * at the end.
 */
#include "LargePng.h"

#include <cstdio>
#include <vector>

#include <zlib.h>

namespace qelbench {

namespace {

constexpr uint32_t kStoredBlock = 65535;      // the most a stored deflate block holds
constexpr uint32_t kIdatBytes = 1u << 20;     // data bytes per IDAT chunk
constexpr uint32_t kPaddingBytes = 8u << 20;  // data bytes per padding chunk at most

// Most significant byte first, as PNG requires: 6000 becomes 00 00 17 70.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Writes whole chunks: the length, the type, the data and the checksum.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::FILE* file) : fFile(file) {}
  void Chunk(const char* type, const uint8_t* data, size_t length) {
    std::vector<uint8_t> head;
    Put32(head, uint32_t(length));
    head.insert(head.end(), type, type + 4);
    // The checksum covers the type and the data but not the length, hence the offset of 4.
    uLong crc = crc32(0, head.data() + 4, 4);
    if (length > 0) crc = crc32_z(crc, data, length);
    std::vector<uint8_t> tail;
    Put32(tail, uint32_t(crc));
    // fOk stays false after the first failed write, and later chunks write nothing.
    fOk = fOk && std::fwrite(head.data(), 1, head.size(), fFile) == head.size() &&
          (length == 0 || std::fwrite(data, 1, length, fFile) == length) &&
          std::fwrite(tail.data(), 1, tail.size(), fFile) == tail.size();
    fWritten += 12 + length;
  }
  bool Ok() const { return fOk; }
  uint64_t Written() const { return fWritten; }

 private:
  std::FILE* fFile;
  bool fOk = true;
  uint64_t fWritten = 8;  // the signature
};

}  // namespace

bool WriteLargePng(const std::string& path, const LargePng& large) {
  // One filter byte and three bytes per pixel: 18,001 for a width of 6000.
  const uint64_t rowBytes = 1 + uint64_t(large.width) * 3;
  const uint64_t raw = rowBytes * large.height;
  const uint64_t blocks = (raw + kStoredBlock - 1) / kStoredBlock;
  // Two header bytes, five more per stored block and four of Adler-32. The defaults give
  // 72,004,000 raw bytes in 1,099 blocks, 72,009,501 bytes in all, and so 69 IDAT chunks.
  const uint64_t zlibBytes = 2 + raw + 5 * blocks + 4;
  const uint64_t idatChunks = (zlibBytes + kIdatBytes - 1) / kIdatBytes;
  const uint64_t fixed = 8 + (12 + 13) + zlibBytes + 12 * idatChunks + 12;
  // At least one empty padding chunk, 12 bytes, must fit.
  if (fixed + 12 > large.fileBytes) return false;
  // Padding chunks fill what is left, each at most kPaddingBytes of data.
  uint64_t padding = large.fileBytes - fixed;
  // Rounds up, counting each chunk's 12 bytes of framing. By default 66,401,658 bytes remain,
  // which takes 8 chunks: seven full ones and a last one of 7,681,306 data bytes.
  const uint64_t paddingChunks = (padding + kPaddingBytes + 11) / (kPaddingBytes + 12);
  padding -= 12 * paddingChunks;

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  static const uint8_t sSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(sSignature, 1, 8, file);
  ChunkWriter out(file);

  std::vector<uint8_t> header;
  Put32(header, large.width);
  Put32(header, large.height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  out.Chunk("IHDR", header.data(), header.size());

  // Private ancillary chunks ("paDd": ancillary, private, safe to copy) the decoder skips.
  std::vector<uint8_t> fill(kPaddingBytes, 0x5A);
  for (uint64_t left = padding, i = 0; i < paddingChunks; ++i) {
    const uint64_t n = i + 1 == paddingChunks ? left : std::min<uint64_t>(left, kPaddingBytes);
    out.Chunk("paDd", fill.data(), size_t(n));
    left -= n;
  }

  // The zlib stream, built in IDAT-sized pieces: stored blocks of filter-0 rows of a gradient.
  std::vector<uint8_t> idat;
  idat.reserve(kIdatBytes);
  // Each IDAT chunk is filled to exactly kIdatBytes before it goes out; otherwise the chunk count
  // would not match idatChunks and the file size would be off.
  auto emit = [&](const uint8_t* bytes, size_t n) {
    while (n > 0) {
      const size_t take = std::min<size_t>(n, kIdatBytes - idat.size());
      idat.insert(idat.end(), bytes, bytes + take);
      bytes += take;
      n -= take;
      if (idat.size() == kIdatBytes) {
        out.Chunk("IDAT", idat.data(), idat.size());
        idat.clear();
      }
    }
  };
  const uint8_t zlibHeader[2] = {0x78, 0x01};
  emit(zlibHeader, 2);
  std::vector<uint8_t> row(rowBytes);
  std::vector<uint8_t> block;
  block.reserve(kStoredBlock);
  uLong adler = adler32(0, nullptr, 0);
  uint64_t done = 0;
  auto flushBlock = [&](bool last) {
    const uint16_t n = uint16_t(block.size());
    // The final-block flag, then the length and its complement, low byte first. A block of 46,570
    // bytes has EA B5 15 4A after the flag.
    const uint8_t head[5] = {uint8_t(last ? 1 : 0), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
    emit(head, 5);
    emit(block.data(), block.size());
    // Adler-32 covers the raw bytes only, not the block heads.
    adler = adler32_z(adler, block.data(), block.size());
    block.clear();
  };
  for (uint32_t y = 0; y < large.height; ++y) {
    row[0] = 0;
    for (uint32_t x = 0; x < large.width; ++x) {
      row[1 + 3 * x] = uint8_t(x);
      row[2 + 3 * x] = uint8_t(y);
      row[3 + 3 * x] = uint8_t(x + y);
    }
    for (size_t at = 0; at < row.size();) {
      // Rows run across block borders: after three rows of 18,001 bytes, the fourth gives 11,532
      // to fill the block.
      const size_t take = std::min<size_t>(row.size() - at, kStoredBlock - block.size());
      block.insert(block.end(), row.begin() + long(at), row.begin() + long(at + take));
      at += take;
      done += take;
      // The flag is set here only if the data end exactly on a full block; otherwise the short
      // block after the loop is the last.
      if (block.size() == kStoredBlock) flushBlock(done == raw);
    }
  }
  if (!block.empty()) flushBlock(true);
  std::vector<uint8_t> trailer;
  Put32(trailer, uint32_t(adler));
  emit(trailer.data(), trailer.size());
  if (!idat.empty()) out.Chunk("IDAT", idat.data(), idat.size());
  out.Chunk("IEND", nullptr, 0);

  const bool written = out.Ok() && out.Written() == large.fileBytes;
  // fclose comes first so that it always runs; it also flushes buffered data, so its failure
  // counts as a failed write.
  const bool ok = std::fclose(file) == 0 && written;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace qelbench
