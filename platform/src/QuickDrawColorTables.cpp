// Colour tables: the standard tables of the indexed depths, table seeds, GetCTable copies,
// palettes of indexed pixel maps, the closest-entry search and Color2Index.
#include "QuickDrawColorTable.h"

#include <qelplatform/MacMemory.h>

#include <atomic>
#include <cstring>

namespace qel::platform {
namespace {

// Seeds below this are the ids of the standard tables.
std::atomic<SInt32> sNextSeed{1024};

constexpr RGBColor sTwoBitColors[4] = {
    {0xFFFF, 0xFFFF, 0xFFFF}, {0xACAC, 0xACAC, 0xACAC}, {0x5555, 0x5555, 0x5555}, {0x0000, 0x0000, 0x0000}};

constexpr RGBColor sFourBitColors[16] = {
    {0xFFFF, 0xFFFF, 0xFFFF},  // white
    {0xFC00, 0xF37D, 0x052F},  // yellow
    {0xFFFF, 0x648A, 0x028C},  // orange
    {0xDD6B, 0x08C2, 0x06A2},  // red
    {0xF2D7, 0x0856, 0x84EC},  // magenta
    {0x46E3, 0x0000, 0xA53E},  // purple
    {0x0000, 0x0000, 0xD400},  // blue
    {0x0241, 0xAB54, 0xEAFF},  // cyan
    {0x1F21, 0xB793, 0x1431},  // green
    {0x0000, 0x64AF, 0x11B0},  // dark green
    {0x5600, 0x2C9D, 0x0524},  // brown
    {0x90D7, 0x7160, 0x3A34},  // tan
    {0xC000, 0xC000, 0xC000},  // light grey
    {0x8000, 0x8000, 0x8000},  // medium grey
    {0x4000, 0x4000, 0x4000},  // dark grey
    {0x0000, 0x0000, 0x0000},  // black
};

// Table storage with room for 256 entries, for the four standard tables.
struct TStandardTable {
  alignas(ColorTable) unsigned char fBytes[8 + 8 * 256];
  ColorTable* Table() { return reinterpret_cast<ColorTable*>(fBytes); }
};

void Fill(TStandardTable& storage, SInt32 seed, const RGBColor* colors, int count) {
  ColorTable* table = storage.Table();
  table->ctSeed = seed;
  table->ctFlags = 0;
  table->ctSize = static_cast<SInt16>(count - 1);
  ColorSpec* entries = TableEntries(table);
  for (int i = 0; i < count; ++i) {
    entries[i].value = static_cast<SInt16>(i);
    entries[i].rgb = colors[i];
  }
}

// The 8-bit table: the 6x6x6 cube of the levels FF, CC, 99, 66, 33, 00 from white at 0 without
// its black, then ramps of red, green, blue and grey over the ten levels the cube lacks, and
// black at 255.
void BuildEightBitColors(RGBColor* colors) {
  int i = 0;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        if (r == 5 && g == 5 && b == 5) continue;
        colors[i++] = RGBColor{static_cast<UInt16>((5 - r) * 0x3333), static_cast<UInt16>((5 - g) * 0x3333),
                               static_cast<UInt16>((5 - b) * 0x3333)};
      }
    }
  }
  static constexpr UInt16 kRampLevels[10] = {0xEEEE, 0xDDDD, 0xBBBB, 0xAAAA, 0x8888,
                                             0x7777, 0x5555, 0x4444, 0x2222, 0x1111};
  for (int channel = 0; channel < 4; ++channel) {
    for (UInt16 level : kRampLevels) {
      RGBColor c{0, 0, 0};
      if (channel == 0 || channel == 3) c.red = level;
      if (channel == 1 || channel == 3) c.green = level;
      if (channel == 2 || channel == 3) c.blue = level;
      colors[i++] = c;
    }
  }
  colors[i] = RGBColor{0, 0, 0};
}

struct TStandardTables {
  TStandardTable fTables[4];
  TStandardTables() {
    static constexpr RGBColor kOneBit[2] = {{0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}};
    Fill(fTables[0], 1, kOneBit, 2);
    Fill(fTables[1], 2, sTwoBitColors, 4);
    Fill(fTables[2], 4, sFourBitColors, 16);
    RGBColor eight[256];
    BuildEightBitColors(eight);
    Fill(fTables[3], 8, eight, 256);
  }
};

