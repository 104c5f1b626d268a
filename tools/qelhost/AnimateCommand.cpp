// qelhost animate: decodes the input, displays it into a window as render does, and then plays
// it as a host's event loop would: QelPluginIdleObject is called on the platform's settable
// tick count, the clock moved on by each frame's delay (from the frame queries). One snapshot
// of the window is kept per frame shown, over the passes asked for, and the snapshots are
// tiled left to right into one picture (and, with --each, written one file each). A still
// image gives the one window that Display drew.
#include <algorithm>
#include <cstdint>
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
// The largest strip written: as wide as common PNG readers accept (libpng's default limit),
// and no more samples than a host may sensibly hold for a picture.
constexpr int64_t kMaxStripWidth = 1000000;
constexpr int64_t kMaxStripBytes = int64_t{256} << 20;

struct TSnapshot {
  SInt16 frame;
  UInt32 tick;
};

// The strip the snapshots are tiled into, left to right, kGap grey pixels apart, as they are
// taken: only the strip and the window being read are held, whatever the number of frames.
class TStrip {
 public:
  TStrip(int64_t slots, int width, int height, const std::string& input) : fWidth(width), fHeight(height) {
    const int64_t stripWidth = slots * width + (slots - 1) * TFilmstrip::kGap;
    if (stripWidth > kMaxStripWidth || stripWidth * height * 3 > kMaxStripBytes)
      throw THostError(kExitUnusable,
                       input + ": a strip of " + std::to_string(slots) + " snapshots of " + std::to_string(width) +
                           " x " + std::to_string(height) + " pixels would be " + std::to_string(stripWidth) +
                           " pixels wide, more than qelhost writes (" + std::to_string(kMaxStripWidth) + " pixels, " +
                           std::to_string(kMaxStripBytes >> 20) + " MiB); use fewer --passes or a smaller --window");
    fImage.width = static_cast<int>(stripWidth);
    fImage.height = height;
    fImage.samples.assign(static_cast<size_t>(stripWidth) * height * 3, TFilmstrip::kGapLevel);
  }

  void Place(size_t k, const TFrameImage& w) {
    const size_t left = k * static_cast<size_t>(fWidth + TFilmstrip::kGap);
    for (int y = 0; y < w.height && y < fHeight; ++y)
      for (int x = 0; x < w.width && x < fWidth; ++x) {
        const uint8_t* from = &w.samples[(static_cast<size_t>(y) * w.width + x) * w.Channels()];
        uint8_t* to = &fImage.samples[(static_cast<size_t>(y) * fImage.width + left + x) * 3];
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
  }

  // Writes the first `used` snapshots' part of the strip.
  void Write(const std::string& path, size_t used) const {
    const int width = static_cast<int>(used * static_cast<size_t>(fWidth + TFilmstrip::kGap)) - TFilmstrip::kGap;
    WritePngRows(path, width, fHeight, false, [&](int y, uint8_t* row) {
      const uint8_t* from = &fImage.samples[static_cast<size_t>(y) * fImage.width * 3];
      std::copy(from, from + static_cast<size_t>(width) * 3, row);
    });
  }

 private:
  int fWidth, fHeight;
  TFrameImage fImage;
};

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
  const OSErr result = run.MakeAndDecode(
      [&](QelPluginRef object) { session.Api().SetObjectDisplayFlags(object, options.displayFlags); });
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
  TFrameImage shown = view.Window().Read();

  // The idle calls, each at the moment the frame shown before has had its delay: the object
  // then shows its current frame and names the next one. The first call shows frame 0 again,
  // in place of what Display drew. A loop count caps the passes. The strip is sized for every
  // frame of every pass up front, so that one too large is refused before anything is written;
  // each snapshot goes into it (and to its own file) as it is taken.
  SInt16 frameCount = 0, loopCount = 0;
  const bool animated = IsAnimated(api, object, frameCount, loopCount) && frameCount > 0;
  const SInt32 passes = loopCount > 0 && loopCount < options.passes ? loopCount : options.passes;
  const int64_t slots = animated ? int64_t{passes} * frameCount : 1;
  TStrip strip(slots, shown.width, shown.height, run.FileName());
  std::vector<TSnapshot> snapshots;
  const auto keep = [&](SInt16 frame, UInt32 tick, const TFrameImage& window) {
    strip.Place(snapshots.size(), window);
    if (!options.eachPrefix.empty()) WritePngFile(EachName(options.eachPrefix, snapshots.size()), window);
    snapshots.push_back(TSnapshot{frame, tick});
  };
  if (!animated) {
    keep(CurrentFrame(api, object), kStartTick, shown);
  } else {
    UInt32 tick = kStartTick;
    OSErr idled = noErr;
    for (int64_t k = 0; k < slots; ++k) {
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
      shown = view.Window().Read();
      keep(frame, tick, shown);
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
  if (snapshots.empty()) throw THostError(kExitDecodeFailed, run.FileName() + ": the object showed no frame");
  strip.Write(options.output, snapshots.size());

  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  return kExitSuccess;
}
