// Animated PNG files made in the tests: a default image and frames described by their
// control fields and pixels, written as acTL, fcTL and fdAT chunks around a still PNG of the
// default image. The file is a list of chunks first, so that a test can break it on purpose
// (drop, repeat or move a chunk, change a field) before it is written with fresh checksums.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PngFixtures.h"

// The file gamma at which the decoder's gamma correction is the identity: its pixels are the
// file's samples, so that an outside reference decoder can be held against it.
constexpr double kNeutralGamma = 1.45 / 2.2;

struct TApngFrame {
  uint32_t width = 1, height = 1, x = 0, y = 0;
  uint16_t delayNum = 10, delayDen = 100;
  uint8_t dispose = 0;  // 0 NONE, 1 BACKGROUND, 2 PREVIOUS
  uint8_t blend = 0;    // 0 SOURCE, 1 OVER
  // Sample c of pixel (x, y) of the frame, as TPngFixture::sample; unused for the default
  // image when it is frame 0.
  std::function<uint16_t(uint32_t x, uint32_t y, int c)> sample;
  int fdatChunks = 1;      // the frame's data split over this many fdAT chunks
  bool emptyFdat = false;  // and one more fdAT holding only its sequence number
};

struct TApng {
  // The image: size, colour type, depth, interlace, palette, tRNS, gamma and the default
  // image's pixels (its sample function).
  TPngFixture image;
  bool defaultIsFrame = true;  // an fcTL before the image data: the default image is frame 0
  uint32_t plays = 0;
  // The frames in order; with defaultIsFrame, frames[0] is the default image's control.
  std::vector<TApngFrame> frames;
};

struct TRawChunk {
  std::string type;
  std::vector<uint8_t> data;  // for fcTL and fdAT beginning with the sequence number
};

std::vector<TRawChunk> ApngChunks(const TApng& apng);
// Signature, then every chunk with its length and checksum.
std::vector<uint8_t> WriteChunks(const std::vector<TRawChunk>& chunks);
inline std::vector<uint8_t> MakeApng(const TApng& apng) { return WriteChunks(ApngChunks(apng)); }

// The same file as a still PNG: every acTL, fcTL and fdAT chunk removed.
std::vector<uint8_t> WithoutAnimation(const std::vector<TRawChunk>& chunks);

uint32_t Big32At(const std::vector<uint8_t>& data, size_t at);
void PutBig32At(std::vector<uint8_t>& data, size_t at, uint32_t value);
