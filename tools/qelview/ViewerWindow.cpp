/*
 * Keeps an SDL window and an off-screen port of matching size, and moves pixels from the port to
 * the window's surface. Drawing goes into the port; Present copies it across, through a second
 * port when an overlay is wanted, and Capture reads the surface back. Size changes are asked of
 * SDL first and reach the port only through SyncSize, so that call must come before drawing at a
 * new size. Fullscreen has two routes, and the one taken on entering decides how to leave.
 */
#include "ViewerWindow.h"

#include <algorithm>
#include <cstring>

#include "HostError.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The masks of the platform's 32-bit pixels (x R G B bytes, high byte first) read as one
// 32-bit value in this machine's byte order.
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
constexpr Uint32 kRedMask = 0x00FF0000, kGreenMask = 0x0000FF00, kBlueMask = 0x000000FF;
#else
// In memory the bytes run x, R, G, B, so a little-endian read puts x lowest: R 12, G 34, B 56
// (hex) with x zero reads as 0x56341200.
constexpr Uint32 kRedMask = 0x0000FF00, kGreenMask = 0x00FF0000, kBlueMask = 0xFF000000;
#endif

}  // namespace

TViewerWindow::TViewerWindow(const std::string& title, TWindowSize size) : fTitle(title) {
  fWindow = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, size.width, size.height,
                             SDL_WINDOW_RESIZABLE);
  if (fWindow == nullptr) throw THostError(kExitUnusable, std::string("cannot open a window: ") + SDL_GetError());
  fPort = std::make_unique<TWindowPort>(size.width, size.height, 32);
  // The window may not have got the size asked for; this matches the port to the real one before
  // anyone draws.
  SyncSize();
}

TViewerWindow::~TViewerWindow() {
  fPort.reset();
  SDL_DestroyWindow(fWindow);
}

void TViewerWindow::RequestSize(TWindowSize size) { SDL_SetWindowSize(fWindow, size.width, size.height); }

// Clamped because the port's coordinates are 16-bit: a width of 40000 answers 32767, and 0 answers
// 1, so a port is never empty.
TWindowSize TViewerWindow::Size() const {
  int width = 0, height = 0;
  SDL_GetWindowSize(fWindow, &width, &height);
  return TWindowSize{static_cast<SInt16>(std::clamp(width, 1, 32767)),
                     static_cast<SInt16>(std::clamp(height, 1, 32767))};
}

// On true the old port is gone with its picture: the caller has to draw again, and a reference
// taken earlier from Port() no longer holds.
bool TViewerWindow::SyncSize() {
  const TWindowSize size = Size();
  const Rect bounds = fPort->Bounds();
  if (bounds.right - bounds.left == size.width && bounds.bottom - bounds.top == size.height) return false;
  fPort = std::make_unique<TWindowPort>(size.width, size.height, 32);
  return true;
}

void TViewerWindow::SetTitle(const std::string& title) {
  if (title == fTitle) return;
  fTitle = title;
  SDL_SetWindowTitle(fWindow, title.c_str());
}

