// Where an image goes inside the host's rectangle: proportional fitting in single precision,
// the display flags, and centring. No object is involved.
#include <cmath>
#include <cstdint>

#include "plugin/QelPlugin.h"

namespace {

// The new length of one side: the single-precision product truncated toward zero; a product
// that is not finite gives 0, and one beyond 32 bits is held at the nearest 32-bit value.
SInt32 ScaledLength(SInt32 length, float ratio) {
  const float product = static_cast<float>(length) * ratio;
  if (!std::isfinite(product)) return 0;
  if (product >= 2147483648.0f) return INT32_MAX;
  if (product <= -2147483648.0f) return INT32_MIN;
  return static_cast<SInt32>(product);
}

void MoveRect(Rect& rect, SInt16 dh, SInt16 dv) {
  rect.left = static_cast<SInt16>(rect.left + dh);
  rect.right = static_cast<SInt16>(rect.right + dh);
  rect.top = static_cast<SInt16>(rect.top + dv);
  rect.bottom = static_cast<SInt16>(rect.bottom + dv);
}

// The move that centres [low, high) in [hostLow, hostHigh): the spare pixel of an odd
// difference goes to the low side.
SInt16 CenteringOffset(SInt16 hostLow, SInt16 hostHigh, SInt16 low, SInt16 high) {
  const SInt32 d = (SInt32(hostHigh) - hostLow) - (SInt32(high) - low);
  return static_cast<SInt16>((SInt32(hostHigh) - high) - d / 2);
}

}  // namespace

void QelPlugin::ScaleRectToFit(const Rect& bounds, Rect& rect, unsigned char noEnlarge) {
  const SInt32 rectWidth = SInt32(rect.right) - rect.left;
  const SInt32 rectHeight = SInt32(rect.bottom) - rect.top;
  const float hRatio = static_cast<float>(SInt32(bounds.right) - bounds.left) / static_cast<float>(rectWidth);
  const float vRatio = static_cast<float>(SInt32(bounds.bottom) - bounds.top) / static_cast<float>(rectHeight);
  float ratio = vRatio <= hRatio ? vRatio : hRatio;
  if (std::isnan(hRatio) || std::isnan(vRatio)) ratio = vRatio;
  if (noEnlarge && ratio > 1.0f) return;
  const SInt32 height = ScaledLength(rectHeight, ratio);
  const SInt32 width = ScaledLength(rectWidth, ratio);
  rect.bottom = static_cast<SInt16>(rect.top + height);
  rect.right = static_cast<SInt16>(rect.left + width);
}

void QelPlugin::ScaleRectWithFlags(UInt32 flags, const Rect& imageRect, const Rect& hostRect, Rect& result) {
  Rect r = imageRect;
  if (flags & kDisplayScale) {
    if (flags & kDisplayKeepProportions)
      ScaleRectToFit(hostRect, r, (flags & kDisplayNoEnlarge) ? 1 : 0);
    else
      r = hostRect;
  }

  SInt16 dh;
  if (flags & kDisplayCenterHorizontally)
    dh = CenteringOffset(hostRect.left, hostRect.right, r.left, r.right);
  else if (flags & kDisplayAlignRight)
    dh = static_cast<SInt16>(SInt32(hostRect.right) - r.right);
  else
    dh = static_cast<SInt16>(SInt32(hostRect.left) - r.left);
  MoveRect(r, dh, 0);

  SInt16 dv;
  if (flags & kDisplayCenterVertically)
    dv = CenteringOffset(hostRect.top, hostRect.bottom, r.top, r.bottom);
  else if (flags & kDisplayAlignBottom)
    dv = static_cast<SInt16>(SInt32(hostRect.bottom) - r.bottom);
  else
    dv = static_cast<SInt16>(SInt32(hostRect.top) - r.top);
  MoveRect(r, 0, dv);

  result = r;
}

void QelPlugin::CenterRect(const Rect& hostRect, Rect& rect) {
  MoveRect(rect, CenteringOffset(hostRect.left, hostRect.right, rect.left, rect.right),
           CenteringOffset(hostRect.top, hostRect.bottom, rect.top, rect.bottom));
}
