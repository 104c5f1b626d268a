// Colour tables, blocks, row writing and interlaced row order for GIF frames.
#include "gif/GifFrames.h"

#include <cstring>

#include "plugin/QelErrors.h"

namespace {

constexpr SInt32 kTableEntries = 256;

// Where each interlace pass starts and how far apart its rows are.
const SInt32 sPassStart[4] = {0, 4, 2, 1};
const SInt32 sPassStep[4] = {8, 8, 4, 2};

// Fills a set-up record for a world, with the pixels locked; throws 1202 when the writers
// cannot reach every row of it at the depth expected.
void Prepare(GWorldPtr world, SInt16 depth, SetPixelRec& record, GWorldFlags& state) {
  PixMapHandle pixMap = GetGWorldPixMap(world);
  state = GetPixelsState(pixMap);
  if (!LockPixels(pixMap)) qel::Throw(kQelErrDecodeFailed);
  PrepareSetPixel(pixMap, &record);
  if (record.pixelSize != depth || record.rowBytes != GetPixRowBytes(pixMap) || record.baseAddr == nullptr)
    qel::Throw(kQelErrDecodeFailed);
}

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

TGifRowWriter::TGifRowWriter(GWorldPtr world, GWorldPtr mask, SInt16 transparentIndex)
    : fWorld(world), fMask(mask), fTransparentIndex(transparentIndex) {
  if (fWorld == nullptr) qel::Throw(kQelErrDecodeFailed);
  // The destructor does not run when the constructor throws: put the first world back here.
  bool maskTouched = false;
  try {
    Prepare(fWorld, 8, fImage, fWorldState);
    maskTouched = fMask != nullptr;
    if (maskTouched) Prepare(fMask, 1, fMaskRec, fMaskState);
  } catch (...) {
    SetPixelsState(GetGWorldPixMap(fWorld), fWorldState);
    if (maskTouched) SetPixelsState(GetGWorldPixMap(fMask), fMaskState);
    throw;
  }
}

TGifRowWriter::~TGifRowWriter() {
  SetPixelsState(GetGWorldPixMap(fWorld), fWorldState);
  if (fMask != nullptr) SetPixelsState(GetGWorldPixMap(fMask), fMaskState);
}

void TGifRowWriter::WriteRow(SInt16 row, SInt16 width, const UInt8* indices) const {
  const Point start = {row, 0};
  SetPixMapRowPixels(&fImage, &fImage.bounds, start, width, indices);
  if (fMask != nullptr) SetMaskPixMapRowPixels(&fMaskRec, &fMaskRec.bounds, start, width, fTransparentIndex, indices);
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
