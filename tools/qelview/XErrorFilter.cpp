#include "XErrorFilter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

// The handler before the filter: Xlib's default one, which prints the error and exits.
XErrorHandler gPrevious = nullptr;

// A message sent to a window that is gone: no one is left to reach.
bool Ignorable(const XErrorEvent& error) { return error.request_code == X_SendEvent && error.error_code == BadWindow; }

int Filter(Display* display, XErrorEvent* error) {
  if (Ignorable(*error) || gPrevious == nullptr) return 0;
  return gPrevious(display, error);
}

}  // namespace

StXErrorFilter::StXErrorFilter() { gPrevious = XSetErrorHandler(Filter); }

StXErrorFilter::~StXErrorFilter() {
  XSetErrorHandler(gPrevious);
  gPrevious = nullptr;
}
