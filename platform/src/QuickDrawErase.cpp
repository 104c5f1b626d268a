// EraseRect: fills a rectangle of the current port with its back colour.
#include "QuickDrawPixelMap.h"
#include "QuickDrawPort.h"

using namespace qel::platform;

extern "C" {

QEL_EXPORT void EraseRect(const Rect* r) {
  CGrafPtr port = CurrentPort();
  if (!port || !r) return;
  TMapView view;
  if (!ResolveMap(reinterpret_cast<const BitMap*>(&port->fPixMap), view)) return;
  TPalette palette;
  PaletteOf(view, palette);
  FillRect(view, *r, ColorValue(view.fDepth, palette, port->fBackColor));
}

}  // extern "C"
