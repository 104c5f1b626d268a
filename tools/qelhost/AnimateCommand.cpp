// qelhost animate: decodes the input, displays it into a window as render does, and then plays
// it as a host's event loop would: QelPluginIdleObject is called on the platform's settable
// tick count, the clock moved on until the object shows its next frame. One snapshot of the
// window is kept per frame shown, over the passes asked for, and the snapshots are tiled left
// to right into one picture (and, with --each, written one file each). A still image, or an
// animation the object does not play, gives the one window that Display drew.
#include <cstdio>
#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "Commands.h"
#include "DecodeRun.h"
#include "ErrorText.h"
#include "Filmstrip.h"
#include "HostError.h"
#include "PngFileWriter.h"
#include "RenderView.h"

namespace {

// The longest a frame stays (65535 hundredths of a second), in ticks, and one more: a clock
// moved this far without a new frame means the animation has stopped.
constexpr UInt32 kLongestDelayTicks = 39321;
constexpr UInt32 kStoppedAfterTicks = kLongestDelayTicks + 1;
// Where the clock starts.
constexpr UInt32 kStartTick = 1000;

struct TSnapshot {
  SInt16 frame;
  UInt32 tick;
  TFrameImage window;
};

// The snapshots left to right, kGap grey pixels apart, on a grey ground where one is lower.
TFrameImage Tile(const std::vector<TSnapshot>& snapshots) {
  TFrameImage strip;
  for (const TSnapshot& s : snapshots) {
    strip.width += s.window.width;
    if (s.window.height > strip.height) strip.height = s.window.height;
  }
  strip.width += TFilmstrip::kGap * static_cast<int>(snapshots.size() - 1);
  strip.samples.assign(static_cast<size_t>(strip.width) * strip.height * 3, TFilmstrip::kGapLevel);
  int left = 0;
  for (const TSnapshot& s : snapshots) {
    const TFrameImage& w = s.window;
    for (int y = 0; y < w.height; ++y) {
      for (int x = 0; x < w.width; ++x) {
        const uint8_t* from = &w.samples[(static_cast<size_t>(y) * w.width + x) * w.Channels()];
        uint8_t* to = &strip.samples[(static_cast<size_t>(y) * strip.width + left + x) * 3];
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
    }
    left += w.width + TFilmstrip::kGap;
  }
  return strip;
}

std::string EachName(const std::string& prefix, size_t k) {
  char number[32];
  std::snprintf(number, sizeof number, "-%03zu.png", k);
  return prefix + number;
}

SInt16 CurrentFrame(const TPluginApi& api, QelPluginRef object) {
  return api.GetImageCurFrame != nullptr ? api.GetImageCurFrame(object) : SInt16(-1);
}

}  // namespace

int RunAnimateCommand(const THostOptions& options) {
  TDecodeRun run(options);
  run.RequirePng();
  THostSession& session = run.Session();
  TRenderView view(options, session);
  QelSetTickCount(kStartTick);
  const OSErr result =
      run.MakeAndDecode([&](QelPluginRef object) { session.Api().SetObjectDisplayFlags(object, options.displayFlags); });
  if (session.Object() == nullptr || !session.fHaveRect || !view.Ensure()) {
    if (result != noErr) {
      ReportDecodeFailure(run.FileName(), result);
      return kExitDecodeFailed;
    }
    throw THostError(kExitDecodeFailed, run.FileName() + ": the object reported no rectangle to draw");
  }

  const TPluginApi& api = session.Api();
  QelPluginRef object = session.Object();
  const OSErr displayed = view.Display();
  PrintPlacement(api, object, view, options);
  std::vector<TSnapshot> snapshots;
  snapshots.push_back(TSnapshot{CurrentFrame(api, object), kStartTick, view.Window().Read()});

  // The idle calls: each frame shown replaces the display's snapshot (the first) or adds one.
  // The object shows a frame when its clock has reached the frame's time; CurFrame then names
  // the next one, and going back to 0 ends a pass.
  UInt32 tick = kStartTick;
  UInt32 waited = 0;
  SInt32 passes = 0;
  bool played = false;
  SInt16 before = CurrentFrame(api, object);
  while (passes < options.passes && waited < kStoppedAfterTicks) {
    QelSetTickCount(tick);
    {
      StPortSetter current(view.Window().Port());
      const Rect hostRect = view.HostRect();
      api.IdleObject(object, &hostRect, 0);
    }
    const SInt16 after = CurrentFrame(api, object);
    if (after == before) {
      ++tick;
      ++waited;
      continue;
    }
    TSnapshot shown{before, tick, view.Window().Read()};
    if (!played) snapshots.clear();
    played = true;
    snapshots.push_back(std::move(shown));
    if (after == 0) ++passes;
    before = after;
    waited = 0;
  }

  std::printf("frames shown: %zu%s\n", snapshots.size(), played ? "" : " (the object does not animate)");
  for (size_t k = 0; k < snapshots.size(); ++k)
    std::printf("snapshot %zu: frame %d at tick %u\n", k, snapshots[k].frame,
                static_cast<unsigned>(snapshots[k].tick - kStartTick));
  WritePngFile(options.output, Tile(snapshots));
  if (!options.eachPrefix.empty())
    for (size_t k = 0; k < snapshots.size(); ++k) WritePngFile(EachName(options.eachPrefix, k), snapshots[k].window);

  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  if (displayed != noErr) {
    ReportDecodeFailure(run.FileName() + ": display", displayed);
    return kExitDecodeFailed;
  }
  return kExitSuccess;
}
