// The five libpng callbacks of the PNG decoder: header (make the frame, choose who finishes
// the rows), row (store it in the frame's buffers and report it), end, error and warning.
#include "png/PngAlphaRounding.h"
#include "png/PngAnimation.h"
#include "png/PngDecoder.h"
#include "png/PngTablePacking.h"

#include <cstring>

#include "pixels/OverWhite.h"

namespace {

// Columns whose pixels a pass delivers for the first time, by libpng pass and by image row
// modulo 8: bit c stands for the columns congruent to c modulo 8 (the Adam7 pattern).
const UInt8 sInterlaceMask[7][8] = {
    // clang-format off
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00},
    {0x44, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x55, 0x00, 0x00, 0x00, 0x55, 0x00},
    {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},
    {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},
    // clang-format on
};

// Tells the host the image's size and makes frame 0 (with a mask for files with alpha) through
// the frame writer, into decode.fWriter. Answers the code that ends the decode, or 0.
OSErr MakeFrame(TPngDecode& decode, png_uint_32 width, png_uint_32 height) noexcept {
  // libpng calls the info callback once per image; a second call means damaged data (libpng
  // refuses it right after), and frame 0 has its writer already.
  if (decode.fWriter != nullptr) return kQelErrDecodeFailed;
  try {
    Rect rect = {0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    SetObjectDisplayRect(decode.fPlugin, &rect);
    QelFrameSpec frameSpec;
    InitFrameSpec(&frameSpec);
    frameSpec.fWidth = rect.right;
    frameSpec.fHeight = rect.bottom;
    frameSpec.fMaskDepth = decode.fWithMask ? 16 : 0;
    frameSpec.fSamplesAreDisplayReady = 1;  // libpng's gamma tables have corrected them
    return NewFrameWriter(decode.fPlugin, &frameSpec, &decode.fWriter);
  } catch (...) {
    return kQelErrDecodeFailed;
  }
}

// Pixels per row: the buffer's width, which is the image's, but never more than a row holds.
SInt32 RowPixels(const TPngDecode& decode, const SetPixelRec& image) {
  const SInt32 width = image.bounds.right;
  return width < decode.fWidth ? width : decode.fWidth;
}

// Writes one row into the locked buffers by the decode's row path; `mask` is null without a
// mask buffer.
void WriteRow(const TPngDecode& decode, const SetPixelRec& image, const SetPixelRec* mask, const UInt8* row,
              png_uint_32 rowNumber, UInt8 columnBits) {
  const SInt32 width = RowPixels(decode, image);
  const TPngRowPlan& plan = decode.fRows;
  switch (plan.fPath) {
    case TPngRowPath::kPalette:
      qel::png::WritePaletteRow(&image, row, width, rowNumber, plan.fBitDepth, plan.fPalette, columnBits);
      return;
    case TPngRowPath::kSamples:
      qel::png::WriteSampleRow(&image, mask, row, width, rowNumber, plan.fKind, *plan.fTables, columnBits);
      return;
    case TPngRowPath::kLibpng: break;
  }
  if (mask == nullptr) {
    if (decode.fInterlaced)
      InterlacedRGBTo16bitGWorld(&image, row, width, rowNumber, columnBits, decode.fFourBytePixels);
    else
      RGBSampleTo16bitGWorld(&image, row, width, rowNumber, decode.fFourBytePixels);
  } else if (decode.fInterlaced) {
    InterlacedRGBAlphaTo16bitGWorld(&image, mask, row, width, rowNumber, columnBits);
  } else {
    RGBAlphaTo16bitGWorld(&image, mask, row, width, rowNumber);
  }
}

// Stores one row in the frame's buffers through the decode's frame writer and reports it (the
// writer reports nothing for a frame that is not in the image yet). Answers the code that ends
// the decode, or 0.
OSErr StoreRow(const TPngDecode& decode, UInt8* row, png_uint_32 rowNumber, int pass) noexcept {
  try {
    UInt8 columnBits = 0xFF;
    if (decode.fInterlaced) {
      if (pass < 0 || pass > 6) return kQelErrDecodeFailed;
      columnBits = sInterlaceMask[pass][rowNumber & 7];
    }
    // Rows of a pass that bring no new pixel are still reported, but need no writing.
    if (columnBits != 0) {
      const SetPixelRec& image = *FrameWriterImage(decode.fWriter);
      const bool overWhite = decode.fWithMask && decode.fOverWhite.baseAddr != nullptr;
      const SetPixelRec* mask = !decode.fWithMask ? nullptr
                                : overWhite       ? &decode.fOverWhite
                                                  : FrameWriterMask(decode.fWriter);
      const SInt32 width = RowPixels(decode, image);
      if (mask != nullptr) {
        if (decode.fRoundAlpha) {
          RoundAlpha(decode, row, width);
        } else if (UInt8* bits = PngAnimationFrameZeroLevels(decode.fAnimation, rowNumber)) {
          NoteRoundedLevels(decode, row, width, columnBits, bits);
        }
      }
      // The columns a pass leaves out hold pixels composed already (or the frame's white):
      // opaque levels keep them as they are.
      if (overWhite && columnBits != 0xFF) std::memset(decode.fOverWhite.baseAddr, 0, 2 * static_cast<size_t>(width));
      WriteRow(decode, image, mask, row, rowNumber, columnBits);
      if (overWhite && rowNumber < png_uint_32(image.bounds.bottom))
        qel::pixels::RowOverWhite16(qel::pixels::RowAddress(image, SInt32(rowNumber)), decode.fOverWhite.baseAddr,
                                    width);
    }
    const SInt16 at = static_cast<SInt16>(rowNumber);
    return FrameWriterReportRows(decode.fWriter, at, static_cast<SInt16>(at + 1));
  } catch (...) {
    return kQelErrDecodeFailed;
  }
}

// First row and column, and row and column steps, of each Adam7 pass.
const int sPassStart[7][2] = {{0, 0}, {0, 4}, {4, 0}, {0, 2}, {2, 0}, {0, 1}, {1, 0}};

// The image header as libpng read it.
struct THeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
};

