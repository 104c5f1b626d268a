// zlib's checksum functions over ISA-L's: CRC-32 through crc32_gzip_refl (the reflected
// polynomial of zlib and of the PNG chunk CRC, with zlib's pre- and post-inversion), Adler-32
// through isal_adler32. A null buffer gives the initial value, as in zlib.
#include "png/inflate/IsalZlib.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

extern "C" {

uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  if (buf == Z_NULL) return 0;
  return crc32_gzip_refl(uint32_t(crc), buf, len);
}

uLong adler32(uLong adler, const Bytef* buf, uInt len) {
  if (buf == Z_NULL) return 1;
  return isal_adler32(uint32_t(adler), buf, len);
}

}  // extern "C"
