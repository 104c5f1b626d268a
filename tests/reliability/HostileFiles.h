// Hostile PNG files, made in memory: huge ancillary chunks, sizes at and past the limits,
// decompression bombs, empty and tiny chunks by the thousand, data after the end. Each comes
// with the outcome a decode must have. Shared by the hostile-input test and the program that
// times them for the README.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qelplatform/MacTypes.h>

struct THostileFile {
  std::string name;
  std::function<std::vector<uint8_t>()> make;
  OSErr returned = noErr;  // QelPluginDecodeObject's result
  OSErr reported = noErr;  // the one renderingDone report
  bool frameExists = true;
  // When set, frame 0 must equal the reference decode of this file: the same image without
  // what makes the hostile one hostile.
  std::function<std::vector<uint8_t>()> twin;
  // The host's limit on one offscreen world for this decode, in bytes; 0 keeps the default.
  SInt64 gworldByteLimit = 0;
  // A chunk of the file is large enough that the plug-in must keep it from libpng: the decode
  // makes no more allocations than the twin's (libpng would regrow a buffer for every piece).
  bool keptFromLibpng = false;
  // When 0 or more: the chunks reach libpng, which must not pay for them (inflate or keep
  // them); the decode makes at most this many allocations more than the twin's.
  SInt32 extraAllocations = -1;
};

std::vector<THostileFile> HostileFiles();

// Ancillary chunks larger than this are kept from libpng by the plug-in; smaller ones reach
// it. Mirrors the plug-in's own threshold.
constexpr uint32_t kLargeAncillaryChunk = 64 * 1024;

// Building blocks, for tests that make their own variants.
std::vector<uint8_t> PngChunk(const std::string& type, const std::vector<uint8_t>& data);
std::vector<uint8_t> PngOfChunks(const std::vector<std::vector<uint8_t>>& chunks);
std::vector<uint8_t> IhdrChunk(uint32_t width, uint32_t height, int bitDepth, int colorType);
// A small RGB noise image (64 x 48) that the hostile files are built around.
std::vector<uint8_t> BaseImage();
