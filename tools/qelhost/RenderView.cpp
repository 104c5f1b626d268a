/*
 * Makes the host's window on demand, displays the object in it and prints where it was placed.
 * Ensure must have answered true before Display, HostRect without a given host rectangle, or
 * PrintPlacement, because these use the window without checking for it.
 */
#include "RenderView.h"

#include <cstdio>

#include "HostError.h"
#include "OptionValues.h"

bool TRenderView::Ensure() {
  // Later calls keep the first window and what is drawn in it.
  if (fWindow) return true;
  SInt16 width = fOptions.windowWidth, height = fOptions.windowHeight;
  if (!fOptions.haveWindow) {
    if (!fSession.fHaveRect) return false;
    const Rect& r = fSession.fRect;
    // The sides are worked out in int and checked before narrowing: left -10 and right 32760 give
    // 32770, more than SInt16 holds.
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
      throw THostError(kExitUnusable, "the image's rectangle cannot size a window; use --window WxH");
    width = static_cast<SInt16>(w);
    height = static_cast<SInt16>(h);
  }
  fWindow = std::make_unique<TWindowPort>(width, height, fOptions.depth);
  fWindow->Erase(fOptions.background);
  return true;
}

OSErr TRenderView::Display() {
  // The previous port comes back when this goes out of scope, after the result is known.
  StPortSetter current(fWindow->Port());
  const Rect hostRect = HostRect();
  return fSession.Api().DisplayObject(fSession.Object(), &hostRect, 0);
}

void PrintPlacement(const TPluginApi& api, QelPluginRef object, TRenderView& view, const THostOptions& options) {
  const Rect window = view.Window().Bounds();
  const Rect host = view.HostRect();
  // Starts as the host rectangle, so the printed values are defined even if the call leaves it
  // untouched.
  Rect display = host;
  api.GetObjectDisplayRect(object, &host, &display);
  std::printf("window: %d x %d pixels, depth %d\n", window.right - window.left, window.bottom - window.top,
              options.depth);
  std::printf("flags: 0x%02X (%s)\n", static_cast<unsigned>(api.GetObjectDisplayFlags(object)),
              DisplayFlagNames(api.GetObjectDisplayFlags(object)).c_str());
  std::printf("host rectangle: top %d, left %d, bottom %d, right %d\n", host.top, host.left, host.bottom, host.right);
  std::printf("display rectangle: top %d, left %d, bottom %d, right %d\n", display.top, display.left, display.bottom,
              display.right);
}
