// TJpegPicture: the decoded image's rows placed upright into the frame by the Exif
// orientation, and the blocks libjpeg writes its rows into.
//
// Contract:
// - The frame (TJpegFrame) has the oriented size: the decoded size, width and height
//   exchanged for orientations 5 to 8.
// - Rows() gives libjpeg room for up to kJpegRowBatch decoded rows, in the layout
//   OutputSpace() names; Put(first, count) places decoded rows first..first+count-1 from
//   there. Orientations 1 and 4, when the frame takes samples unchanged (TJpegFrame::InPlace),
//   have libjpeg store the rows straight into the frame (0xFF R G B, JCS_EXT_XRGB), from the
//   bottom for 4; otherwise rows are R G B x (JCS_EXT_RGBX) written through the frame writer:
//   1 to 4 each row at once (mirrored, or from the bottom, as the orientation says), and 5 to
//   8, whose decoded rows are frame columns, keep the decoded image in a block and write it
//   into the frame when Show() is called (after each pass, and whenever the decoder shows
//   progress); Show() does nothing for 1 to 4. Put reports the rows it placed.
// - Blocks come from the Memory Manager: -108 when one is refused.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <qelplatform/MacTypes.h>

#include "jpeg/JpegFrame.h"

constexpr SInt32 kJpegRowBatch = 16;

// A block from NewPtr, disposed of with its owner; throws -108 when refused.
class StJpegBlock {
 public:
  explicit StJpegBlock(UInt64 bytes);
  ~StJpegBlock();
  StJpegBlock(const StJpegBlock&) = delete;
  StJpegBlock& operator=(const StJpegBlock&) = delete;
  UInt8* Bytes() const { return reinterpret_cast<UInt8*>(fBlock); }

 private:
  Ptr fBlock = nullptr;
};

class TJpegPicture {
 public:
  TJpegPicture(TJpegFrame& frame, SInt32 decodedWidth, SInt32 decodedHeight, int orientation);
  TJpegPicture(const TJpegPicture&) = delete;
  TJpegPicture& operator=(const TJpegPicture&) = delete;

  // The colour space libjpeg is to write (before jpeg_start_decompress).
  J_COLOR_SPACE OutputSpace() const { return fInPlace ? JCS_EXT_XRGB : JCS_EXT_RGBX; }
  // Where libjpeg writes the next rows (up to kJpegRowBatch, none past the last), counting
  // from decoded row `first`.
  JSAMPARRAY Rows(SInt32 first);
  // The first `count` rows of inverted CMYK (as Adobe applications store it) that libjpeg
  // wrote at the last Rows(), turned in place into the layout of OutputSpace(), multiplied
  // as Chromium does (R = C·K/255).
  void CmykToRgb(SInt32 count);
  void Put(SInt32 first, SInt32 count);
  void Show();
  // Rows first..first+count-1 were made from missing data: where libjpeg stored them (in the
  // frame, or the block of 5 to 8) they go back to white; written rows never hold them.
  void Drop(SInt32 first, SInt32 count);
  // Whether rows only reach the frame through Show().
  bool Deferred() const { return fTransposed; }

  // Bytes the decode needs beside the frame for an image of that size and orientation.
  static UInt64 ExtraBytes(SInt32 decodedWidth, SInt32 decodedHeight, int orientation);

 private:
  void PutRow(SInt32 decodedRow, UInt8* samples);

  TJpegFrame& fFrame;
  SInt32 fWidth;   // decoded
  SInt32 fHeight;  // decoded
  int fOrientation;
  bool fTransposed;
  bool fInPlace;
  SInt32 fRowBytes;         // of a decoded row
  StJpegBlock fBatch;       // kJpegRowBatch decoded rows; for 5 to 8 a band of frame rows
  StJpegBlock fWhole;       // for 5 to 8 the decoded image (else empty)
  SInt32 fDecodedRows = 0;  // for 5 to 8: rows 0..fDecodedRows-1 of fWhole hold decoded rows
  JSAMPROW fRowPointers[kJpegRowBatch] = {};
};
