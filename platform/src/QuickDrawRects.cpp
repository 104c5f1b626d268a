// Rectangles and coordinates: SetRect, OffsetRect, EmptyRect, SectRect, MapRect, and the
// conversions between a port's local coordinates and the screen's.
#include "QuickDrawPort.h"

#include <algorithm>
#include <cstdint>

namespace qel::platform {
namespace {

// Coordinates are 16-bit: sums wrap as the 16-bit fields do.
SInt16 Wrap(int32_t value) { return static_cast<SInt16>(static_cast<uint16_t>(value)); }

// Maps one coordinate from the span [fromOrigin, fromOrigin + fromSize) onto
// [toOrigin, toOrigin + toSize): toOrigin + (x - fromOrigin) * toSize / fromSize, the division
// truncating toward zero. The product is formed in 64 bits (it can exceed 32 bits for
// coordinates far apart) and the result is held to the 16-bit range instead of wrapping
// around to the other side. A span of size 0 maps nothing: the coordinate stays as it was.
// Inlined: MapRect runs on every progressive band, where the call cost more than the move.
[[gnu::always_inline]] inline SInt16 MapCoordinate(SInt16 x, SInt16 fromOrigin, int32_t fromSize, SInt16 toOrigin,
                                                   int32_t toSize) {
  if (fromSize == 0) return x;
  if (fromSize == toSize)  // 1:1, the common case: the same value without the division
    return static_cast<SInt16>(std::clamp<int32_t>(toOrigin + (int32_t{x} - fromOrigin), INT16_MIN, INT16_MAX));
  int64_t mapped = toOrigin + (static_cast<int64_t>(x) - fromOrigin) * toSize / fromSize;
  return static_cast<SInt16>(std::clamp<int64_t>(mapped, INT16_MIN, INT16_MAX));
}

}  // namespace
}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT void SetRect(Rect* r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) {
  if (r) *r = Rect{top, left, bottom, right};
}

QEL_EXPORT void OffsetRect(Rect* r, SInt16 dh, SInt16 dv) {
  if (!r) return;
  r->left = Wrap(r->left + dh);
  r->right = Wrap(r->right + dh);
  r->top = Wrap(r->top + dv);
  r->bottom = Wrap(r->bottom + dv);
}

QEL_EXPORT Boolean EmptyRect(const Rect* r) { return !r || r->bottom <= r->top || r->right <= r->left; }

// The intersection of a and b; when it is empty, dst becomes 0, 0, 0, 0 and the result is false.
QEL_EXPORT Boolean SectRect(const Rect* a, const Rect* b, Rect* dst) {
  if (!a || !b) {
    if (dst) *dst = Rect{0, 0, 0, 0};
    return false;
  }
  Rect s{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
         std::min(a->right, b->right)};
  bool nonEmpty = s.bottom > s.top && s.right > s.left;
  if (dst) *dst = nonEmpty ? s : Rect{0, 0, 0, 0};
  return nonEmpty;
}

QEL_EXPORT void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect) {
  if (!r || !srcRect || !dstRect) return;
  int32_t fromWidth = static_cast<int32_t>(srcRect->right) - srcRect->left;
  int32_t fromHeight = static_cast<int32_t>(srcRect->bottom) - srcRect->top;
  int32_t toWidth = static_cast<int32_t>(dstRect->right) - dstRect->left;
  int32_t toHeight = static_cast<int32_t>(dstRect->bottom) - dstRect->top;
  r->top = MapCoordinate(r->top, srcRect->top, fromHeight, dstRect->top, toHeight);
  r->bottom = MapCoordinate(r->bottom, srcRect->top, fromHeight, dstRect->top, toHeight);
  r->left = MapCoordinate(r->left, srcRect->left, fromWidth, dstRect->left, toWidth);
  r->right = MapCoordinate(r->right, srcRect->left, fromWidth, dstRect->left, toWidth);
}

// A port's local coordinates are its screen position away from the screen's; without a
// current port the point stays as it is.
QEL_EXPORT void LocalToGlobal(Point* pt) {
  CGrafPtr port = CurrentPort();
  if (!pt || !port) return;
  pt->h = Wrap(pt->h + port->fScreenPosition.h);
  pt->v = Wrap(pt->v + port->fScreenPosition.v);
}

QEL_EXPORT void GlobalToLocal(Point* pt) {
  CGrafPtr port = CurrentPort();
  if (!pt || !port) return;
  pt->h = Wrap(pt->h - port->fScreenPosition.h);
  pt->v = Wrap(pt->v - port->fScreenPosition.v);
}

}  // extern "C"
