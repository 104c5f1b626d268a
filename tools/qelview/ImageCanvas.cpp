/*
 * Both draws go through Make, which creates the port once, and then let the plug-in draw into it
 * while it is current. DrawNewRows adds to the earlier rows; DrawWhole erases them first.
 */
#include "ImageCanvas.h"

#include "HostError.h"

// A failed allocation is remembered and not tried again, whereas an empty rectangle leaves a later
// call free to succeed.
bool TImageCanvas::Make(const Rect& imageRect) {
  if (fPort) return true;
  if (fFailed) return false;
  const int width = imageRect.right - imageRect.left, height = imageRect.bottom - imageRect.top;
  if (width <= 0 || height <= 0) return false;
  try {
    fPort = std::make_unique<TWindowPort>(static_cast<SInt16>(width), static_cast<SInt16>(height), 32);
  } catch (const THostError&) {
    fFailed = true;
    return false;
  }
  // Moved to the origin: left 10, right 110 becomes 0 to 100.
  fImageRect = Rect{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
  fPort->Erase(fBackground);
  return true;
}

void TImageCanvas::DrawNewRows(const TPluginApi& api, QelPluginRef object, const Rect& imageRect) {
  if (!Make(imageRect)) return;
  StPortSetter current(fPort->Port());
  // Exactly the canvas: the image at its own size.
  api.SetObjectDisplayFlags(object, kDisplayScale | kDisplayProgressive);
  api.DisplayObject(object, &fImageRect, 0);
}

void TImageCanvas::DrawWhole(const TPluginApi& api, QelPluginRef object, const Rect& imageRect) {
  if (!Make(imageRect)) return;
  fPort->Erase(fBackground);
  StPortSetter current(fPort->Port());
  api.SetObjectDisplayFlags(object, kDisplayScale);
  api.DisplayObject(object, &fImageRect, 0);
}
