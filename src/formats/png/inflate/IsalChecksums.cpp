// zlib's checksum functions over ISA-L's: CRC-32 through crc32_gzip_refl (the reflected
// polynomial of zlib and of the PNG chunk CRC, with zlib's pre- and post-inversion), Adler-32
// through isal_adler32. A null buffer gives the initial value, as in zlib.
// libpng asks for the CRC of every chunk's 4-byte type and of each small chunk's data; ISA-L's
// vector code costs about 20 ns a call whatever the length, so a few bytes go through a
// byte-wise table (made by the compiler) instead.
#include "png/inflate/IsalZlib.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <array>
#include <cstdint>

namespace {

// Inputs up to this length take the table: measured on x86-64, it is faster than ISA-L's
// call up to about 10 bytes.
constexpr uInt kShortCrc = 8;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> sCrcTable = MakeCrcTable();

uint32_t ShortCrc(uint32_t crc, const Bytef* buf, uInt len) {
  crc = ~crc;
  for (uInt i = 0; i < len; ++i) crc = sCrcTable[(crc ^ buf[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace

extern "C" {

uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == Z_NULL) return 0;
  if (len <= kShortCrc) return ShortCrc(uint32_t(crc), buf, len);
  return crc32_gzip_refl(uint32_t(crc), buf, len);
}

uLong adler32(uLong adler, const Bytef* buf, uInt len) {
  if (buf == Z_NULL) return 1;
  return isal_adler32(uint32_t(adler), buf, len);
}

}  // extern "C"
