// Internal to the platform: the standard colour tables, colour table copies and the closest
// entry search that indexed pixel maps, Color2Index and EraseRect share.
#pragma once

#include "QuickDrawPort.h"

#include <cstddef>
#include <cstdint>

namespace qel::platform {

// The standard table of an indexed depth (1, 2, 4, 8); null for any other depth.
const ColorTable* StandardTable(int depth);

// Entries of a table, reached by pointer so that the one-entry array of the record is not indexed.
inline ColorSpec* TableEntries(ColorTable* table) { return table->ctTable; }
inline const ColorSpec* TableEntries(const ColorTable* table) { return table->ctTable; }
inline std::size_t TableBytes(int entries) { return 8 + 8 * static_cast<std::size_t>(entries); }

// A fresh table seed, larger than every one handed out before.
SInt32 NextTableSeed();

// The colours of an indexed pixel map by pixel value: entry i of the table gives the colour of
// value i; values beyond the table's entries are black.
struct TPalette {
  int fCount = 0;    // values of the depth: 2, 4, 16 or 256
  int fEntries = 0;  // how many of them the table gives
  RGBColor fColors[256];
};
void BuildPalette(const ColorTable* table, int depth, TPalette& palette);
// The palette of the standard table of an indexed depth; the 8-bit one for any other depth.
const TPalette& StandardPalette(int depth);

// The value of the entry closest to the colour (squared distance of the 16-bit channels);
// the lowest value wins a tie. A palette without entries gives 0.
uint32_t ClosestEntry(const TPalette& palette, uint32_t red, uint32_t green, uint32_t blue);

}  // namespace qel::platform
