#include "Viewer.h"

#include <cstdio>
#include <cstdlib>

#include "AreaReduce.h"
#include "ErrorText.h"
#include "FolderImages.h"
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
// A press and release of the button that moves less than this is a click, not a drag.
constexpr int kDragSlop = 3;
// While a load lasts, a reduced view is made again at most this often: reducing a large
// image takes a while, and the decode waits for it.
constexpr int64_t kReducedLoadRedrawMs = 50;
// An arrow key moves a zoomed image by this part of the window.
constexpr int kArrowStepDivisor = 8;

const std::vector<std::string> kHelpLines = {
    "+  -  or the wheel:  zoom in, out (the wheel around the pointer)",
    "1:  actual size        f:  fit to the window",
    "drag, arrows:  move a zoomed image",
    "n  p,  Page Down  Page Up:  next, previous file",
    "arrows when the image fits:  next, previous file",
    "F11 or Shift+f:  fullscreen        space:  pause",
    "h or ?:  this help        q or Escape:  quit",
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameSize(TWindowSize a, TWindowSize b) { return a.width == b.width && a.height == b.height; }

// The frame the object would draw now, or -1 when it has none.
SInt16 CurrentFrame(const TPluginApi& api, QelPluginRef object) {
  SInt16 frame = -1;
  if (api.GetObjectCurrentFrame(object, &frame) != noErr) frame = -1;
  return frame;
}

const BitMap* Bits(CGrafPtr port) { return reinterpret_cast<const BitMap*>(*GetPortPixMap(port)); }

// Whether frame k waits for the user's input (a click moves on from it).
bool WaitsForInput(const TPluginApi& api, QelPluginRef object, SInt16 k) {
  QelPluginFrameInfo info = {};
  return k >= 0 && api.GetObjectFrameInfo(object, k, &info) == noErr && info.userInput;
}

}  // namespace

TViewer::TViewer(const TViewerOptions& options)
    : fOptions(options), fBundles(options.bundlePath), fFiles(ExpandFolders(options.files, fBundles)) {}

TViewer::~TViewer() {
  fLoad.reset();  // the object before its canvas, the window and the bundles
  fCanvas.reset();
  fText.reset();
  fWindow.reset();
}

int64_t TViewer::MillisecondsSince(TClock::time_point start) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

