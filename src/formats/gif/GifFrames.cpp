// Colour tables, blocks, the mask of the pixels a cut image decoded, and interlaced row order
// for GIF frames.
#include "gif/GifFrames.h"

#include <cstddef>
#include <cstring>

#include "image/StGWorldSetter.h"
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
  // GIF colours are sRGB content: corrected for the display once here, on the table's entries,
  // so that no pixel needs it (no table on an sRGB screen: the colours as stored).
  const UInt8* display = GetSRGBToDisplayTable();
  auto level = [display](UInt8 v) { return static_cast<UInt16>((display != nullptr ? display[v] : v) * 0x0101); };
  for (SInt32 i = 0; i < kTableEntries; ++i) {
    ColorSpec& entry = table.ctTable[i];
    entry.value = static_cast<SInt16>(i);
    if (i < mapped) {
      const GifColorType& c = map->Colors[i];
      entry.rgb = RGBColor{level(c.Red), level(c.Green), level(c.Blue)};
    } else {
      entry.rgb = RGBColor{0, 0, 0};
    }
  }
}

StGifColorTable::~StGifColorTable() {
  if (fTable != nullptr) DisposeHandle(reinterpret_cast<Handle>(fTable));
}

GWorldPtr MakeDecodedPixelsMask(SInt16 width, SInt16 height, SInt32 imageHeight, bool interlaced, SInt32 rows,
                                SInt32 partial) {
  const Rect bounds = {0, 0, height, width};
  GWorldPtr mask = nullptr;
  if (MakeGWorld(&bounds, 1, nullptr, 0, &mask) != noErr) qel::Throw(memFullErr);
  PixMapHandle pixels = GetGWorldPixMap(mask);
  StPixelsState lock(pixels);
  if (!lock.Locked()) {
    DisposeGWorld(mask);
    qel::Throw(memFullErr);
  }
  UInt8* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pixels));
  const SInt32 rowBytes = GetPixRowBytes(pixels);
  TGifRowOrder order(imageHeight, interlaced);
  SInt32 row = 0;
  for (SInt32 delivered = 0; delivered <= rows && order.Next(row); ++delivered) {
    SInt32 count = delivered < rows ? width : partial;
    if (count > width) count = width;
    if (row >= height || count <= 0) continue;
    UInt8* at = base + static_cast<ptrdiff_t>(row) * rowBytes;
    for (SInt32 column = 0; column < count; ++column) at[column >> 3] |= static_cast<UInt8>(0x80u >> (column & 7));
  }
  return mask;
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