TStandardTables& Tables() {
  static TStandardTables sTables;
  return sTables;
}

struct TStandardPalettes {
  TPalette fPalettes[4];
  TStandardPalettes() {
    for (int i = 0; i < 4; ++i) BuildPalette(Tables().fTables[i].Table(), 1 << i, fPalettes[i]);
  }
};

}  // namespace

const ColorTable* StandardTable(int depth) {
  TStandardTables& tables = Tables();
  switch (depth) {
    case 1: return tables.fTables[0].Table();
    case 2: return tables.fTables[1].Table();
    case 4: return tables.fTables[2].Table();
    case 8: return tables.fTables[3].Table();
    default: return nullptr;
  }
}

const TPalette& StandardPalette(int depth) {
  static const TStandardPalettes sPalettes;
  switch (depth) {
    case 1: return sPalettes.fPalettes[0];
    case 2: return sPalettes.fPalettes[1];
    case 4: return sPalettes.fPalettes[2];
    default: return sPalettes.fPalettes[3];
  }
}

SInt32 NextTableSeed() { return sNextSeed.fetch_add(1, std::memory_order_relaxed); }

void BuildPalette(const ColorTable* table, int depth, TPalette& palette) {
  palette.fCount = 1 << depth;
  int entries = table && table->ctSize >= 0 ? table->ctSize + 1 : 0;
  if (entries > palette.fCount) entries = palette.fCount;
  palette.fEntries = entries;
  const ColorSpec* colors = table ? TableEntries(table) : nullptr;
  for (int i = 0; i < palette.fCount; ++i) {
    palette.fColors[i] = i < entries ? colors[i].rgb : RGBColor{0, 0, 0};
  }
}

uint32_t ClosestEntry(const TPalette& palette, uint32_t red, uint32_t green, uint32_t blue) {
  uint32_t best = 0;
  uint64_t bestDistance = UINT64_MAX;
  for (int i = 0; i < palette.fEntries; ++i) {
    const RGBColor& c = palette.fColors[i];
    int64_t dr = static_cast<int64_t>(c.red) - red;
    int64_t dg = static_cast<int64_t>(c.green) - green;
    int64_t db = static_cast<int64_t>(c.blue) - blue;
    uint64_t distance = static_cast<uint64_t>(dr * dr + dg * dg + db * db);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT SInt32 GetCTSeed(void) { return NextTableSeed(); }

QEL_EXPORT CTabHandle GetCTable(SInt16 ctID) {
  const ColorTable* standard = StandardTable(ctID);
  if (!standard) return nullptr;
  std::size_t bytes = TableBytes(standard->ctSize + 1);
  Handle h = NewHandle(static_cast<Size>(bytes));
  if (!h) return nullptr;
  std::memcpy(*h, standard, bytes);
  return reinterpret_cast<CTabHandle>(h);
}

QEL_EXPORT void DisposeCTable(CTabHandle ctab) { DisposeHandle(reinterpret_cast<Handle>(ctab)); }

QEL_EXPORT SInt32 Color2Index(const RGBColor* color) {
  if (!color) return 0;
  // An indexed port that is current has its own table, as its own device would: the index
  // must be one of that table's, whatever the screen's depth. Otherwise the main screen's
  // table when its depth is indexed, the 256-colour table when it is not.
  const CGrafPtr port = CurrentPort();
  if (port != nullptr && port->fTablePtr != nullptr) {
    const int depth = port->fPixMap.pixelSize;
    if (depth == 1 || depth == 2 || depth == 4 || depth == 8) {
      TPalette own;
      BuildPalette(port->fTablePtr, depth, own);
      return static_cast<SInt32>(ClosestEntry(own, color->red, color->green, color->blue));
    }
  }
  const TPalette& palette = StandardPalette(MainScreenDepth());
  return static_cast<SInt32>(ClosestEntry(palette, color->red, color->green, color->blue));
}

}  // extern "C"