void TViewer::Open(size_t index) {
  fLoad.reset();
  fIndex = index;
  fCanvas = std::make_unique<TImageCanvas>(fOptions.background);
  TImageCanvas* canvas = fCanvas.get();
  fLoad = std::make_unique<TImageLoad>(fBundles, fFiles[index], fOptions.rate, kDisplayScale | kDisplayProgressive,
                                       [canvas](const TPluginApi& api, QelPluginRef object, const Rect& imageRect) {
                                         canvas->DrawNewRows(api, object, imageRect);
                                       });
  fOpened = TClock::now();
  fSized = false;
  fPlaced = false;
  fDoneDrawn = false;
  fDeliveriesDrawn = 0;
  fFrameShown = -1;
  fDrawError = noErr;
  if (fWindow) Redraw();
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
    fText = std::make_unique<TTextOverlay>();
    fSized = haveRect || !loading;
    Redraw();
  }
  if (!fSized && (haveRect || !loading)) {
    fSized = true;
    if (!fOptions.haveWindow && !fFullscreen && haveRect) {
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

bool TViewer::Complete() const { return fLoad->State() == TImageLoad::TState::kDone && fLoad->Outcome() == noErr; }

bool TViewer::Place(const TPluginApi& api, QelPluginRef object) {
  Rect image = {0, 0, 0, 0};
  if (!fLoad->Rect(image) || image.right <= image.left || image.bottom <= image.top) return false;
  const Rect window = fWindow->HostRect();
  if (!fPlaced) {
    fGeometry.Reset(image.right - image.left, image.bottom - image.top);
    fPlaced = true;
  }
  fGeometry.SetWindow(window.right - window.left, window.bottom - window.top);
  if (fGeometry.Fitting()) {
    // Where the plug-in's display flags put the image in the window.
    Rect fitted = window;
    api.SetObjectDisplayFlags(object, fOptions.displayFlags);
    api.GetObjectDisplayRect(object, &window, &fitted);
    fGeometry.SetFit(fitted);
  }
  return true;
}

void TViewer::Redraw() {
  fRedrawnAt = TClock::now();
  TWindowPort& port = fWindow->Port();
  port.Erase(fOptions.background);
  const bool complete = Complete();
  fLoad->WithObject([&](const TPluginApi& api, QelPluginRef object) {
    if (!Place(api, object)) return;
    const Rect placement = fGeometry.Placement();
    auto drawDirectly = [&] {
      StPortSetter current(port.Port());
      api.SetObjectDisplayFlags(object, kDisplayScale);
      NoteDrawError(api.DisplayObject(object, &placement, 0));
      fFrameShown = CurrentFrame(api, object);  // Display draws the current frame
    };
    if (complete && !fGeometry.Reduces()) {
      drawDirectly();
      return;
    }
    if (complete) {
      Rect image = {0, 0, 0, 0};
      fLoad->Rect(image);
      fCanvas->DrawWhole(api, object, image);
      fFrameShown = CurrentFrame(api, object);
    } else {
      fFrameShown = 0;  // until the decode has ended the first frame is shown
    }
    TWindowPort* canvas = fCanvas->Port();
    if (canvas == nullptr) {
      // No memory for the canvas: the plug-in's own drawing, unfiltered, is what is left.
      drawDirectly();
      return;
    }
    if (fGeometry.Reduces()) {
      ReduceInto(GetPortPixMap(canvas->Port()), GetPortPixMap(port.Port()), placement);
    } else {
      StPortSetter current(port.Port());
      ForeColor(blackColor);
      BackColor(whiteColor);
      CopyBits(Bits(canvas->Port()), Bits(port.Port()), &fCanvas->ImageRect(), &placement, ditherCopy, nullptr);
    }
  });
  Present();
}

void TViewer::DrawOverlays(TWindowPort& shown) {
  if (fHelp) {
    fText->Draw(shown, kHelpLines, TTextOverlay::TPlace::kCentre);
    return;
  }
  if (!fDoneDrawn) return;
  if (fLoad->State() == TImageLoad::TState::kUnusable) {
    fText->Draw(shown, {BaseName(fLoad->Path()), fLoad->Problem()}, TTextOverlay::TPlace::kCentre);
  } else if (fLoad->State() == TImageLoad::TState::kDone && fLoad->Outcome() != noErr) {
    const OSErr outcome = fLoad->Outcome();
    fText->Draw(shown, {"error " + std::to_string(outcome) + ": " + ErrorMeaning(outcome)},
                TTextOverlay::TPlace::kBottom);
  }
}

void TViewer::Present() {
  const bool message = fDoneDrawn && (fLoad->State() == TImageLoad::TState::kUnusable ||
                                      (fLoad->State() == TImageLoad::TState::kDone && fLoad->Outcome() != noErr));
  if (fText && fText->Usable() && (fHelp || message))
    fWindow->Present([this](TWindowPort& shown) { DrawOverlays(shown); });
  else
    fWindow->Present();
}

void TViewer::IdleAndClick(const SDL_Event* click) {
  bool drawn = false;
  fLoad->WithObject([&](const TPluginApi& api, QelPluginRef object) {
    if (!Place(api, object)) return;
    const Rect placement = fGeometry.Placement();
    auto call = [&](const Rect& hostRect) {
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
    };
    if (fGeometry.Reduces() && fCanvas->Port() != nullptr) {
      fCanvas->DrawWith(api, object, click != nullptr, call);
      if (drawn && fCanvas->Port() != nullptr)
        ReduceInto(GetPortPixMap(fCanvas->Port()->Port()), GetPortPixMap(fWindow->Port().Port()), placement);
    } else {
      StPortSetter current(fWindow->Port().Port());
      api.SetObjectDisplayFlags(object, kDisplayScale);
      call(placement);
    }
  });
  if (drawn) Present();
}

void TViewer::ApplyView() {
  Redraw();
  UpdateTitle();
}

void TViewer::Zoom(int direction, int x, int y) {
  if (!fPlaced) return;
  fGeometry.StepZoom(direction, x, y);
  ApplyView();
}

void TViewer::NoteDrawError(OSErr error) {
  if (error == noErr || fDrawError != noErr) return;
  fDrawError = error;
  std::fprintf(stderr, "qelview: %s: display: error %d: %s\n", fLoad->Path().c_str(), error, ErrorMeaning(error));
}

void TViewer::UpdateTitle() {
  std::string title = BaseName(fLoad->Path());
  const TImageLoad::TState state = fLoad->State();
  if (state == TImageLoad::TState::kUnusable && fDoneDrawn) {
    fWindow->SetTitle(title + " - " + fLoad->Problem());
    return;
  }
  Rect rect = {0, 0, 0, 0};
  if (fLoad->Rect(rect))
    title += " - " + std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top);
  if (fPlaced) title += " - " + std::to_string(fGeometry.Percent()) + "%";
  SInt16 count = 0;
  fLoad->WithObject([&](const TPluginApi& api, QelPluginRef object) {
    if (api.CountObjectFrames(object, &count) != noErr) count = 0;
  });
  if (count > 0 && fFrameShown >= 0)
    title += " - frame " + std::to_string(fFrameShown + 1) + " of " + std::to_string(count);
  if (!fDoneDrawn) {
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

void TViewer::HandleKey(const SDL_KeyboardEvent& key) {
  const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  const size_t count = fFiles.size();
  const Rect window = fWindow ? fWindow->HostRect() : Rect{0, 0, 1, 1};
  const int centreX = (window.right - window.left) / 2, centreY = (window.bottom - window.top) / 2;
  const int stepX = std::max(1, (window.right - window.left) / kArrowStepDivisor);
  const int stepY = std::max(1, (window.bottom - window.top) / kArrowStepDivisor);
  auto next = [&] { Open((fIndex + 1) % count); };
  auto previous = [&] { Open((fIndex + count - 1) % count); };
  // An arrow moves an image that reaches beyond the window that way, else changes the file.
  auto arrow = [&](bool horizontal, int dx, int dy, bool forward) {
    const bool pans = fPlaced && (horizontal ? fGeometry.PansHorizontally() : fGeometry.PansVertically());
    if (!pans) {
      forward ? next() : previous();
    } else if (fGeometry.Pan(dx, dy)) {
      ApplyView();
    }
  };
  switch (key.keysym.sym) {
    case SDLK_q: fQuit = true; break;
    case SDLK_ESCAPE:
      if (fHelp) {
        fHelp = false;
        if (fWindow) Present();
      } else if (fFullscreen) {
        fFullscreen = false;
        if (fWindow) fWindow->SetFullscreen(false);
      } else {
        fQuit = true;
      }
      break;
    case SDLK_F11:
      fFullscreen = !fFullscreen;
      if (fWindow) fWindow->SetFullscreen(fFullscreen);
      break;
    case SDLK_f:
      if (shift) {
        fFullscreen = !fFullscreen;
        if (fWindow) fWindow->SetFullscreen(fFullscreen);
      } else if (fWindow && fPlaced) {
        fGeometry.SetFit(fGeometry.Placement());  // Place computes the fitted rectangle again
        ApplyView();
      }
      break;
    case SDLK_1:
    case SDLK_KP_1:
      if (fWindow && fPlaced) {
        fGeometry.SetZoomPercent(100);
        ApplyView();
      }
      break;
    case SDLK_EQUALS:
    case SDLK_PLUS:
    case SDLK_KP_PLUS:
      if (fWindow) Zoom(+1, centreX, centreY);
      break;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      if (fWindow) Zoom(-1, centreX, centreY);
      break;
    case SDLK_h:
    case SDLK_QUESTION:
      fHelp = !fHelp;
      if (fWindow) Present();
      break;
    case SDLK_SLASH:
      if (shift) {
        fHelp = !fHelp;
        if (fWindow) Present();
      }
      break;
    case SDLK_SPACE: fPaused = !fPaused; break;
    case SDLK_n:
    case SDLK_PAGEDOWN: next(); break;
    case SDLK_p:
    case SDLK_PAGEUP: previous(); break;
    case SDLK_RIGHT: arrow(true, -stepX, 0, true); break;
    case SDLK_LEFT: arrow(true, stepX, 0, false); break;
    case SDLK_DOWN: arrow(false, 0, -stepY, true); break;
    case SDLK_UP: arrow(false, 0, stepY, false); break;
    default: break;
  }
}

void TViewer::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: fQuit = true; break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED && fWindow) fWindow->Refresh();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (fWindow && event.button.button == SDL_BUTTON_LEFT) {
        fDragging = true;
        fDragMoved = false;
        fDragX = fDragStartX = event.button.x;
        fDragY = fDragStartY = event.button.y;
      }
      break;
    case SDL_MOUSEMOTION:
      if (fWindow && fDragging) {
        const int x = event.motion.x, y = event.motion.y;
        if (std::abs(x - fDragStartX) >= kDragSlop || std::abs(y - fDragStartY) >= kDragSlop) fDragMoved = true;
        if (fDragMoved && fPlaced && fGeometry.Pan(x - fDragX, y - fDragY)) ApplyView();
        if (fDragMoved) {
          fDragX = x;
          fDragY = y;
        }
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (fWindow && fDragging && event.button.button == SDL_BUTTON_LEFT) {
        fDragging = false;
        // A click: a frame that waits for input moves on. Not while the file loads: the click
        // would draw the whole frame, white where no rows have come, over what has come.
        if (!fDragMoved && fLoad->State() == TImageLoad::TState::kDone) IdleAndClick(&event);
      }
      break;
    case SDL_MOUSEWHEEL:
      if (fWindow && event.wheel.y != 0) {
        const int x = event.wheel.mouseX, y = event.wheel.mouseY;  // where the pointer was
        const int direction = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        Zoom(direction > 0 ? +1 : -1, x, y);
      }
      break;
    case SDL_KEYDOWN: HandleKey(event.key); break;
    default: break;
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
    resized = true;
  }
  const TImageLoad::TState state = fLoad->State();
  if (state == TImageLoad::TState::kLoading) {
    const uint64_t deliveries = fLoad->Deliveries();
    const bool due = !(fPlaced && fGeometry.Reduces()) || MillisecondsSince(fRedrawnAt) >= kReducedLoadRedrawMs;
    if (resized || (deliveries != fDeliveriesDrawn && due)) {
      Redraw();
      fDeliveriesDrawn = deliveries;
    }
  } else if (!fDoneDrawn) {
    // The finished picture, or the rows of a cut one, or the message of a file that cannot be
    // shown: on screen before the title says so.
    fDoneDrawn = true;
    fDoneAt = TClock::now();
    Redraw();
    if (state == TImageLoad::TState::kUnusable) {
      std::fprintf(stderr, "qelview: %s: %s\n", fLoad->Path().c_str(), fLoad->Problem().c_str());
    } else if (fLoad->Outcome() != noErr) {
      const OSErr outcome = fLoad->Outcome();
      std::fprintf(stderr, "qelview: %s: error %d: %s\n", fLoad->Path().c_str(), outcome, ErrorMeaning(outcome));
    }
  } else if (resized) {
    Redraw();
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
