// Rows of 8-bit RGB or grey samples stored as 16-bit or 32-bit pixels, and the conversion of
// a colour into the pixel value of a depth.
#include <bit>
#include <cstring>

#include "pixels/Pixels.h"

namespace {

using qel::pixels::Grey555;
using qel::pixels::RowAddress;
using qel::pixels::SampleRowFits;
using qel::pixels::Store16;

bool RowFits(const SetPixelRec* record, const UInt8* samples, SInt32 count, SInt32 row, UInt8 depth) {
  return record != nullptr && samples != nullptr && record->baseAddr != nullptr &&
         SampleRowFits(*record, count, row, depth);
}

// 32-bit pixels: a first byte that carries no colour (0xFF), then R, G, B; samples kStep
// bytes apart, so a three-byte row is never read past its last sample.
template <int kStep>
void WriteRGB32(UInt8* __restrict destination, const UInt8* __restrict samples, SInt32 count) {
  if constexpr (kStep == 4) {
    // Four bytes at a time: R G B x becomes 0xFF R G B by a shift of the word, which the
    // compiler turns into vector code (a photo's rows pass here at memory speed).
    for (SInt32 i = 0; i < count; ++i) {
      UInt32 word;
      std::memcpy(&word, samples + 4 * static_cast<ptrdiff_t>(i), 4);
      if constexpr (std::endian::native == std::endian::little)
        word = word << 8 | 0xFFu;
      else
        word = word >> 8 | 0xFF000000u;
      std::memcpy(destination + 4 * static_cast<ptrdiff_t>(i), &word, 4);
    }
    return;
  }
  for (SInt32 i = 0; i < count; ++i, destination += 4, samples += kStep) {
    destination[0] = 0xFF;
    destination[1] = samples[0];
    destination[2] = samples[1];
    destination[3] = samples[2];
  }
}

// A value whose bytes, in the machine's own order, are the given pixel bytes.
template <size_t kBytes>
UInt32 StoredForm(const UInt8 (&bytes)[kBytes]) {
  static_assert(kBytes == 2 || kBytes == 4);
  if constexpr (kBytes == 2) {
    UInt16 value;
    std::memcpy(&value, bytes, 2);
    return value;
  } else {
    UInt32 value;
    std::memcpy(&value, bytes, 4);
    return value;
  }
}

}  // namespace

extern "C" {

QEL_EXPORT void RGBSampleTo32bitGWorld(const SetPixelRec* record, const UInt8* samples, SInt32 count, SInt32 row,
                                       Boolean fourBytePixels) {
  if (!RowFits(record, samples, count, row, 32)) return;
  UInt8* destination = RowAddress(*record, row);
  if (fourBytePixels)
    WriteRGB32<4>(destination, samples, count);
  else
    WriteRGB32<3>(destination, samples, count);
}

QEL_EXPORT void GrayscaleSampleTo16bitGWorld(const SetPixelRec* record, const UInt8* samples, SInt32 count,
                                             SInt32 row) {
  if (!RowFits(record, samples, count, row, 16)) return;
  UInt8* destination = RowAddress(*record, row);
  for (SInt32 i = 0; i < count; ++i) Store16(destination + 2 * static_cast<ptrdiff_t>(i), Grey555(samples[i]));
}

QEL_EXPORT void GrayscaleSampleTo32bitGWorld(const SetPixelRec* record, const UInt8* samples, SInt32 count,
                                             SInt32 row) {
  if (!RowFits(record, samples, count, row, 32)) return;
  UInt8* destination = RowAddress(*record, row);
  for (SInt32 i = 0; i < count; ++i, destination += 4) {
    destination[0] = 0x01;
    destination[1] = destination[2] = destination[3] = samples[i];
  }
}

QEL_EXPORT UInt32 RGBToDirectPixel(const RGBColor* color, UInt8 depth) {
  if (color == nullptr) return 0;
  switch (depth) {
    case 1:  // index 1 is black: a dark red channel gives it
      return color->red < 0x7FFF ? 1 : 0;
    case 2:
    case 4:
    case 8: return static_cast<UInt32>(::Color2Index(color));
    case 16: {
      const UInt16 pixel =
          static_cast<UInt16>((color->red >> 11) << 10 | (color->green >> 11) << 5 | color->blue >> 11);
      const UInt8 bytes[2] = {static_cast<UInt8>(pixel >> 8), static_cast<UInt8>(pixel)};
      return StoredForm(bytes);
    }
    case 32: {
      const UInt8 bytes[4] = {0x00, static_cast<UInt8>(color->red >> 8), static_cast<UInt8>(color->green >> 8),
                              static_cast<UInt8>(color->blue >> 8)};
      return StoredForm(bytes);
    }
    default: return 0;
  }
}

}  // extern "C"
