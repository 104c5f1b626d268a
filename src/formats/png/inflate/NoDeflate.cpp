// The writing half of zlib's interface, which libpng's common code refers to but a reading
// bundle never uses: every entry point fails with Z_STREAM_ERROR and a message, so that a
// write started by mistake stops at once instead of reaching the host's zlib.
#include "png/inflate/IsalZlib.h"

namespace {

int Refuse(z_streamp strm) {
  if (strm != Z_NULL) strm->msg = const_cast<char*>("this zlib only inflates");
  return Z_STREAM_ERROR;
}

}  // namespace

extern "C" {

int deflateInit2_(z_streamp strm, int, int, int, int, int, const char*, int) { return Refuse(strm); }
int deflate(z_streamp strm, int) { return Refuse(strm); }
int deflateReset(z_streamp strm) { return Refuse(strm); }
int deflateEnd(z_streamp strm) { return Refuse(strm); }

}  // extern "C"