namespace {

// Whether a window manager runs that makes windows fullscreen when asked (the EWMH check
// window on the root window); not on X11 the compositor always does.
bool WindowManagerDoesFullscreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads the version in this struct to know its layout and fails the call when it isn't
  // filled in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return true;
  if (info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  // With True the atom is looked up, not created; None means no client has ever named it, so no
  // such window manager has run on this display.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A missing property still answers Success, with type None and no items, so type and count have
  // to be tested as well.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

void TViewerWindow::SetFullscreen(bool fullscreen) {
  if (fullscreen == fFullscreen) return;
  fFullscreen = fullscreen;
  if (fullscreen) {
    // Saved before anything changes, since the borderless route overwrites position and size and
    // needs these to go back.
    SDL_GetWindowPosition(fWindow, &fWindowed.x, &fWindowed.y);
    SDL_GetWindowSize(fWindow, &fWindowed.w, &fWindowed.h);
    if (WindowManagerDoesFullscreen(fWindow)) {
      SDL_SetWindowFullscreen(fWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
      return;
    }
    // No window manager: the window covers the display itself, without a border.
    SDL_Rect display{0, 0, 0, 0};
    const int index = SDL_GetWindowDisplayIndex(fWindow);
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &display) != 0) return;
    // Set only once the display's bounds are known; the way back tests it to choose between
    // undoing the border and size by hand and asking SDL.
    fOwnFullscreen = true;
    SDL_SetWindowBordered(fWindow, SDL_FALSE);
    SDL_SetWindowPosition(fWindow, display.x, display.y);
    SDL_SetWindowSize(fWindow, display.w, display.h);
    return;
  }
  if (fOwnFullscreen) {
    fOwnFullscreen = false;
    SDL_SetWindowBordered(fWindow, SDL_TRUE);
    SDL_SetWindowPosition(fWindow, fWindowed.x, fWindowed.y);
    SDL_SetWindowSize(fWindow, fWindowed.w, fWindowed.h);
  } else {
    SDL_SetWindowFullscreen(fWindow, 0);
  }
}

void TViewerWindow::Present(const TOverlay& overlay) {
  // Fetched on every call, because SDL invalidates the surface when the window is resized.
  SDL_Surface* target = SDL_GetWindowSurface(fWindow);
  if (target == nullptr) return;
  TWindowPort* shown = fPort.get();
  const Rect bounds = fPort->Bounds();
  if (overlay) {
    const SInt16 width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // The overlay's port is kept between calls and made anew only when the size differs; the copy
    // below covers all of it, so no earlier overlay remains.
    if (!fShown || fShown->Bounds().right != bounds.right || fShown->Bounds().bottom != bounds.bottom)
      fShown = std::make_unique<TWindowPort>(width, height, 32);
    StPortSetter current(fShown->Port());
    // CopyBits tints what it copies with the current port's colours; black on white leaves the
    // image's colours as they are.
    ForeColor(blackColor);
    BackColor(whiteColor);
    CopyBits(reinterpret_cast<const BitMap*>(*GetPortPixMap(fPort->Port())),
             reinterpret_cast<const BitMap*>(*GetPortPixMap(fShown->Port())), &bounds, &bounds, ditherCopy, nullptr);
    overlay(*fShown);
    shown = fShown.get();
  }
  PixMapHandle pixMap = GetPortPixMap(shown->Port());
  // The surface borrows the port's pixels without copying them, so the port must outlive it, and
  // freeing it leaves them alone. The zero alpha mask makes SDL ignore the x byte.
  SDL_Surface* source =
      SDL_CreateRGBSurfaceFrom(GetPixBaseAddr(pixMap), bounds.right - bounds.left, bounds.bottom - bounds.top, 32,
                               GetPixRowBytes(pixMap), kRedMask, kGreenMask, kBlueMask, 0);
  if (source == nullptr) return;
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(fWindow);
}

void TViewerWindow::Refresh() { SDL_UpdateWindowSurface(fWindow); }

// Reads the surface, not the port, so an overlay last presented is in the picture. The conversion
// makes a separate surface, which is freed here; the one SDL owns is not.
TFrameImage TViewerWindow::Capture() {
  SDL_Surface* shown = SDL_GetWindowSurface(fWindow);
  if (shown == nullptr) throw THostError(kExitDecodeFailed, std::string("cannot read the window: ") + SDL_GetError());
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_RGB24, 0);
  if (rgb == nullptr) throw THostError(kExitDecodeFailed, std::string("cannot read the window: ") + SDL_GetError());
  TFrameImage image;
  image.width = rgb->w;
  image.height = rgb->h;
  image.samples.resize(static_cast<size_t>(rgb->w) * rgb->h * 3);
  SDL_LockSurface(rgb);
  // Copied row by row because SDL may pad rows: 5 pixels take 15 bytes, but the pitch can be 16,
  // while samples are packed without gaps.
  for (int y = 0; y < rgb->h; ++y)
    std::memcpy(&image.samples[static_cast<size_t>(y) * rgb->w * 3],
                static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch, static_cast<size_t>(rgb->w) * 3);
  SDL_UnlockSurface(rgb);
  SDL_FreeSurface(rgb);
  return image;
}

TWindowSize FitToScreen(int width, int height) {
  // These bounds stand in when SDL can't tell the usable area.
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  // The 1.0 prevents enlarging. With 1024 by 768 usable, a 2048 by 768 image gives min(1, 0.5, 1)
  // = 0.5 and so 1024 by 384.
  const double scale = std::min({1.0, static_cast<double>(usable.w) / width, static_cast<double>(usable.h) / height});
  const int w = std::max(1, static_cast<int>(width * scale));
  // A very flat image would round down to nothing: 10000 by 1 at scale 0.1024 gives height 0,
  // raised to 1.
  const int h = std::max(1, static_cast<int>(height * scale));
  return TWindowSize{static_cast<SInt16>(std::min(w, 32767)), static_cast<SInt16>(std::min(h, 32767))};
}
