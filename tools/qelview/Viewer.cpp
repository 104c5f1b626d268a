#include "Viewer.h"

#include <cstdio>

#include "ErrorText.h"
#include "HostError.h"
#include "PngFileWriter.h"

namespace {

// How long a window waits for its image's size before it opens anyway.
constexpr int64_t kWindowWaitMs = 300;
// How long a screenshot waits for the resize it asked for.
constexpr int64_t kResizeWaitMs = 10000;
// The longest wait for an event in one turn of the loop: animations and loads advance at
// least this often.
constexpr Uint32 kTurnMs = 10;
constexpr TWindowSize kDefaultWindow = {320, 240};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameSize(TWindowSize a, TWindowSize b) {
  return a.width == b.width && a.height == b.height;
}

// The frame the object would draw now, or -1 when it has none.
SInt16 CurrentFrame(const TPluginApi& api, QelPluginRef object) {
  SInt16 frame = -1;
  if (api.GetObjectCurrentFrame(object, &frame) != noErr) frame = -1;
  return frame;
}

// Whether frame k waits for the user's input (a click moves on from it).
bool WaitsForInput(const TPluginApi& api, QelPluginRef object, SInt16 k) {
  QelPluginFrameInfo info = {};
  return k >= 0 && api.GetObjectFrameInfo(object, k, &info) == noErr && info.userInput;
}

}  // namespace

TViewer::TViewer(const TViewerOptions& options) : fOptions(options), fBundles(options.bundlePath) {}

TViewer::~TViewer() {
  fLoad.reset();  // the object before the window and the bundles
  fWindow.reset();
}

int64_t TViewer::MillisecondsSince(TClock::time_point start) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

UInt32 TViewer::Flags() const {
  return fFit ? fOptions.displayFlags : fOptions.displayFlags & ~UInt32{kDisplayScale};
}

void TViewer::Open(size_t index) {
  fLoad.reset();
  fIndex = index;
  fLoad = std::make_unique<TImageLoad>(fBundles, fOptions.files[index], fOptions.rate, Flags() | kDisplayProgressive);
  fOpened = TClock::now();
  fSized = false;
  fDoneDrawn = false;
  fDeliveriesDrawn = 0;
  fFrameShown = -1;
  fDrawError = noErr;
  if (fWindow) Redraw(false);
}

bool TViewer::EnsureWindow() {
  Rect rect = {0, 0, 0, 0};
  const bool haveRect = fLoad->Rect(rect) && rect.right > rect.left && rect.bottom > rect.top;
  const bool loading = fLoad->State() == TImageLoad::TState::kLoading;
  if (!fWindow) {
    if (!haveRect && loading && MillisecondsSince(fOpened) < kWindowWaitMs) return false;
    TWindowSize size = kDefaultWindow;
    if (fOptions.haveWindow)
      size = fOptions.window;
    else if (haveRect)
      size = FitToScreen(rect.right - rect.left, rect.bottom - rect.top);
    fWindow = std::make_unique<TViewerWindow>("qelview", size);
    fSized = haveRect || !loading;
    Redraw(false);
  }
  if (!fSized && (haveRect || !loading)) {
    fSized = true;
    if (!fOptions.haveWindow && haveRect) {
      const TWindowSize size = FitToScreen(rect.right - rect.left, rect.bottom - rect.top);
      if (!SameSize(size, fWindow->Size())) {
        fWindow->RequestSize(size);
        fFitSize = size;
        fFitAskedAt = TClock::now();
        fAwaitingFit = true;
      }
    }
  }
  return true;
}

void TViewer::Redraw(bool wholeFrame) {
  fWindow->Port().Erase(fOptions.background);
  const bool loading = fLoad->State() == TImageLoad::TState::kLoading;
  const Rect hostRect = fWindow->HostRect();
  const UInt32 flags = Flags();
  fLoad->WithObject([&](const TPluginApi& api, QelPluginRef object) {
    StPortSetter current(fWindow->Port().Port());
    if (loading && !wholeFrame) {
      api.DisplayObject(object, &hostRect, 0);  // the rows not shown yet, the rest background
    } else {
      api.SetObjectDisplayFlags(object, flags);
      NoteDrawError(api.DisplayObject(object, &hostRect, 0));
      if (loading) api.SetObjectDisplayFlags(object, flags | kDisplayProgressive);
    }
    fFrameShown = CurrentFrame(api, object);  // Display draws the current frame
  });
  fWindow->Present();
}

