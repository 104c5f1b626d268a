// The chunk filter: what passes to libpng, what is dropped, and what ends the decode.
#include "png/PngChunkFilter.h"

#include <zlib.h>

#include <cstring>

#include "png/PngAnimation.h"

namespace {

constexpr png_uint_32 kPngMaxLength = 0x7FFFFFFF;

enum TChunkVerdict { kPassChunk, kDropChunk, kRejectChunk, kDivertChunk };

png_uint_32 Big32(const UInt8* p) {
  return png_uint_32(p[0]) << 24 | png_uint_32(p[1]) << 16 | png_uint_32(p[2]) << 8 | png_uint_32(p[3]);
}

bool IsLetter(UInt8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasType(const UInt8* header, const char* type) { return std::memcmp(header + 4, type, 4) == 0; }

// Decides on a chunk from its header, and sets the filter up for its data and checksum.
TChunkVerdict Decide(TPngChunkFilter* filter, const UInt8* header) {
  const png_uint_32 length = Big32(header);
  const bool first = !filter->fSeenChunk;
  filter->fSeenChunk = 1;
  filter->fInEnd = HasType(header, "IEND");
  filter->fBodyLeft = length + 4;
  filter->fDropping = 0;
  filter->fDiverting = 0;
  filter->fTapping = 0;
  const bool wellFormed = length <= kPngMaxLength && IsLetter(header[4]) && IsLetter(header[5]) &&
                          IsLetter(header[6]) && IsLetter(header[7]);
  if (wellFormed && filter->fAnimation != nullptr) {
    if (!first && PngAnimationTakesChunk(filter->fAnimation, length, header + 4)) {
      filter->fDiverting = 1;
      return kDivertChunk;
    }
    filter->fTapping = PngAnimationSawChunk(filter->fAnimation, length, header + 4);
  }
  // libpng rejects a bad header itself before reading on; image data stream through libpng.
  if (!wellFormed || length <= kPngLargeChunk || HasType(header, "IDAT")) return kPassChunk;
  // libpng checks IHDR's length before it buffers anything.
  if (first) return HasType(header, "IHDR") ? kPassChunk : kRejectChunk;
  if ((header[4] & 0x20) == 0) return kRejectChunk;  // critical
  filter->fDropping = 1;
  return kDropChunk;
}

size_t Smaller(size_t a, size_t b) { return a < b ? a : b; }

void Process(png_structp png, png_infop info, png_bytep data, size_t count) {
  if (count > 0) png_process_data(png, info, data, count);
}

// What libpng sees in place of a chunk it does not get: an empty private ancillary chunk,
// which it skips.
void ProcessStandIn(png_structp png, png_infop info) {
  png_byte chunk[12] = {0, 0, 0, 0, 'q', 'l', 'D', 'r', 0, 0, 0, 0};
  const uLong crc = crc32(crc32(0, nullptr, 0), chunk + 4, 4);
  for (int i = 0; i < 4; ++i) chunk[8 + i] = png_byte(crc >> (24 - 8 * i));
  png_process_data(png, info, chunk, sizeof chunk);
}

}  // namespace

TPngChunkFilter NewPngChunkFilter(TPngAnimation* animation) {
  TPngChunkFilter filter = {};
  filter.fSignatureLeft = 8;
  filter.fAnimation = animation;
  return filter;
}

OSErr PushFiltered(TPngChunkFilter* filter, png_structp png, png_infop info, png_bytep data, size_t count) {
  size_t at = 0;
  size_t runStart = 0;  // the bytes from here to `at` pass
  while (at < count && !filter->fAfterEnd) {
    const size_t left = count - at;
    if (filter->fSignatureLeft > 0) {
      const size_t take = Smaller(filter->fSignatureLeft, left);
      filter->fSignatureLeft -= UInt32(take);
      at += take;
    } else if (filter->fBodyLeft > 0) {
      const size_t take = Smaller(filter->fBodyLeft, left);
      filter->fBodyLeft -= UInt32(take);
      if (filter->fDropping || filter->fDiverting) {
        Process(png, info, data + runStart, at - runStart);
        runStart = at + take;
      }
      if (filter->fDiverting || filter->fTapping) {
        const OSErr taken = PngAnimationChunkData(filter->fAnimation, data + at, take, filter->fBodyLeft == 0);
        if (taken != noErr) {
          Process(png, info, data + runStart, at + take - runStart);
          return taken;
        }
      }
      at += take;
      if (filter->fBodyLeft == 0 && filter->fInEnd) filter->fAfterEnd = 1;
    } else if (filter->fHeaderLength == 0 && left >= 8) {
      // A whole header in this piece: it joins the run, or the run stops before it.
      const TChunkVerdict verdict = Decide(filter, data + at);
      if (verdict != kPassChunk) {
        Process(png, info, data + runStart, at - runStart);
        if (verdict == kRejectChunk) return kQelErrDecodeFailed;
        ProcessStandIn(png, info);
        runStart = at + 8;
      }
      at += 8;
    } else {
      // A header split between pieces: the run stops before it, and it is held until whole.
      Process(png, info, data + runStart, at - runStart);
      const size_t take = Smaller(size_t(8 - filter->fHeaderLength), left);
      std::memcpy(filter->fHeader + filter->fHeaderLength, data + at, take);
      filter->fHeaderLength = UInt8(filter->fHeaderLength + take);
      at += take;
      runStart = at;
      if (filter->fHeaderLength == 8) {
        filter->fHeaderLength = 0;
        const TChunkVerdict verdict = Decide(filter, filter->fHeader);
        if (verdict == kRejectChunk) return kQelErrDecodeFailed;
        if (verdict == kPassChunk)
          Process(png, info, filter->fHeader, 8);
        else
          ProcessStandIn(png, info);
      }
    }
  }
  // From the end chunk on, everything passes as it comes (libpng ignores it).
  Process(png, info, data + runStart, count - runStart);
  return noErr;
}
