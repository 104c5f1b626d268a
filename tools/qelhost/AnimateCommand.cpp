// qelhost animate: decodes the input, displays it into a window as render does, and then plays
// it as a host's event loop would: QelPluginIdleObject is called on the platform's settable
// tick count, the clock moved on by each frame's delay (from the frame queries). One snapshot
// of the window is kept per frame shown, over the passes asked for, and the snapshots are
// tiled left to right into one picture (and, with --each, written one file each). A still
// image gives the one window that Display drew.
#include <cstdio>
#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "AnimationInfo.h"
#include "Commands.h"
#include "DecodeRun.h"
#include "ErrorText.h"
#include "Filmstrip.h"
#include "HostError.h"
#include "PngFileWriter.h"
#include "RenderView.h"

namespace {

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
  run.ChooseBundle();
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
  // A display that failed (a composition too large for memory, say) shows nothing to play.
  if (displayed != noErr) {
    if (result != noErr) ReportDecodeFailure(run.FileName(), result);
    ReportDecodeFailure(run.FileName() + ": display", displayed);
    return kExitDecodeFailed;
  }
  std::vector<TSnapshot> snapshots;
  snapshots.push_back(TSnapshot{CurrentFrame(api, object), kStartTick, view.Window().Read()});

  // The idle calls, each at the moment the frame shown before has had its delay: the object
  // then shows its current frame and names the next one. The first call shows frame 0 again,
  // in place of what Display drew. A loop count caps the passes.
  SInt16 frameCount = 0, loopCount = 0;
  const bool animated = IsAnimated(api, object, frameCount, loopCount) && frameCount > 0;
  if (animated) {
    snapshots.clear();
    const SInt32 passes = loopCount > 0 && loopCount < options.passes ? loopCount : options.passes;
    UInt32 tick = kStartTick;
    OSErr idled = noErr;
    for (SInt32 shown = 0; shown < passes * frameCount; ++shown) {
      const SInt16 frame = CurrentFrame(api, object);
      QelSetTickCount(tick);
      {
        StPortSetter current(view.Window().Port());
        const Rect hostRect = view.HostRect();
        idled = api.IdleObject(object, &hostRect, 0);
      }
      if (idled != noErr) break;
      const SInt16 next = CurrentFrame(api, object);
      if (frameCount > 1 && next == frame) break;  // the object showed nothing: it has stopped
      snapshots.push_back(TSnapshot{frame, tick, view.Window().Read()});
      const SInt32 delay = FrameDelayTicks(api, object, frame);
      tick += delay > 0 ? static_cast<UInt32>(delay) : 0;
    }
    if (idled != noErr) {
      if (result != noErr) ReportDecodeFailure(run.FileName(), result);
      ReportDecodeFailure(run.FileName() + ": idle", idled);
      return kExitDecodeFailed;
    }
  }

  std::printf("frames shown: %zu%s\n", snapshots.size(), animated ? "" : " (a still image)");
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
  return kExitSuccess;
}
