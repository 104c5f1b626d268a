// What `qelhost info` tells of a WebP file beside what the plug-in reported: lossy or
// lossless, alpha, the canvas, animation and the list of chunks, read from the input's bytes
// as they lie (the decode has read them already).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PngStructure.h"

class TByteFeed;

struct TWebPStructure {
  bool isWebP = false;  // the input begins with RIFF, a size, WEBP
  std::string coding;   // "lossy", "lossless", "lossy and lossless" (frames of both), or ""
  bool alpha = false;   // VP8X's alpha flag, an ALPH chunk, or a lossless image's alpha bit
  bool animation = false;
  uint32_t width = 0, height = 0;         // the canvas (VP8X) or the image's own size
  std::vector<TPngChunkRun> chunks;       // the top-level chunks, in order
  std::vector<TPngChunkRun> frameChunks;  // the chunks inside the ANMF chunks, in order
  std::string problem;                    // why the walk stopped before the RIFF size, or ""
};

// Walks the chunks within the RIFF size. Reads the whole input first (a pipe to its end).
TWebPStructure ReadWebPStructure(TByteFeed& feed);

// The lines `info` prints: "webp: ...", "canvas: ...", "chunks: ...", for an animation
// "frame chunks: ...". Nothing for other input.
void PrintWebPStructure(const TWebPStructure& structure);
