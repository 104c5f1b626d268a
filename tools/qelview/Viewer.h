// TViewer: qelview's main loop. It shows one file at a time in one window: opens its load,
// sizes the window to the image, draws the rows as they arrive (the progressive flag, only
// the changed band), redraws the whole image after a resize or a change of fit, lets the
// animation run (QelPluginIdleObject on every turn of the loop), passes clicks on, keeps the
// title up to date, and writes the screenshots the command line asked for.
//
// Contract: Run answers the exit status: 0, or 1 when a screenshot could not be written or a
// resize it asked for never came. Everything SDL runs on the calling (main) thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "BundleChoice.h"
#include "ImageLoad.h"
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
  void Step();
  bool EnsureWindow();
  // The flags the object draws with: the command line's, without scaling in actual-size mode.
  UInt32 Flags() const;
  // Erases the window and draws the image into it: the whole current frame, or while the
  // load lasts and wholeFrame is false, only the rows not shown yet.
  void Redraw(bool wholeFrame);
  void DrawChangedRows();
  void IdleAndClick(const SDL_Event* click);
  void UpdateTitle();
  // Keeps the first error a draw answered and says it on standard error.
  void NoteDrawError(OSErr error);
  void TakeDueScreenshots();
  int64_t MillisecondsSince(TClock::time_point start) const;

  const TViewerOptions& fOptions;
  TBundleChoice fBundles;
  std::unique_ptr<TViewerWindow> fWindow;
  std::unique_ptr<TImageLoad> fLoad;
  size_t fIndex = 0;
  TClock::time_point fStart;
  TClock::time_point fOpened;
  TClock::time_point fDoneAt;
  bool fSized = false;
  bool fDoneDrawn = false;
  uint64_t fDeliveriesDrawn = 0;
  SInt16 fFrameShown = -1;
  // The first error a draw of the decoded image answered (Display or Idle), shown as the
  // outcome when the decode itself succeeded.
  OSErr fDrawError = noErr;
  bool fFit = true;
  bool fPaused = false;
  bool fQuit = false;
  int fStatus = 0;
  size_t fNextShot = 0;
  bool fAwaitingFit = false;
  TWindowSize fFitSize;
  TClock::time_point fFitAskedAt;
  bool fResizeAsked = false;
  TClock::time_point fResizeAskedAt;
};
