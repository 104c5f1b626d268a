// Small PNG files made in memory for the cases the PngSuite does not show (big interlaced
// images, a missing gAMA, sizes past 32767, exact lengths), and surgery on PNG bytes:
// chunks inserted, data cut short or damaged with the checksum kept valid.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TPngFixture {
  uint32_t width = 1;
  uint32_t height = 1;
  int colorType = 2;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bitDepth = 8;
  bool interlaced = false;
  int compression = 6;  // zlib level
  double gamma = 0;     // gAMA chunk when above 0
  // Sample c (0-based channel of the file's colour type) of pixel (x, y); for a palette image
  // the index.
  std::function<uint16_t(uint32_t x, uint32_t y, int c)> sample;
  std::vector<uint8_t> palette;  // RGB triples for colour type 3
  // tRNS chunk: alpha per palette entry (colour type 3), or one transparent grey or RGB value.
  std::vector<uint8_t> paletteAlpha;
  bool transparentColor = false;
  uint16_t transparent[3] = {0, 0, 0};
};

std::vector<uint8_t> MakePng(const TPngFixture& fixture);

// A deterministic pseudo-random byte for (x, y, c, seed), for images that compress badly.
uint8_t NoiseByte(uint32_t x, uint32_t y, int c, uint32_t seed);

struct TChunk {
  size_t offset;  // of the length field
  uint32_t length;
  std::string type;
};
std::vector<TChunk> ListChunks(const std::vector<uint8_t>& png);

// The file with a chunk of that type and data (checksum computed) put before the first chunk
// of type `before`.
std::vector<uint8_t> InsertChunk(const std::vector<uint8_t>& png, const std::string& type,
                                 const std::vector<uint8_t>& data, const std::string& before);

// Offset of the first byte of the image data (inside the first IDAT chunk).
size_t FirstIdatData(const std::vector<uint8_t>& png);

// Offset in the file of the byte at `offset` of the uncompressed image data, for files whose
// image data are stored without compression (compression 0).
size_t StoredDataOffset(const std::vector<uint8_t>& png, size_t offset);

// Writes the checksum of every chunk again, after the bytes were changed on purpose.
void FixChecksums(std::vector<uint8_t>& png);

// Adam7 pass (0 to 6) that brings pixel (x, y) of an interlaced image.
int Adam7PassOf(int x, int y);
