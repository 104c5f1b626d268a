/*
 * Supplies the work to be timed. ImageDataStream and ChunkCrcs walk the chunks alike, from byte 8,
 * past the signature, until fewer than 12 bytes remain or a length overruns the file; InflateOnly
 * takes a joined stream such as ImageDataStream returns.
 */
#include "StreamStages.h"

#include <zlib.h>

#include <cstring>

namespace qelbench {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

std::vector<uint8_t> ImageDataStream(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> stream;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    uint32_t length = BigEndian32(&file[at]);
    // The loop condition guarantees the 12 bytes of length, type and checksum, so the subtraction
    // cannot wrap.
    if (length > file.size() - at - 12) break;
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      stream.insert(stream.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
    at += 12 + size_t(length);
  }
  return stream;
}

size_t InflateOnly(const uint8_t* stream, size_t size) {
  static thread_local uint8_t window[65536];
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  inflateValidate(&z, 0);
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = uInt(size);
  size_t produced = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    // Overwriting the previous output is harmless because inflate keeps its own history. A
    // truncated stream ends the loop with Z_BUF_ERROR.
    z.next_out = window;
    z.avail_out = sizeof window;
    result = inflate(&z, Z_NO_FLUSH);
    produced += sizeof window - z.avail_out;
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return produced;
}

uint32_t ChunkCrcs(const uint8_t* file, size_t size) {
  uint32_t all = 0;
  size_t at = 8;
  while (at + 12 <= size) {
    uint32_t length = BigEndian32(&file[at]);
    if (length > size - at - 12) break;
    all ^= uint32_t(crc32(0, &file[at + 4], uInt(length + 4)));
    at += 12 + size_t(length);
  }
  return all;
}

}  // namespace qelbench
