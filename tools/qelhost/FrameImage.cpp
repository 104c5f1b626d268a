#include "FrameImage.h"

#include "HostError.h"

namespace {

uint8_t Expand5(unsigned c) { return static_cast<uint8_t>(c << 3 | c >> 2); }

struct TRgb {
  uint8_t r, g, b;
};

bool IsIndexed(int depth) { return depth == 1 || depth == 2 || depth == 4 || depth == 8; }

// The index of pixel x of an indexed row, pixels packed from the high bits of each byte.
unsigned IndexAt(const uint8_t* row, int x, int depth) {
  const int perByte = 8 / depth;
  const unsigned shift = static_cast<unsigned>(8 - depth * (x % perByte + 1));
  return row[x / perByte] >> shift & ((1u << depth) - 1);
}

// One pixel of a 16-bit (x RRRRR GGGGG BBBBB) or 32-bit (x R G B) map, high byte first, or of
// an indexed map through its colour table (an index beyond the table is black; a 1-bit map
// without a table is black where the bit is set).
TRgb PixelAt(const uint8_t* row, int x, int depth, const ColorTable* table = nullptr) {
  if (IsIndexed(depth)) {
    const unsigned index = IndexAt(row, x, depth);
    if (table == nullptr) return depth == 1 && index == 0 ? TRgb{255, 255, 255} : TRgb{0, 0, 0};
    if (static_cast<int>(index) > table->ctSize) return {0, 0, 0};
    const RGBColor& c = table->ctTable[index].rgb;
    return {static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8), static_cast<uint8_t>(c.blue >> 8)};
  }
  if (depth == 16) {
    const unsigned p = static_cast<unsigned>(row[2 * x]) << 8 | row[2 * x + 1];
    return {Expand5(p >> 10 & 31), Expand5(p >> 5 & 31), Expand5(p & 31)};
  }
  const uint8_t* q = row + 4 * x;
  return {q[1], q[2], q[3]};
}

GWorldPtr FrameWorld(GWorldPtr (*get)(QelPluginRef, SInt16), QelPluginRef object) {
  if (get == nullptr) return nullptr;
  try {
    return get(object, 0);
  } catch (...) {
    return nullptr;  // the bundle refused the index: no frame
  }
}

}  // namespace

bool HasFrame(const TPluginApi& api, QelPluginRef object) {
  if (api.GetImageCurFrame != nullptr && api.GetImageCurFrame(object) < 0) return false;
  return FrameWorld(api.GetFrameGWorld, object) != nullptr;
}

bool FrameHasMask(const TPluginApi& api, QelPluginRef object) {
  return HasFrame(api, object) && FrameWorld(api.GetFrameMaskGWorld, object) != nullptr;
}

bool TFrameReader::Lock(GWorldPtr world, TLockedMap& map) {
  map.fPixMap = GetGWorldPixMap(world);
  if (map.fPixMap == nullptr || *map.fPixMap == nullptr) {
    map.fPixMap = nullptr;
    return false;
  }
  map.fState = GetPixelsState(map.fPixMap);
  const bool locked = LockPixels(map.fPixMap);
  map.fBase = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(map.fPixMap));
  map.fRowBytes = GetPixRowBytes(map.fPixMap);
  map.fDepth = (*map.fPixMap)->pixelSize;
  const CTabHandle table = (*map.fPixMap)->pmTable;
  map.fTable = table != nullptr && *table != nullptr ? *table : nullptr;
  return locked && map.fBase != nullptr && (map.fDepth == 16 || map.fDepth == 32 || IsIndexed(map.fDepth));
}

void TFrameReader::Unlock(TLockedMap& map) {
  if (map.fPixMap != nullptr) SetPixelsState(map.fPixMap, map.fState);
  map = TLockedMap{};
}

TFrameReader::TFrameReader(const TPluginApi& api, QelPluginRef object) {
  if (!HasFrame(api, object)) throw THostError(kExitDecodeFailed, "the object has no frame");
  GWorldPtr world = FrameWorld(api.GetFrameGWorld, object);
  GWorldPtr maskWorld = FrameWorld(api.GetFrameMaskGWorld, object);
  if (!Lock(world, fImage)) {
    const int depth = fImage.fDepth;
    Unlock(fImage);
    throw THostError(kExitDecodeFailed, "frame 0 cannot be read (depth " + std::to_string(depth) + ")");
  }
  const Rect bounds = (*fImage.fPixMap)->bounds;
  fWidth = bounds.right - bounds.left;
  fHeight = bounds.bottom - bounds.top;
  if (maskWorld == nullptr) return;
  const bool maskUsable = Lock(maskWorld, fMask) &&
                          (*fMask.fPixMap)->bounds.right - (*fMask.fPixMap)->bounds.left >= fWidth &&
                          (*fMask.fPixMap)->bounds.bottom - (*fMask.fPixMap)->bounds.top >= fHeight;
  if (!maskUsable) {
    Unlock(fMask);
    Unlock(fImage);
    throw THostError(kExitDecodeFailed, "the mask of frame 0 cannot be read");
  }
}

TFrameReader::~TFrameReader() {
  Unlock(fMask);
  Unlock(fImage);
}

void TFrameReader::ReadRow(int y, uint8_t* out) const {
  const uint8_t* row = fImage.fBase + static_cast<ptrdiff_t>(y) * fImage.fRowBytes;
  if (!HasMask()) {
    for (int x = 0; x < fWidth; ++x, out += 3) {
      const TRgb c = PixelAt(row, x, fImage.fDepth, fImage.fTable);
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
    return;
  }
  const uint8_t* maskRow = fMask.fBase + static_cast<ptrdiff_t>(y) * fMask.fRowBytes;
  for (int x = 0; x < fWidth; ++x, out += 4) {
    const TRgb c = PixelAt(row, x, fImage.fDepth, fImage.fTable);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    // A grey (all channels alike), black where opaque; a 1-bit mask is opaque where set.
    const TRgb level = fMask.fDepth == 1 ? PixelAt(maskRow, x, 1) : PixelAt(maskRow, x, fMask.fDepth, fMask.fTable);
    out[3] = static_cast<uint8_t>(255 - level.b);
  }
}
