// What the reliability tests share: the files they run over (the PngSuite files that must
// decode, and a corpus photo), one decode through the bundle's entry points with a TestHost
// steered by the test, the three live-object counters, and the figure lines that the README's
// reliability table is filled from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PngBundleHarness.h"

// The PngSuite files in tests/data/pngsuite/ that are valid PNG (all but the x* group), by
// name without ".png"; and one of them read whole.
std::vector<std::string> ValidSuiteNames();
std::vector<uint8_t> SuiteFile(const std::string& name);

// The corpus photo (tests/data/corpus/kodim23.png, 768 x 512 RGB).
std::vector<uint8_t> CorpusPhoto();

// Every platform object that can leak: blocks, worlds and ports, CoreFoundation values. The
// bundle is opened first, so that what it holds for the whole program is not counted.
struct TAllCounts {
  SInt32 blocks;
  SInt32 worlds;
  SInt32 cfObjects;
  bool operator==(const TAllCounts&) const = default;
};
TAllCounts AllLiveCounts();
std::string Describe(const TAllCounts& counts);

// How the TestHost serves one decode.
struct THostSettings {
  SInt32 pieceSize = 0;  // at most this many bytes per data call; 0: no limit
  int failAtCall = 0;    // this data call (1-based) fails with failCode; 0: none does
  OSErr failCode = ioErr;
  SInt32 arrived = -1;  // when not negative, the bytes arrived so far: TestHost::arrived
};

// Makes an object over `data`, decodes it and reads frame 0 back before freeing the object.
// `made` is not noErr when creation failed; nothing else is filled in then.
TDecodeOutcome DecodeWith(const std::vector<uint8_t>& data, const THostSettings& settings);

// Prints one figure for the README's reliability table: "[ figure ] <text>".
void ReportFigure(const std::string& text);
