/*
 * Compares frame 0 of a decoded object, and its mask if there is one, with a 16-bit reference
 * frame and puts the outcome into words. CompareWithReference fetches both worlds from the bundle
 * and settles missing frames or masks first. CountDiffering then does the pixel work, with -1 for
 * a world that can't be compared.
 */
#include "FrameAccess.h"

#include <qelplatform/QuickDraw.h>

#include <cstring>

namespace qelbench {

namespace {

// Pixels of one world that differ from the reference buffer; -1 when the sizes differ.
int64_t CountDiffering(GWorldPtr world, const uint8_t* reference, const Frame16& frame) {
  PixMapHandle pixMap = GetGWorldPixMap(world);
  if (!pixMap || (*pixMap)->pixelSize != 16) return -1;
  const Rect& bounds = (*pixMap)->bounds;
  if (uint32_t(bounds.right - bounds.left) != frame.width || uint32_t(bounds.bottom - bounds.top) != frame.height)
    return -1;
  // The lock state is saved before LockPixels so that SetPixelsState can put it back after the
  // last read through base.
  GWorldFlags state = GetPixelsState(pixMap);
  if (!LockPixels(pixMap)) return -1;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  SInt32 rowBytes = GetPixRowBytes(pixMap);
  int64_t differing = 0;
  for (uint32_t y = 0; y < frame.height; ++y) {
    // Each buffer is stepped by its own row stride, as the two may differ.
    const uint8_t* a = base + size_t(y) * size_t(rowBytes);
    const uint8_t* b = reference + y * frame.rowBytes;
    // Equal rows are skipped whole. In the others a pixel counts once, even when both of its bytes
    // differ.
    if (std::memcmp(a, b, frame.rowBytes) == 0) continue;
    for (uint32_t x = 0; x < frame.width; ++x)
      if (a[2 * x] != b[2 * x] || a[2 * x + 1] != b[2 * x + 1]) ++differing;
  }
  SetPixelsState(pixMap, state);
  return differing;
}

}  // namespace

std::string CompareWithReference(const PluginBundle& bundle, QelPluginRef object, const Frame16& reference) {
  GWorldPtr image = nullptr, mask = nullptr;
  try {
    image = bundle.GetFrameGWorld(object, 0);
    mask = bundle.GetFrameMaskGWorld(object, 0);
  } catch (...) {
    return "no frame 0";
  }
  if (!image) return "no frame 0";
  if (bool(mask) != bool(reference.mask)) return mask ? "has a mask the reference lacks" : "lacks the mask";
  int64_t diff = CountDiffering(image, reference.image.get(), reference);
  if (diff < 0) return "frame size or depth differs";
  // The mask is held to the same width, height and 16-bit depth as the image.
  int64_t maskDiff = mask ? CountDiffering(mask, reference.mask.get(), reference) : 0;
  if (maskDiff < 0) return "mask size or depth differs";
  if (diff == 0 && maskDiff == 0) return "same";
  return std::to_string(diff) + " pixels, " + std::to_string(maskDiff) + " mask pixels differ";
}

}  // namespace qelbench
