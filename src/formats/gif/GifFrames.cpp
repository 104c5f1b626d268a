// Colour tables, blocks and interlaced row order for GIF frames.
#include "gif/GifFrames.h"

#include <cstring>

#include "plugin/QelErrors.h"

namespace {

constexpr SInt32 kTableEntries = 256;

// Where each interlace pass starts and how far apart its rows are.
const SInt32 sPassStart[4] = {0, 4, 2, 1};
const SInt32 sPassStep[4] = {8, 8, 4, 2};

}  // namespace

void StGifColorTable::Make(const ColorMapObject* map) {
  if (fTable != nullptr) DisposeHandle(reinterpret_cast<Handle>(fTable));
  fTable = nullptr;
  const SInt32 bytes = 8 + kTableEntries * 8;
  Handle handle = NewHandleClear(bytes);
  if (handle == nullptr) qel::Throw(memFullErr);
  fTable = reinterpret_cast<CTabHandle>(handle);
  ColorTable& table = **fTable;
  table.ctSeed = GetCTSeed();
  table.ctFlags = 0;
  table.ctSize = kTableEntries - 1;
  const SInt32 mapped = map != nullptr && map->Colors != nullptr ? map->ColorCount : 0;
  for (SInt32 i = 0; i < kTableEntries; ++i) {
    ColorSpec& entry = table.ctTable[i];
    entry.value = static_cast<SInt16>(i);
    if (i < mapped) {
      const GifColorType& c = map->Colors[i];
      entry.rgb = RGBColor{static_cast<UInt16>(c.Red * 0x0101), static_cast<UInt16>(c.Green * 0x0101),
                           static_cast<UInt16>(c.Blue * 0x0101)};
    } else {
      entry.rgb = RGBColor{0, 0, 0};
    }
  }
}

StGifColorTable::~StGifColorTable() {
  if (fTable != nullptr) DisposeHandle(reinterpret_cast<Handle>(fTable));
}

StGifBlock::~StGifBlock() {
  if (fBlock != nullptr) DisposePtr(fBlock);
}

void StGifBlock::Reserve(SInt32 bytes) {
  if (bytes <= fSize && fBlock != nullptr) return;
  if (fBlock != nullptr) DisposePtr(fBlock);
  fBlock = nullptr;
  fSize = 0;
  fBlock = NewPtr(bytes > 0 ? bytes : 1);
  if (fBlock == nullptr) qel::Throw(memFullErr);
  fSize = bytes;
}

bool TGifRowOrder::Next(SInt32& row) {
  if (!fInterlaced) {
    if (fRow + 1 >= fHeight) return false;
    row = ++fRow;
    return true;
  }
  SInt32 next = fRow < 0 ? sPassStart[fPass] : fRow + sPassStep[fPass];
  while (next >= fHeight) {
    if (++fPass >= 4) return false;
    next = sPassStart[fPass];
  }
  fRow = next;
  row = next;
  return true;
}
