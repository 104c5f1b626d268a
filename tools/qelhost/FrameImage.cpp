#include "FrameImage.h"

#include "HostError.h"

namespace {

// Holds a world's pixels in place while they are read, and puts back the state it found.
class StPixelsLock {
 public:
  explicit StPixelsLock(GWorldPtr world)
      : fPixMap(GetGWorldPixMap(world)), fState(GetPixelsState(fPixMap)), fLocked(LockPixels(fPixMap)) {}
  ~StPixelsLock() { SetPixelsState(fPixMap, fState); }
  StPixelsLock(const StPixelsLock&) = delete;
  StPixelsLock& operator=(const StPixelsLock&) = delete;

  PixMapHandle PixMap() const { return fPixMap; }
  bool Locked() const { return fLocked; }

 private:
  PixMapHandle fPixMap;
  GWorldFlags fState;
  bool fLocked;
};

uint8_t Expand5(unsigned c) {
  return static_cast<uint8_t>(c << 3 | c >> 2);
}

struct TRgb {
  uint8_t r, g, b;
};

// One pixel of a 16-bit (x RRRRR GGGGG BBBBB) or 32-bit (x R G B) map, high byte first.
TRgb PixelAt(const uint8_t* row, int x, int depth) {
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

TFrameImage ReadFrame(const TPluginApi& api, QelPluginRef object) {
  if (!HasFrame(api, object)) throw THostError(kExitDecodeFailed, "the object has no frame");
  GWorldPtr world = FrameWorld(api.GetFrameGWorld, object);
  GWorldPtr maskWorld = FrameWorld(api.GetFrameMaskGWorld, object);

  StPixelsLock image(world);
  const Rect bounds = (*image.PixMap())->bounds;
  const int depth = (*image.PixMap())->pixelSize;
  if (!image.Locked() || (depth != 16 && depth != 32))
    throw THostError(kExitDecodeFailed, "frame 0 cannot be read (depth " + std::to_string(depth) + ")");

  TFrameImage frame;
  frame.width = bounds.right - bounds.left;
  frame.height = bounds.bottom - bounds.top;
  frame.hasMask = maskWorld != nullptr;
  frame.samples.resize(static_cast<size_t>(frame.width) * frame.height * frame.Channels());

  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(image.PixMap()));
  const SInt32 rowBytes = GetPixRowBytes(image.PixMap());
  uint8_t* out = frame.samples.data();
  if (!frame.hasMask) {
    for (int y = 0; y < frame.height; ++y) {
      const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
      for (int x = 0; x < frame.width; ++x, out += 3) {
        const TRgb c = PixelAt(row, x, depth);
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
      }
    }
    return frame;
  }

  StPixelsLock mask(maskWorld);
  const Rect maskBounds = (*mask.PixMap())->bounds;
  const int maskDepth = (*mask.PixMap())->pixelSize;
  if (!mask.Locked() || (maskDepth != 16 && maskDepth != 32) || maskBounds.right - maskBounds.left < frame.width ||
      maskBounds.bottom - maskBounds.top < frame.height)
    throw THostError(kExitDecodeFailed, "the mask of frame 0 cannot be read");
  const uint8_t* maskBase = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(mask.PixMap()));
  const SInt32 maskRowBytes = GetPixRowBytes(mask.PixMap());
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
    const uint8_t* maskRow = maskBase + static_cast<ptrdiff_t>(y) * maskRowBytes;
    for (int x = 0; x < frame.width; ++x, out += 4) {
      const TRgb c = PixelAt(row, x, depth);
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
      out[3] = static_cast<uint8_t>(255 - PixelAt(maskRow, x, maskDepth).b);  // a grey: all channels alike
    }
  }
  return frame;
}