THeader HeaderOf(png_structp png, png_infop info) {
  THeader h;
  png_get_IHDR(png, info, &h.width, &h.height, &h.bitDepth, &h.colorType, &h.interlace, nullptr, nullptr);
  return h;
}

TPngDecode& DecodeOf(png_structp png) { return *static_cast<TPngDecode*>(png_get_progressive_ptr(png)); }

}  // namespace

void ChooseTransformations(png_structp png, png_infop info, int bitDepth, int colorType, int interlace) {
  double fileGamma = kPngDefaultFileGamma;
  if (!png_get_gAMA(png, info, &fileGamma)) fileGamma = kPngDefaultFileGamma;
  png_set_gamma(png, PngScreenGamma(), fileGamma);
  if (interlace == PNG_INTERLACE_ADAM7) png_set_interlace_handling(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_expand(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else if (colorType == PNG_COLOR_TYPE_RGB) {
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_invert_alpha(png);
}

void ChooseRowPath(png_structp png, png_infop info, TPngDecode& decode) {
  // A mask from tRNS comes from libpng's R, G, B, inverted-alpha rows.
  const png_byte fileChannels = png_get_channels(png, info);
  const bool libpngRows = decode.fWithMask && fileChannels != 2 && fileChannels != 4;
  if (ChooseTablePath(png, info, libpngRows, decode.fRows)) return;
  const THeader header = HeaderOf(png, info);
  ChooseTransformations(png, info, header.bitDepth, header.colorType, header.interlace);
}

void SkipUnusedChunks(png_structp png) {
  // Every chunk libpng does not know is skipped, and of the known ones all but those the
  // pixels depend on: the palette and its transparency, gamma, sRGB and an ICC profile.
  static const png_byte sUnused[] =
      "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0tIME\0bKGD\0pHYs\0oFFs\0sBIT\0cHRM";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, sUnused, static_cast<int>(sizeof sUnused / 5));
}

void IgnoreImageDataChecksum(png_structp png) { png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON); }

void TakeRowLayout(png_structp png, png_infop info, TPngDecode& decode) {
  const THeader header = HeaderOf(png, info);
  const png_uint_32 width = header.width;
  const png_uint_32 height = header.height;
  const int interlace = header.interlace;
  ChooseRowPath(png, info, decode);
  png_read_update_info(png, info);
  decode.fWidth = static_cast<SInt32>(width);
  decode.fInterlaced = interlace == PNG_INTERLACE_ADAM7;
  decode.fFourBytePixels = png_get_channels(png, info) == 4;
  decode.fHeight = height;
  decode.fLastPass = 0;
  if (interlace != PNG_INTERLACE_ADAM7) return;
  // The last pass that has pixels in an image of this size.
  for (int pass = 6; pass >= 0; --pass) {
    if (height > png_uint_32(sPassStart[pass][0]) && width > png_uint_32(sPassStart[pass][1])) {
      decode.fLastPass = pass;
      return;
    }
  }
}

extern "C" {

// libpng's own error handling goes on after this returns: it writes the message on the
// standard error stream and jumps back to the decode's recovery point.
void PngErrorReporter(png_structp, png_const_charp) {}

// Warnings are dropped.
void PngWarningReporter(png_structp, png_const_charp) {}

void PngProgressiveInfoCallback(png_structp png, png_infop info) {
  TPngDecode& decode = DecodeOf(png);
  // libpng calls again when another chunk splits the image data: damaged data, and frame 0
  // (its writer held by the decode) must not be made twice.
  if (decode.fWriter != nullptr) {
    decode.fFailure = kQelErrDecodeFailed;
    png_error(png, "image data split by another chunk");
  }
  const THeader header = HeaderOf(png, info);  // a plain record: libpng's error path may jump past it
  const png_uint_32 width = header.width;
  const png_uint_32 height = header.height;
  const png_byte fileChannels = png_get_channels(png, info);

  if (width > kPngMaxSide || height > kPngMaxSide) {
    decode.fFailure = kQelErrDecodeFailed;
    png_error(png, "image wider or higher than 32767 pixels");
  }
  PngAnimationTakeImageHeader(decode.fAnimation, png, info);
  decode.fWithMask = fileChannels == 2 || fileChannels == 4 ||
                     (PngAnimationFrameZeroTransparent(decode.fAnimation) && png_get_valid(png, info, PNG_INFO_tRNS));
  decode.fFailure = MakeFrame(decode, width, height);
  if (decode.fFailure != noErr) png_error(png, "the image's frame could not be made");
  TakeRowLayout(png, info, decode);
}

void PngProgressiveRowCallback(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
  TPngDecode& decode = DecodeOf(png);
  if (row != nullptr) {  // a null row is an image row that this pass leaves as it was
    decode.fFailure = StoreRow(decode, row, rowNumber, pass);
    if (decode.fFailure != noErr) png_error(png, "a row could not be stored");
  }
  if (pass == decode.fLastPass && rowNumber + 1 == decode.fHeight) decode.fRowsComplete = 1;
}

void PngProgressiveEndCallback(png_structp png, png_infop) { DecodeOf(png).fReachedEnd = 1; }

}  // extern "C"
