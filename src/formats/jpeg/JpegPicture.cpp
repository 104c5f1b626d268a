// Decoded rows placed upright into the frame.
#include "jpeg/JpegPicture.h"

#include <cstring>

#include "jpeg/JpegExif.h"
#include "plugin/QelErrors.h"

namespace {

constexpr SInt32 kSampleBytes = 4;  // R G B x
// Frame rows Show() turns at once: each decoded row then gives a run of neighbouring pixels
// (most of a cache line) to that many frame rows, instead of one pixel to one.
constexpr SInt32 kTurnBand = 16;

// Reverses a row of 4-byte pixels in place.
void MirrorRow(UInt8* samples, SInt32 count) {
  UInt32* pixels = reinterpret_cast<UInt32*>(samples);
  for (SInt32 a = 0, b = count - 1; a < b; ++a, --b) {
    const UInt32 kept = pixels[a];
    pixels[a] = pixels[b];
    pixels[b] = kept;
  }
}

}  // namespace

StJpegBlock::StJpegBlock(UInt64 bytes) {
  if (bytes > UInt64(0x7FFFFFFF)) qel::Throw(memFullErr);
  fBlock = NewPtr(static_cast<SInt32>(bytes > 0 ? bytes : 1));
  if (fBlock == nullptr) qel::Throw(memFullErr);
}

StJpegBlock::~StJpegBlock() { DisposePtr(fBlock); }

UInt64 TJpegPicture::ExtraBytes(SInt32 decodedWidth, SInt32 decodedHeight, int orientation) {
  const UInt64 row = UInt64(decodedWidth) * kSampleBytes;
  if (!OrientationTransposes(orientation)) return row * kJpegRowBatch;
  return row * UInt64(decodedHeight) + UInt64(decodedHeight) * kSampleBytes * kTurnBand;
}

TJpegPicture::TJpegPicture(TJpegFrame& frame, SInt32 decodedWidth, SInt32 decodedHeight, int orientation)
    : fFrame(frame),
      fWidth(decodedWidth),
      fHeight(decodedHeight),
      fOrientation(orientation),
      fTransposed(OrientationTransposes(orientation)),
      fInPlace((orientation == 1 || orientation == 4) && frame.InPlace()),
      fRowBytes(decodedWidth * kSampleBytes),
      fBatch(fTransposed ? UInt64(decodedHeight) * kSampleBytes * kTurnBand
             : fInPlace  ? 0
                         : UInt64(fRowBytes) * kJpegRowBatch),
      fWhole(fTransposed ? UInt64(fRowBytes) * UInt64(decodedHeight) : 0) {}

JSAMPARRAY TJpegPicture::Rows(SInt32 first) {
  // libjpeg is asked for no more rows than remain; it takes them a row group at a time (two
  // rows for most photos), so this runs for every couple of rows and keeps to the point.
  const SInt32 count = fHeight - first < kJpegRowBatch ? fHeight - first : kJpegRowBatch;
  if (fTransposed) {
    UInt8* row = fWhole.Bytes() + static_cast<ptrdiff_t>(first) * fRowBytes;
    for (SInt32 i = 0; i < count; ++i, row += fRowBytes) fRowPointers[i] = row;
  } else if (fInPlace) {
    const bool fromBottom = fOrientation == 4;
    for (SInt32 i = 0; i < count; ++i)
      fRowPointers[i] = fFrame.RowAddress(fromBottom ? fHeight - 1 - (first + i) : first + i);
  } else {
    for (SInt32 i = 0; i < count; ++i) fRowPointers[i] = fBatch.Bytes() + static_cast<ptrdiff_t>(i) * fRowBytes;
  }
  return fRowPointers;
}