void TViewer::DrawChangedRows() {
  const Rect hostRect = fWindow->HostRect();
  fLoad->WithObject([&](const TPluginApi& api, QelPluginRef object) {
    StPortSetter current(fWindow->Port().Port());
    api.DisplayObject(object, &hostRect, 0);
  });
  fWindow->Present();
}

void TViewer::IdleAndClick(const SDL_Event* click) {
  const Rect hostRect = fWindow->HostRect();
  bool drawn = false;
  fLoad->WithObject([&](const TPluginApi& api, QelPluginRef object) {
    StPortSetter current(fWindow->Port().Port());
    const SInt16 before = CurrentFrame(api, object);
    // Idle shows the current frame and then names the next one: once it has, a click on the
    // frame shown (one that waits for input) brings on that next frame, which the object's own
    // click would pass over.
    const bool nextNamed = before >= 0 && before != fFrameShown;
    if (click != nullptr && nextNamed && WaitsForInput(api, object, fFrameShown)) {
      NoteDrawError(api.DisplayObject(object, &hostRect, 0));
      fFrameShown = before;
      drawn = true;
    } else if (click != nullptr) {
      EventRecord event = {};
      event.what = mouseDown;
      event.when = TickCount();
      event.where = Point{static_cast<SInt16>(click->button.y), static_cast<SInt16>(click->button.x)};
      drawn = api.HandleObjectClick(object, &hostRect, &event) != 0;
      if (drawn) fFrameShown = CurrentFrame(api, object);  // a click draws the new current frame
    } else if (!nextNamed && WaitsForInput(api, object, before)) {
      // The frame shown waits for a click: Idle would draw it again and name the next one.
    } else {
      NoteDrawError(api.IdleObject(object, &hostRect, 0));
      const SInt16 after = CurrentFrame(api, object);
      // Idle draws the current frame and then moves on to the next one.
      drawn = after != before || before < 0;
      if (drawn && before >= 0) fFrameShown = before;
    }
  });
  if (drawn) fWindow->Present();
}

void TViewer::NoteDrawError(OSErr error) {
  if (error == noErr || fDrawError != noErr) return;
  fDrawError = error;
  std::fprintf(stderr, "qelview: %s: display: error %d: %s\n", fLoad->Path().c_str(), error, ErrorMeaning(error));
}

void TViewer::UpdateTitle() {
  std::string title = BaseName(fLoad->Path());
  const TImageLoad::TState state = fLoad->State();
  if (state == TImageLoad::TState::kUnusable) {
    fWindow->SetTitle(title + " - " + fLoad->Problem());
    return;
  }
  Rect rect = {0, 0, 0, 0};
  if (fLoad->Rect(rect))
    title += " - " + std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top);
  SInt16 count = 0;
  fLoad->WithObject([&](const TPluginApi& api, QelPluginRef object) {
    if (api.CountObjectFrames(object, &count) != noErr) count = 0;
  });
  if (count > 0 && fFrameShown >= 0)
    title += " - frame " + std::to_string(fFrameShown + 1) + " of " + std::to_string(count);
  if (state == TImageLoad::TState::kLoading) {
    title += " - loading";
  } else {
    const OSErr outcome = fLoad->Outcome() != noErr ? fLoad->Outcome() : fDrawError;
    title += outcome == noErr ? std::string(" - done")
                              : " - error " + std::to_string(outcome) + ": " + ErrorMeaning(outcome);
  }
  if (fPaused) title += " - paused";
  fWindow->SetTitle(title);
}

