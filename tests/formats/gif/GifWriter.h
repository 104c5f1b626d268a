// GifWriter: GIF files made in the tests from a description, written with giflib's encoder
// (its LZW coder clears the code table when it is full), so that every case a decoder must
// meet can be built in a few lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TGifColor {
  uint8_t r, g, b;
  bool operator==(const TGifColor&) const = default;
};

// One image of the file, with the graphic control extension before it when hasControl.
struct TGifImageDesc {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<TGifColor> localTable;  // empty: none (a power of two from 2 to 256 otherwise)
  bool interlaced = false;
  std::vector<uint8_t> pixels;  // width * height indices, row by row
  bool hasControl = false;
  int delay = 0;         // hundredths
  int disposal = 0;      // 0 to 3 as the file stores it
  int transparent = -1;  // index, or -1
  bool userInput = false;
  std::vector<std::string> commentsBefore;  // comment extensions written before the image
};

struct TGifDesc {
  int width = 0, height = 0;
  std::vector<TGifColor> globalTable;  // empty: none
  // Written with a global table for the coder, then the table is cut out of the file: the
  // images have no colour table at all (giflib's encoder cannot write that by itself).
  bool dropGlobalTable = false;
  bool gif89 = true;
  int loopCount = -1;  // the NETSCAPE2.0 extension's count; -1: no extension
  std::vector<TGifImageDesc> images;
  std::vector<std::string> commentsAtEnd;
};

// The file's bytes; throws std::runtime_error when giflib refuses the description.
std::vector<uint8_t> WriteGif(const TGifDesc& desc);

// Colour tables and pixels for the cases.
std::vector<TGifColor> DistinctTable(int entries, int seed = 0);  // every entry its own colour
std::vector<uint8_t> NoisePixels(int width, int height, int colors, uint32_t seed);
std::vector<uint8_t> PatternPixels(int width, int height, int colors, int seed = 0);

// The rows of an image in the order an interlaced file stores them.
std::vector<int> InterlacedRowOrder(int height);
