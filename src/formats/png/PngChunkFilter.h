// The chunk filter between the read loop and libpng's push reader.
//
// libpng's push reader keeps every chunk other than image data whole before it handles it, and
// grows that buffer anew for each piece it is given: a chunk of n bytes fed in 4096-byte
// pieces costs about n * n / 8192 bytes of copying (16 MiB: seconds, 64 MiB: minutes). The
// decoder uses none of the large ancillary chunks (its only ancillary inputs, tRNS, gAMA, sRGB
// and an iCCP that names sRGB, are far smaller), and a reader may always drop an ancillary
// chunk. So the filter follows chunk boundaries as the bytes stream past and:
// - passes the signature, image data (IDAT) and every chunk of at most kPngLargeChunk bytes;
// - drops a larger ancillary chunk whole, with its checksum, without handing it to libpng;
// - ends the decode with 1202 at a larger critical chunk or a large first chunk, which libpng
//   would only reject after buffering it (no valid IHDR, PLTE or IEND is that large, and a
//   critical chunk nobody knows is fatal);
// - passes everything from the end chunk on, and every header libpng rejects at once (a
//   length above 2^31 - 1, a type that is not four letters), unchanged.
// - hands the animation chunks (acTL, fcTL, fdAT) of any size to the animation, if the decode
//   follows one, and a copy of the IHDR, which frames share (PngAnimation.h);
// - puts an empty unknown ancillary chunk in place of each chunk that does not reach libpng,
//   so that libpng judges the chunk order (a chunk between two image data chunks, say) the
//   same whatever the size of the chunk that stood there.
// Runs of bytes that pass go to png_process_data in one call; a header that arrives in two
// pieces is held (at most 8 bytes) until its length and type are known.
//
// TPngChunkFilter is a plain record and PushFiltered keeps plain locals only: libpng's error
// path may jump out of png_process_data through it.
#pragma once

#include <png.h>

#include <qel/QelDecoderServices.h>

class TPngAnimation;

// Non-image chunks above this size never reach libpng (the largest sRGB profile that libpng
// recognises in an iCCP chunk has 60988 bytes).
constexpr png_uint_32 kPngLargeChunk = 64 * 1024;

struct TPngChunkFilter {
  UInt32 fSignatureLeft;      // bytes of the signature still to pass
  UInt32 fBodyLeft;           // bytes of the current chunk's data and checksum still to come
  Boolean fDropping;          // whether those bytes are dropped
  Boolean fSeenChunk;         // a first chunk has begun
  Boolean fInEnd;             // the current chunk is IEND
  Boolean fAfterEnd;          // IEND has passed: the rest passes as it comes
  UInt8 fHeaderLength;        // bytes of a chunk header held so far
  UInt8 fHeader[8];           // the length and type of the next chunk, while incomplete
  TPngAnimation* fAnimation;  // receives the animation chunks; null: none are followed
  Boolean fDiverting;         // the current chunk's bytes go to the animation instead of libpng
  Boolean fTapping;           // the current chunk's bytes also go to the animation
};

// A filter at the start of a PNG stream; `animation` may be null.
TPngChunkFilter NewPngChunkFilter(TPngAnimation* animation = nullptr);

// Hands the bytes that pass to png_process_data. Answers 0, 1202 when a chunk ends the
// decode (no byte of that chunk reaches libpng), or the code with which the animation ends it
// (a frame limit).
OSErr PushFiltered(TPngChunkFilter* filter, png_structp png, png_infop info, png_bytep data, size_t count);
