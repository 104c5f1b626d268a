// What `qelhost info` tells of a JPEG file beside what the plug-in reported: the frame header's
// size, components, colour space and subsampling, the coding (baseline, extended, progressive,
// Huffman or arithmetic), the Exif orientation, the restart interval and the markers present,
// read from the input's bytes as they lie (the decode has read them already).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TByteFeed;

struct TJpegMarkerRun {
  std::string name;   // "DQT", "APP1 (Exif)", "SOS", ...
  int64_t count = 0;  // markers of this name in a row
};

struct TJpegComponent {
  int id = 0, h = 1, v = 1;
};

struct TJpegStructure {
  bool isJpeg = false;  // the input begins FF D8 FF
  bool haveFrame = false;
  int sof = 0;  // the frame marker's code (0xC0 ..)
  uint32_t width = 0, height = 0;
  int precision = 0;
  std::vector<TJpegComponent> components;
  bool jfif = false;
  bool adobe = false;
  int adobeTransform = -1;
  int orientation = 1;
  int restartInterval = 0;
  std::vector<TJpegMarkerRun> markers;
  std::string problem;  // why the walk stopped before EOI, or ""
};

// Walks the markers from SOI to EOI or the end of the data (entropy-coded data skipped).
// Reads the whole input first (a pipe to its end).
TJpegStructure ReadJpegStructure(TByteFeed& feed);

// The lines `info` prints: "components: ...", "colour space: ...", "subsampling: ...",
// "coding: ...", "orientation: ...", "restart interval: ...", "markers: ...". Nothing for an
// input that is not JPEG.
void PrintJpegStructure(const TJpegStructure& structure);
