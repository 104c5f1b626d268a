// What `qelhost info` tells of a PNG file beside what the plug-in reported: the header's bit
// depth, colour type and interlace method, the gamma, and the list of chunks, read from the
// input's bytes as they lie (the decode has read them already), never holding the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TByteFeed;

struct TPngChunkRun {
  std::string type;   // four characters
  int64_t count = 0;  // chunks of this type in a row
  int64_t bytes = 0;  // their data bytes together
};

struct TPngStructure {
  bool isPng = false;  // the input begins with the PNG signature
  bool haveHeader = false;
  uint32_t width = 0, height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  bool haveGamma = false;
  uint32_t gamma = 0;  // gAMA's value: the gamma times 100000
  bool sRGB = false;
  std::vector<TPngChunkRun> chunks;  // consecutive chunks of one type are one run
  std::string problem;               // why the walk stopped before IEND, or ""
};

// Walks the chunks from the signature to IEND or the end of the data. Reads the whole input
// first (a pipe to its end).
TPngStructure ReadPngStructure(TByteFeed& feed);

// The lines `info` prints: "bit depth: ...", "colour type: ...", "interlace: ...",
// "gamma: ...", "chunks: ...". Nothing for an input that is not PNG.
void PrintPngStructure(const TPngStructure& structure);

// The "LABEL: ..." line of a chunk list (PNG's or WebP's), with why the walk stopped early.
void PrintChunkRuns(const char* label, const std::vector<TPngChunkRun>& chunks, const std::string& problem);
