// TImageCanvas: the viewer's own picture of one image at the image's own size, over the
// window's background: what the window is made from while the image is incomplete (loading,
// or cut short) and whenever it is shown reduced.
//
// While the load lasts the decode thread calls DrawNewRows between two steps of the decode
// (the data callback, holding the object's gate), so every row the decoder has finished is
// copied in, with the progressive flag, before the next bytes are asked for; rows that never
// came keep the background. Once the decode has ended the main thread draws whole frames into
// it. Every call, and every read of Port(), must hold the object's gate (TImageLoad's
// WithObject, or the data callback), so the two threads never touch it at the same moment.
//
// Contract: Port() is null until the image's size is known and the canvas could be made; a
// canvas that cannot be made (no memory) leaves the viewer drawing as if there were none.
#pragma once

#include <memory>

#include "PluginLibrary.h"
#include "WindowPort.h"

class TImageCanvas {
 public:
  explicit TImageCanvas(const RGBColor& background) : fBackground(background) {}

  // The rows decoded since the last draw; makes the canvas on the first call that knows the
  // image's rectangle.
  void DrawNewRows(const TPluginApi& api, QelPluginRef object, const Rect& imageRect);
  // The whole current frame over the background; makes the canvas when it is not made yet.
  void DrawWhole(const TPluginApi& api, QelPluginRef object, const Rect& imageRect);
  // QelPluginIdleObject or QelPluginHandleObjectClick into the canvas: `call` runs with the
  // canvas current and the image's own rectangle; nothing when there is no canvas. With
  // `erase` the canvas is the background first (a click draws the whole frame, which must not
  // be blended over the one before it).
  template <class TCall>
  void DrawWith(const TPluginApi& api, QelPluginRef object, bool erase, TCall&& call) {
    if (!fPort) return;
    if (erase) fPort->Erase(fBackground);
    StPortSetter current(fPort->Port());
    api.SetObjectDisplayFlags(object, kDisplayScale);
    call(fImageRect);
  }

  TWindowPort* Port() { return fPort.get(); }
  const Rect& ImageRect() const { return fImageRect; }

 private:
  bool Make(const Rect& imageRect);

  RGBColor fBackground;
  Rect fImageRect = {0, 0, 0, 0};
  std::unique_ptr<TWindowPort> fPort;
  bool fFailed = false;
};