void TJpegPicture::Put(SInt32 first, SInt32 count) {
  if (count <= 0) return;
  if (fTransposed) {
    // The rows are in the block; Show() writes them.
    if (first + count > fDecodedRows) fDecodedRows = first + count;
    return;
  }
  if (!fInPlace)
    for (SInt32 i = 0; i < count; ++i) PutRow(first + i, fRowPointers[i]);
  // Orientations 3 and 4 fill the frame from the bottom.
  const bool flipped = fOrientation == 3 || fOrientation == 4;
  if (flipped)
    fFrame.ReportRows(fHeight - (first + count), fHeight - first);
  else
    fFrame.ReportRows(first, first + count);
}

void TJpegPicture::PutRow(SInt32 decodedRow, UInt8* samples) {
  if (fOrientation == 2 || fOrientation == 3) MirrorRow(samples, fWidth);
  const SInt32 row = fOrientation == 3 || fOrientation == 4 ? fHeight - 1 - decodedRow : decodedRow;
  fFrame.WriteRow(row, samples, fWidth);
}

void TJpegPicture::Show() {
  if (!fTransposed) return;
  // Frame row Y is decoded column x = Y (5, 6) or x = width-1-Y (7, 8); frame column X is
  // decoded row y = X (5, 8) or y = height-1-X (6, 7).
  const bool columnsFromRight = fOrientation == 7 || fOrientation == 8;
  const bool rowsFromBottom = fOrientation == 6 || fOrientation == 7;
  const UInt32* whole = reinterpret_cast<const UInt32*>(fWhole.Bytes());
  UInt32* band = reinterpret_cast<UInt32*>(fBatch.Bytes());  // kTurnBand frame rows of fHeight
  for (SInt32 top = 0; top < fWidth; top += kTurnBand) {
    const SInt32 rows = fWidth - top < kTurnBand ? fWidth - top : kTurnBand;
    for (SInt32 X = 0; X < fHeight; ++X) {
      const SInt32 y = rowsFromBottom ? fHeight - 1 - X : X;
      const UInt32* decoded = whole + static_cast<ptrdiff_t>(y) * fWidth;
      if (y >= fDecodedRows) {
        // Not decoded yet (the block holds nothing there): white, as the frame shows it.
        for (SInt32 j = 0; j < rows; ++j) band[static_cast<ptrdiff_t>(j) * fHeight + X] = 0xFFFFFFFFu;
      } else if (columnsFromRight) {
        const UInt32* from = decoded + (fWidth - 1 - top);
        for (SInt32 j = 0; j < rows; ++j) band[static_cast<ptrdiff_t>(j) * fHeight + X] = from[-j];
      } else {
        const UInt32* from = decoded + top;
        for (SInt32 j = 0; j < rows; ++j) band[static_cast<ptrdiff_t>(j) * fHeight + X] = from[j];
      }
    }
    for (SInt32 j = 0; j < rows; ++j)
      fFrame.WriteRow(top + j, reinterpret_cast<const UInt8*>(band + static_cast<ptrdiff_t>(j) * fHeight), fHeight);
  }
  fFrame.ReportRows(0, fWidth);
}

void TJpegPicture::Drop(SInt32 first, SInt32 count) {
  if (count <= 0 || !(fTransposed || fInPlace)) return;
  Rows(first);
  for (SInt32 i = 0; i < count; ++i) std::memset(fRowPointers[i], 0xFF, static_cast<size_t>(fRowBytes));
}

void TJpegPicture::CmykToRgb(SInt32 count) {
  // R G B x: colours in bytes 0 to 2; 0xFF R G B: in bytes 1 to 3.
  const int at = fInPlace ? 1 : 0;
  for (SInt32 r = 0; r < count; ++r) {
    UInt8* p = fRowPointers[r];
    for (SInt32 x = 0; x < fWidth; ++x, p += kSampleBytes) {
      const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      p[at] = static_cast<UInt8>(c * k / 255);
      p[at + 1] = static_cast<UInt8>(m * k / 255);
      p[at + 2] = static_cast<UInt8>(y * k / 255);
      p[fInPlace ? 0 : 3] = 0xFF;
    }
  }
}
