// TViewer: qelview's main loop. It shows one file at a time in one window: opens its load,
// sizes the window to the image, shows the rows as they arrive, lets the animation run
// (QelPluginIdleObject on every turn of the loop), passes clicks on once the file has loaded
// (a click draws the whole frame, which while loading is white where no rows have come),
// falls back to the plug-in's own drawing when there is no memory for the canvas, zooms and
// pans as the
// keys, the wheel and drags ask, keeps the title up to date, and writes the screenshots the
// command line asked for.
//
// How a picture reaches the window:
// - A finished image shown at its own size or larger: the plug-in draws it into the window
//   port with QelPluginDisplayObject, the host rectangle being the zoomed image's placement.
// - Shown smaller than its own size (fitted into a smaller window, or zoomed out): the plug-in
//   draws it at its own size into the viewer's canvas (TImageCanvas) and the viewer reduces
//   that with area averaging (ReduceInto): the plug-in's scaled drawing samples the nearest
//   pixel, which breaks thin lines.
// - While loading, or cut short: the canvas holds the rows the decoder has finished over the
//   window's background, and the window is made from it (reduced, or copied by the platform's
//   CopyBits at the placement, the same sampling as the plug-in's own scaled drawing), so rows
//   that have not come show the background, also after a resize.
// The title says "done" (or the error) only once the finished picture has been put on screen.
//
// Contract: Run answers the exit status: 0, or 1 when a screenshot could not be written or a
// resize it asked for never came. The constructor throws THostError (status 2) when no
// bundle can be used or a folder holds nothing to show. Everything SDL runs on the calling
// (main) thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BundleChoice.h"
#include "ImageCanvas.h"
#include "ImageLoad.h"
#include "TextOverlay.h"
#include "ViewGeometry.h"
#include "ViewerOptions.h"
#include "ViewerWindow.h"

class TViewer {
 public:
  explicit TViewer(const TViewerOptions& options);
  ~TViewer();
  TViewer(const TViewer&) = delete;
  TViewer& operator=(const TViewer&) = delete;

  int Run();

 private:
  using TClock = std::chrono::steady_clock;

  void Open(size_t index);
  void HandleEvent(const SDL_Event& event);
  void HandleKey(const SDL_KeyboardEvent& key);
  void Step();
  bool EnsureWindow();
  // True once the decode has ended without an error: the plug-in's frame is complete.
  bool Complete() const;
  // Sets the geometry up for the image (once its size is known) and the window; false when
  // there is no image to place yet. Under the object's gate.
  bool Place(const TPluginApi& api, QelPluginRef object);
  // Erases the window and shows the image in it as far as it has arrived, then presents it.
  void Redraw();
  void Present();
  void DrawOverlays(TWindowPort& shown);
  void IdleAndClick(const SDL_Event* click);
  void Zoom(int direction, int x, int y);
  void ApplyView();
  void UpdateTitle();
  // Keeps the first error a draw answered and says it on standard error.
  void NoteDrawError(OSErr error);
  void TakeDueScreenshots();
  int64_t MillisecondsSince(TClock::time_point start) const;

  const TViewerOptions& fOptions;
  TBundleChoice fBundles;
  std::vector<std::string> fFiles;
  std::unique_ptr<TViewerWindow> fWindow;
  std::unique_ptr<TTextOverlay> fText;
  std::unique_ptr<TImageCanvas> fCanvas;  // outlives the load, whose decode thread draws into it
  std::unique_ptr<TImageLoad> fLoad;
  TViewGeometry fGeometry;
  bool fPlaced = false;  // fGeometry knows the current image's size
  size_t fIndex = 0;
  TClock::time_point fStart;
  TClock::time_point fOpened;
  TClock::time_point fDoneAt;
  TClock::time_point fRedrawnAt;
  bool fSized = false;
  bool fDoneDrawn = false;
  uint64_t fDeliveriesDrawn = 0;
  SInt16 fFrameShown = -1;
  // The first error a draw of the decoded image answered (Display or Idle), shown as the
  // outcome when the decode itself succeeded.
  OSErr fDrawError = noErr;
  bool fPaused = false;
  bool fHelp = false;
  bool fFullscreen = false;
  bool fDragging = false;
  bool fDragMoved = false;
  int fDragX = 0, fDragY = 0, fDragStartX = 0, fDragStartY = 0;
  bool fQuit = false;
  int fStatus = 0;
  size_t fNextShot = 0;
  bool fAwaitingFit = false;
  TWindowSize fFitSize;
  TClock::time_point fFitAskedAt;
  bool fResizeAsked = false;
  TClock::time_point fResizeAskedAt;
};