void TViewer::TakeDueScreenshots() {
  while (fNextShot < fOptions.screenshots.size()) {
    const TScreenshot& shot = fOptions.screenshots[fNextShot];
    if (shot.afterDone) {
      if (!fDoneDrawn || MillisecondsSince(fDoneAt) < shot.afterMs) return;
    } else if (MillisecondsSince(fStart) < shot.afterMs) {
      return;
    }
    if (shot.haveResize && !SameSize(fWindow->Size(), shot.resize)) {
      if (!fResizeAsked) {
        fResizeAsked = true;
        fResizeAskedAt = TClock::now();
        fWindow->RequestSize(shot.resize);
      } else if (MillisecondsSince(fResizeAskedAt) > kResizeWaitMs) {
        std::fprintf(stderr, "qelview: the window was not resized to %d x %d\n", shot.resize.width, shot.resize.height);
        fStatus = 1;
        fQuit = true;
      }
      return;
    }
    fResizeAsked = false;
    try {
      WritePngFile(shot.path, fWindow->Capture());
    } catch (const THostError& error) {
      std::fprintf(stderr, "qelview: %s\n", error.what());
      fStatus = 1;
    }
    if (++fNextShot == fOptions.screenshots.size()) fQuit = true;
  }
}

void TViewer::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      fQuit = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED && fWindow) fWindow->Refresh();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (fWindow && event.button.button == SDL_BUTTON_LEFT) IdleAndClick(&event);
      break;
    case SDL_KEYDOWN:
      switch (event.key.keysym.sym) {
        case SDLK_q:
        case SDLK_ESCAPE:
          fQuit = true;
          break;
        case SDLK_f:
          fFit = !fFit;
          if (fWindow) Redraw(true);
          break;
        case SDLK_SPACE:
          fPaused = !fPaused;
          break;
        case SDLK_n:
        case SDLK_RIGHT:
        case SDLK_DOWN:
          Open((fIndex + 1) % fOptions.files.size());
          break;
        case SDLK_p:
        case SDLK_LEFT:
        case SDLK_UP:
          Open((fIndex + fOptions.files.size() - 1) % fOptions.files.size());
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void TViewer::Step() {
  if (!EnsureWindow()) return;
  bool resized = fWindow->SyncSize();
  if (fAwaitingFit) {
    // Nothing is drawn into the old size while the window takes the image's: the rows that
    // arrive meanwhile go into the new one.
    if (!SameSize(fWindow->Size(), fFitSize) && MillisecondsSince(fFitAskedAt) < kResizeWaitMs) return;
    fAwaitingFit = false;
    Redraw(false);
    resized = false;
  }
  // After a resize during the load the whole frame is drawn: what has arrived, and the
  // frame's white where rows are still to come.
  if (resized) Redraw(true);
  const TImageLoad::TState state = fLoad->State();
  if (state == TImageLoad::TState::kLoading) {
    const uint64_t deliveries = fLoad->Deliveries();
    if (deliveries != fDeliveriesDrawn) {
      DrawChangedRows();
      fDeliveriesDrawn = deliveries;
    }
  } else if (state == TImageLoad::TState::kDone && !fDoneDrawn) {
    Redraw(true);
    fDoneDrawn = true;
    fDoneAt = TClock::now();
    const OSErr outcome = fLoad->Outcome();
    if (outcome != noErr)
      std::fprintf(stderr, "qelview: %s: error %d: %s\n", fLoad->Path().c_str(), outcome, ErrorMeaning(outcome));
  } else if (state == TImageLoad::TState::kUnusable && !fDoneDrawn) {
    std::fprintf(stderr, "qelview: %s: %s\n", fLoad->Path().c_str(), fLoad->Problem().c_str());
    fDoneDrawn = true;
    fDoneAt = TClock::now();
  } else if (state == TImageLoad::TState::kDone && !fPaused) {
    IdleAndClick(nullptr);
  }
  UpdateTitle();
  TakeDueScreenshots();
}

int TViewer::Run() {
  fStart = TClock::now();
  Open(0);
  while (!fQuit) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, kTurnMs)) {
      HandleEvent(event);
      while (!fQuit && SDL_PollEvent(&event)) HandleEvent(event);
    }
    if (fQuit) break;
    Step();
    if (fOptions.exitAfterMs >= 0 && MillisecondsSince(fStart) >= fOptions.exitAfterMs) fQuit = true;
  }
  return fStatus;
}
