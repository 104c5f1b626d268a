// The libpng side of the PNG decoder: the record one decode keeps for its callbacks, and the
// five callbacks libpng's push reader calls.
//
// Contract:
// - libpng's progressive pointer is the TPngDecode of the running decode. The callbacks reach
//   the plug-in object only through the framework's C services, with decode->fPlugin first.
// - The callbacks let no exception into libpng: C++ work runs in helpers that catch
//   everything, and only after those have returned (their objects destroyed) does a callback
//   end the decode through libpng's error path (png_error), after storing the code in
//   fFailure.
// - TPngDecode is a plain record, so that libpng's longjmp leaves nothing to destroy.
#pragma once

#include <png.h>

#include <qel/QelDecoderServices.h>

#include "png/PngRowPlan.h"

// Bytes read from the data source and pushed into libpng at a time: the size of the host-fed
// source's cache, so that one chunk costs one host call.
constexpr SInt32 kPngChunkSize = 4096;

// The largest width or height a 16-bit rectangle can hold.
constexpr png_uint_32 kPngMaxSide = 32767;

class TPngAnimation;

struct TPngDecode {
  QelPluginRef fPlugin;
  // The image width as libpng delivers rows: no more pixels than this are read from a row.
  SInt32 fWidth;
  // Decided once by the info callback: whether frame 0 has a mask (the file's colour type
  // has alpha), and, after libpng has fixed the row layout, how rows arrive.
  Boolean fWithMask;
  Boolean fInterlaced;
  Boolean fFourBytePixels;
  // Set by the end callback: libpng has read the whole image, up to and including IEND.
  Boolean fReachedEnd;
  // Set once the row callback has been called for the last row of the last pass: every pixel
  // has arrived, whether or not the end chunk follows.
  Boolean fRowsComplete;
  png_uint_32 fHeight;
  int fLastPass;
  // Where rows go: frame 0's writer (rows reported to the image as they come), or an
  // animation frame's, whose frame is aside until whole (nothing reported). Owned outside the
  // record, by an StPngWriterOwner.
  QelFrameWriterRef fWriter;
  // The animation the decode follows, or null: frame 0 of an animation gets a mask also for
  // transparency from tRNS.
  TPngAnimation* fAnimation;
  // Who finishes each row, with the tables it needs; fFourBytePixels is for libpng's rows.
  TPngRowPlan fRows;
  // Why a callback ended the decode through libpng's error path; 0 for libpng's own errors.
  OSErr fFailure;
  // Set by libpng's allocator when it refused a block: an error libpng reports after that is
  // the memory's fault (-108), not the data's.
  Boolean fOutOfMemory;
  // An animation frame's decode: its mask levels are the alpha rounded to the nearest of the
  // mask's 32 levels (the still image's are cut to its 5 high bits), so that the composition
  // of partial alpha stays within one level of the browsers' at 5 bits.
  Boolean fRoundAlpha;
  // An animation frame that replaces its region (blend SOURCE) and can be transparent has no
  // mask world: its mask pixels go to this one row (rowBytes 0, so that every row number
  // lands on it), and each row is composed over white as soon as it is written. baseAddr is
  // null for every other decode.
  SetPixelRec fOverWhite;
};

// Disposes of the frame writer in a decode record's slot when it goes out of scope (also on
// the way out of an exception), which puts the frame's pixel state back.
class StPngWriterOwner {
 public:
  explicit StPngWriterOwner(QelFrameWriterRef& slot) : fSlot(slot) {}
  ~StPngWriterOwner() { Dispose(); }
  StPngWriterOwner(const StPngWriterOwner&) = delete;
  StPngWriterOwner& operator=(const StPngWriterOwner&) = delete;

  void Dispose() {
    DisposeFrameWriter(fSlot);
    fSlot = nullptr;
  }

 private:
  QelFrameWriterRef& fSlot;
};

// Transformations that turn every colour type and depth into 8-bit R, G, B rows with a
// fourth byte (filler 0 or inverted alpha), except grey without tRNS, which stays R, G, B.
void ChooseTransformations(png_structp png, png_infop info, int bitDepth, int colorType, int interlace);
// Chooses who finishes the rows (decode.fRows), from the info callback before
// png_read_update_info: the table writers over the rows as stored, or libpng's
// transformations above, which masks from tRNS need.
void ChooseRowPath(png_structp png, png_infop info, TPngDecode& decode);
// Has libpng skip the chunks the decoder never uses (text, and every chunk libpng does not
// need for the pixels), so that they cost neither inflating nor memory.
void SkipUnusedChunks(png_structp png);
// Has zlib leave the image data's Adler-32 checksum unchecked. libpng counts a mismatch as a
// benign error (a warning) but then drops the last row, which the data hold whole; the
// chunks' own CRCs still guard the bytes. It also spares the checksum's cost on every byte.
void IgnoreImageDataChecksum(png_structp png);
// From an info callback, once the frame's writer is there: chooses the row path, has libpng
// settle its transformations and records in the decode how the rows will arrive (the width
// read from a row, their layout, and the last pass, so that the row callback can tell when the
// last row of the last pass has come).
void TakeRowLayout(png_structp png, png_infop info, TPngDecode& decode);

extern "C" {
// libpng's allocator: blocks from the platform's Memory Manager (NewPtr, DisposePtr), so that
// they obey its allocation-failure switch and count as live blocks. The memory pointer is the
// decode's TPngDecode, whose fOutOfMemory records a refusal.
png_voidp PngAllocate(png_structp png, png_alloc_size_t size);
void PngFree(png_structp png, png_voidp block);

void PngErrorReporter(png_structp png, png_const_charp message);
void PngWarningReporter(png_structp png, png_const_charp message);
void PngProgressiveInfoCallback(png_structp png, png_infop info);
void PngProgressiveRowCallback(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass);
void PngProgressiveEndCallback(png_structp png, png_infop info);
}
