// TViewerWindow: the viewer's desktop window (SDL, drawn through its window surface, so it
// works in any X server) and the 32-bit window port of the platform that the plug-ins draw
// into, the same size as the window.
//
// Contract: every call must come from the main thread (SDL's rule). The constructor throws
// THostError (status 2) when the window cannot be made. SyncSize makes a new port, white,
// whenever the window's size has changed (the user or the window system resized it) and
// answers whether it did; Present shows the port's pixels in the window, with the overlay
// drawn over a copy of them when one is given (the port keeps the image alone); Capture reads
// back what the window surface holds.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <SDL.h>

#include "FrameImage.h"
#include "OptionValues.h"
#include "WindowPort.h"

class TViewerWindow {
 public:
  TViewerWindow(const std::string& title, TWindowSize size);
  ~TViewerWindow();
  TViewerWindow(const TViewerWindow&) = delete;
  TViewerWindow& operator=(const TViewerWindow&) = delete;

  // Asks the window system for a new size; the port follows once SyncSize sees it.
  void RequestSize(TWindowSize size);
  TWindowSize Size() const;
  bool SyncSize();
  void SetTitle(const std::string& title);
  // Fullscreen at the desktop's size, or back to the window it was. The window manager does
  // it where one runs; without one the window makes itself borderless and display-sized.
  void SetFullscreen(bool fullscreen);

  TWindowPort& Port() { return *fPort; }
  Rect HostRect() const { return fPort->Bounds(); }
  using TOverlay = std::function<void(TWindowPort& shown)>;
  void Present(const TOverlay& overlay = nullptr);
  // Shows the window surface again as it is (after the window system lost its contents).
  void Refresh();
  TFrameImage Capture();

 private:
  SDL_Window* fWindow = nullptr;
  std::unique_ptr<TWindowPort> fPort;
  std::unique_ptr<TWindowPort> fShown;  // the port with the overlay, when there is one
  std::string fTitle;
  bool fFullscreen = false;
  bool fOwnFullscreen = false;        // made display-sized by the viewer, no window manager
  SDL_Rect fWindowed = {0, 0, 0, 0};  // where the window was before fullscreen
};

// The largest size within the screen's usable area that keeps the image's proportions, or
// the image's own size when it fits.
TWindowSize FitToScreen(int width, int height);
