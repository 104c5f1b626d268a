/*
 * Decodes a PNG held in memory with libpng's sequential reader and packs the result into 16-bit
 * image and mask pixels for comparison. ReferenceImage owns the buffers and the libpng structs,
 * ReadRaw sets up the transformations and fills 8-bit RGB or RGBA rows, and Pack reduces them to
 * five bits a channel. Errors travel by longjmp from ThrowingError to ReadRaw, and turn into a C++
 * exception only once the libpng structs are destroyed. FirstDifference then describes where two
 * packed images part.
 */
#include "PngReference.h"

#include <csetjmp>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <png.h>

#include <qelplatform/QelPlatformHost.h>

namespace {

void ThrowingError(png_structp png, png_const_charp message) {
  // The error pointer is the message string in ReferenceImage, which outlives the jump, so the
  // text is still there for the exception.
  std::string* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  // An error handler must not return to libpng; this lands at the setjmp in ReadRaw.
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void SilentWarning(png_structp, png_const_charp) {}

struct TRawImage {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  // Channels as stored in the file, against channels per pixel after the transformations: grey
  // with alpha has 2 and 4.
  int fileChannels = 0;
  int rowChannels = 0;
  std::vector<uint8_t> pixels;
};

// The one-shot read, kept apart from anything with a destructor because of libpng's longjmp.
bool ReadRaw(png_structp png, png_infop info, TPngMemoryInput* input, TRawImage* raw, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, input, PngReadFromMemory);
  png_read_info(png, info);
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &raw->width, &raw->height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  // Read before any transformation is set, so that a real alpha channel can later be told from
  // alpha made out of a tRNS chunk.
  raw->fileChannels = png_get_channels(png, info);

  double fileGamma = 0;
  if (!png_get_gAMA(png, info, &fileGamma)) fileGamma = 0.45455;  // the plug-in's default
  png_set_gamma(png, QelGetDisplayGamma(), fileGamma);            // the plug-in's screen gamma
  // With this set, png_read_image runs all the passes and leaves complete rows.
  if (interlace == PNG_INTERLACE_ADAM7) png_set_interlace_handling(png);
  // Expansion turns palette indices into RGB, small grey samples into 8 bits and tRNS into an
  // alpha channel.
  if (colorType == PNG_COLOR_TYPE_PALETTE || png_get_valid(png, info, PNG_INFO_tRNS) ||
      (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8))
    png_set_expand(png);
  if (bitDepth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Has to follow every transformation request and precede the channel and row size queries, which
  // otherwise would describe the untransformed file.
  png_read_update_info(png, info);

  raw->rowChannels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  raw->pixels.assign(rowBytes * raw->height, 0);
  rows->resize(raw->height);
  for (png_uint_32 y = 0; y < raw->height; ++y) (*rows)[y] = raw->pixels.data() + y * rowBytes;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return true;
}

uint16_t Pack(uint8_t r, uint8_t g, uint8_t b) {
  // For example, (255, 128, 0) becomes 31, 16 and 0, packed as 0x7E00.
  return static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

}  // namespace

void PngReadFromMemory(png_structp png, png_bytep out, size_t count) {
  TPngMemoryInput* input = static_cast<TPngMemoryInput*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when all count bytes are there.
  if (input->offset + count > input->bytes->size()) png_error(png, "read past the end of the data");
  std::memcpy(out, input->bytes->data() + input->offset, count);
  input->offset += count;
}

bool operator==(const TPackedImage& a, const TPackedImage& b) {
  return a.width == b.width && a.height == b.height && a.hasMask == b.hasMask && a.image == b.image && a.mask == b.mask;
}

TPackedImage ReferenceImage(const std::vector<uint8_t>& png, bool roundedMask) {
  std::string message;
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, ThrowingError, SilentWarning);
  png_infop info = png_create_info_struct(reader);
  TPngMemoryInput input = {&png, 0};
  TRawImage raw;
  std::vector<png_bytep> rows;
  const bool ok = ReadRaw(reader, info, &input, &raw, &rows);
  // Done before either throw below, so the structs are released on failure too.
  png_destroy_read_struct(&reader, &info, nullptr);
  if (!ok) throw std::runtime_error("reference decode failed: " + message);
  if (raw.rowChannels != 3 && raw.rowChannels != 4) throw std::runtime_error("unexpected row layout");

  TPackedImage out;
  out.width = static_cast<int>(raw.width);
  out.height = static_cast<int>(raw.height);
  // Goes by the file's channels, not the row's: a palette image with tRNS has 4-channel rows but
  // gets no mask.
  out.hasMask = raw.fileChannels == 2 || raw.fileChannels == 4;
  out.image.resize(static_cast<size_t>(out.width) * out.height);
  if (out.hasMask) out.mask.resize(out.image.size());
  for (size_t i = 0; i < out.image.size(); ++i) {
    // Samples are 8 bits by now and the rows have no padding, so pixel i can be found without
    // going through its row.
    const uint8_t* p = raw.pixels.data() + i * raw.rowChannels;
    out.image[i] = Pack(p[0], p[1], p[2]);
    if (out.hasMask) {
      // Inverted, so an opaque pixel gives 0 and a fully transparent one gives white, 0x7FFF.
      uint8_t level = static_cast<uint8_t>(255 - p[3]);
      // Rounds to a level from 0 to 31, then multiplies by 8 to cancel the shift in Pack. Alpha
      // 250 gives 5, which rounds to level 1; plain truncation would give 0.
      if (roundedMask) level = static_cast<uint8_t>(8 * ((level * 31 + 127) / 255));
      out.mask[i] = Pack(level, level, level);
    }
  }
  return out;
}

std::string FirstDifference(const TPackedImage& actual, const TPackedImage& expected) {
  std::ostringstream text;
  // Size and mask presence are compared first because the pixel loops index both images with the
  // same coordinates.
  if (actual.width != expected.width || actual.height != expected.height)
    text << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
         << expected.height;
  else if (actual.hasMask != expected.hasMask)
    text << "mask " << actual.hasMask << ", expected " << expected.hasMask;
  else
    for (int y = 0; y < actual.height && text.tellp() == 0; ++y)
      for (int x = 0; x < actual.width; ++x) {
        if (actual.Pixel(x, y) != expected.Pixel(x, y)) {
          text << std::hex << "pixel (" << std::dec << x << ", " << y << ") is 0x" << std::hex << actual.Pixel(x, y)
               << ", expected 0x" << expected.Pixel(x, y);
          // Leaves only the inner loop; the outer one stops because text is no longer empty.
          break;
        }
        if (actual.hasMask && actual.MaskPixel(x, y) != expected.MaskPixel(x, y)) {
          text << "mask (" << std::dec << x << ", " << y << ") is 0x" << std::hex << actual.MaskPixel(x, y)
               << ", expected 0x" << expected.MaskPixel(x, y);
          break;
        }
      }
  return text.str();
}
