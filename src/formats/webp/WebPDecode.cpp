// The WebP decode: the first chunk read, then the still or the animated decode.
#include <cstring>

#include <webp/decode.h>

#include "image/QelImagePlugin.h"
#include "plugin/QelErrors.h"
#include "webp/WebPDecoder.h"
#include "webp/WebPKinds.h"

namespace {

// The first bytes are read in small pieces: a VP8X header is 30 bytes.
constexpr SInt32 kHeadPiece = 64;

}  // namespace

bool IsWebPSignature(const UInt8* bytes) {
  return std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

SInt32 ReadMore(TWebPInput& input, TWebPChunkWalk& walk, StWebPBlock& block, SInt32 count) {
  const SInt32 got = block.AppendFrom(input, count);
  walk.Feed(block.Bytes() + block.Size() - got, got);
  return got;
}

OSErr WebPStatusCode(int status) {
  switch (status) {
    case VP8_STATUS_OK: return noErr;
    case VP8_STATUS_OUT_OF_MEMORY: return memFullErr;
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED: return kQelErrDataEnded;
    default: return kQelErrDecodeFailed;
  }
}

void DecodeWebP(QelImagePlugin& plugin) {
  TWebPInput input(plugin);
  TWebPChunkWalk walk;
  StWebPBlock head;
  while (!walk.HeaderKnown())
    if (ReadMore(input, walk, head, kHeadPiece) == 0) qel::Throw(kQelErrDataEnded);
  if (walk.Animated())
    DecodeWebPAnimation(plugin, input, walk, head);
  else
    DecodeWebPStill(plugin, input, walk, head);
}
