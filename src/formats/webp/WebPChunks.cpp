// The RIFF walk beside the WebP decode.
#include "webp/WebPChunks.h"

#include <algorithm>
#include <cstring>

#include "plugin/QelErrors.h"

namespace {

// Each byte is widened to UInt32 before its shift: a plain UInt8 would promote to signed int,
// which a top byte of 0x80 or more overflows when shifted by 24.
UInt32 Little32(const UInt8* p) {
  return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8 | static_cast<UInt32>(p[2]) << 16 |
         static_cast<UInt32>(p[3]) << 24;
}

UInt32 Little24(const UInt8* p) {
  return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8 | static_cast<UInt32>(p[2]) << 16;
}

bool Is(const UInt8* fourcc, const char* name) { return std::memcmp(fourcc, name, 4) == 0; }

}  // namespace

void TWebPChunkWalk::Feed(const UInt8* bytes, SInt64 count) {
  while (count > 0 && fState != TState::kEnd) {
    if (fState == TState::kRiffHeader || fState == TState::kChunkHeader) {
      const SInt32 wanted = fState == TState::kRiffHeader ? 12 : 8;
      // A chunk header that the RIFF size cuts off ends the walk.
      if (fState == TState::kChunkHeader && fOffset + (wanted - fHeadFill) > fRiffEnd) {
        fState = TState::kEnd;
        break;
      }
      // A header may be split between calls: with 5 of 8 bytes held, at most 3 are taken, and
      // fHead keeps them until the rest arrive.
      const SInt32 take = static_cast<SInt32>(std::min<SInt64>(count, wanted - fHeadFill));
      std::memcpy(fHead + fHeadFill, bytes, static_cast<size_t>(take));
      fHeadFill += take;
      bytes += take;
      count -= take;
      fOffset += take;
      if (fHeadFill == wanted) HeaderComplete();
    } else {
      // An odd payload is followed by a pad byte that its size leaves out: size 5 passes 6 bytes,
      // size 6 passes 6.
      const SInt64 padded = fPayloadSize + (fPayloadSize & 1);
      const SInt64 take = std::min(count, padded - fPayloadDone);
      PayloadBytes(bytes, take);
      bytes += take;
      count -= take;
      fOffset += take;
      if (fPayloadDone == padded) PayloadEnded();
    }
    // fRiffEnd is still 0 while the RIFF header is being gathered, so testing it in that state
    // would end the walk at once.
    if (fState != TState::kEnd && fState != TState::kRiffHeader && fOffset >= fRiffEnd) fState = TState::kEnd;
  }
}

void TWebPChunkWalk::HeaderComplete() {
  fHeadFill = 0;
  if (fState == TState::kRiffHeader) {
    if (!Is(fHead, "RIFF") || !Is(fHead + 8, "WEBP")) qel::Throw(kQelErrDecodeFailed);
    const UInt32 riffSize = Little32(fHead + 4);
    // The size counts the "WEBP" tag (4) and must leave room for one chunk header (8).
    if (riffSize < 4 + 8) qel::Throw(kQelErrDecodeFailed);
    // The size leaves out the 8 bytes before "WEBP": a size of 100 ends the walk at offset 108.
    fRiffEnd = SInt64{8} + riffSize;
    fState = TState::kChunkHeader;
    return;
  }
  std::memcpy(fChunk, fHead, 4);
  fPayloadSize = Little32(fHead + 4);
  fPayloadDone = 0;
  if (fChunkCount++ == 0) {
    if (Is(fChunk, "VP8 "))
      fKind = TWebPKind::kLossy;
    else if (Is(fChunk, "VP8L"))
      fKind = TWebPKind::kLossless;
    else if (Is(fChunk, "VP8X") && fPayloadSize >= 10)
      fKind = TWebPKind::kExtended;
    else
      qel::Throw(kQelErrDecodeFailed);
    fHeaderKnown = fKind != TWebPKind::kExtended;
  }
  fInExif = Is(fChunk, "EXIF") && !fExifComplete && fExif.Size() == 0;
  fState = TState::kPayload;
  // An empty chunk ends here, without waiting for another byte to be fed.
  if (fPayloadSize == 0) PayloadEnded();
}

void TWebPChunkWalk::PayloadBytes(const UInt8* bytes, SInt64 count) {
  if (fChunkCount == 1 && fKind == TWebPKind::kExtended && fPayloadDone < 10) {
    const SInt64 take = std::min<SInt64>(count, 10 - fPayloadDone);
    std::memcpy(fExtended + fPayloadDone, bytes, static_cast<size_t>(take));
    if (fPayloadDone + take == 10) {
      fFlags = fExtended[0];
      // The file stores each side less one in 24 bits, so stored 399 means 400 and a side is never
      // 0.
      fCanvasWidth = Little24(fExtended + 4) + 1;
      fCanvasHeight = Little24(fExtended + 7) + 1;
      fHeaderKnown = true;
    }
  }
  if (fInExif && fPayloadDone < fPayloadSize) {
    // Bytes past the limit, and the pad byte, pass uncopied: of a 70000-byte chunk with 65000
    // passed, a piece of 1000 adds 536, and later pieces make `take` zero or negative.
    const SInt64 kept = std::min<SInt64>(fPayloadSize, kWebPExifKept);
    const SInt64 take = std::min(count, kept - fPayloadDone);
    if (take > 0) fExif.Append(bytes, static_cast<SInt32>(take));
  }
  // Advanced last, since both copies above use the old count as their position.
  fPayloadDone += count;
}

void TWebPChunkWalk::PayloadEnded() {
  if (fInExif) fExifComplete = true;
  fInExif = false;
  fState = TState::kChunkHeader;
}
