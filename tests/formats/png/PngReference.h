// Reference images for the PNG tests: what frame 0 must hold for a PNG file, built with
// libpng's one-shot (non-progressive) reader and the plug-in's transformations, then packed
// as the frame stores pixels: 16-bit x RRRRR GGGGG BBBBB keeping each channel's top five bits,
// and for files whose colour type has alpha a 16-bit grey mask of (255 - alpha) >> 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

struct TPackedImage {
  int width = 0;
  int height = 0;
  bool hasMask = false;
  std::vector<uint16_t> image;  // width * height pixels, row after row
  std::vector<uint16_t> mask;   // the same size when hasMask, else empty

  uint16_t Pixel(int x, int y) const { return image[static_cast<size_t>(y) * width + x]; }
  uint16_t MaskPixel(int x, int y) const { return mask[static_cast<size_t>(y) * width + x]; }
};

bool operator==(const TPackedImage& a, const TPackedImage& b);

// What libpng's one-shot reader reads from (its io pointer): bytes in memory and the offset
// reached. PngReadFromMemory is the read function; it ends with png_error past the end.
struct TPngMemoryInput {
  const std::vector<uint8_t>* bytes;
  size_t offset;
};
void PngReadFromMemory(png_structp png, png_bytep out, size_t count);

// The cleared value of every image and mask pixel: white.
constexpr uint16_t kWhite16 = 0x7FFF;

// Throws std::runtime_error with libpng's message when the file cannot be decoded. The mask
// pixel is the grey of the transparency (255 - alpha) cut to 5 bits, as a still image keeps it;
// with roundedMask rounded to the nearest of the 32 levels, as an animation frame keeps it.
TPackedImage ReferenceImage(const std::vector<uint8_t>& png, bool roundedMask = false);

// A readable account of the first difference, for failure messages ("" when equal).
std::string FirstDifference(const TPackedImage& actual, const TPackedImage& expected);
