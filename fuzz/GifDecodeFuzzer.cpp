// Fuzz target for the host path through the real GIF bundle: the input's last kFormatSettingsSize
// bytes are the host's settings, the bytes before them the GIF data. Each input makes one
// object, decodes it while the host delivers the bytes in the input's pieces (maybe failing
// one call) and draws it progressively from inside its data callback; then the host reads
// every frame through the frame queries, draws the image, plays it through idle calls on a
// settable clock, clicks it, and frees it. An allocation failure can be set to strike.
//
// What must hold, besides no crash, no sanitizer report and no exception out of the bundle:
// - at most one renderingDone; its code and the decode's result agree as the image layer's
//   conversions say; a host failure is passed on;
// - the rectangle told to the host is the logical screen of the data, {0, 0, height, width},
//   or larger (grown to hold the first image), at most 32767 a side;
// - every frame has depth 8 and lies inside that rectangle, or is an empty frame (no pixels,
//   an empty rectangle); a mask only with a transparent index is not checked here, but a
//   frame count of more than one makes an animation;
// - every block, world, port and CF object is gone afterwards.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "FormatHostSettings.h"
#include "FuzzSupport.h"
#include "GifBundle.h"
#include "ScriptedHost.h"

namespace {

using qel::fuzz::GifBundle;
using qel::fuzz::ScriptedHost;
using qel::fuzz::TByteReader;
using qel::fuzz::TLiveCounts;
using qel::fuzz::Trace;

using qel::fuzz::ConvertedOutcome;
using qel::fuzz::kFormatSettingsSize;
using qel::fuzz::kFormatWorldLimit;
using qel::fuzz::ReadFormatHostSettings;
using TSettings = qel::fuzz::TFormatHostSettings;

// The logical screen the data describe, when there are 10 bytes of header: {0, 0, h, w}.
bool ScreenOf(const std::vector<uint8_t>& d, Rect& rect) {
  if (d.size() < 10) return false;
  rect = Rect{0, 0, static_cast<SInt16>(d[8] | d[9] << 8), static_cast<SInt16>(d[6] | d[7] << 8)};
  return true;
}

void Run(const GifBundle& gif, const TSettings& s, std::vector<uint8_t> data) {
  ScriptedHost host;
  host.fData = std::move(data);
  std::copy(std::begin(s.fPieces), std::end(s.fPieces), host.fPieces);
  host.fFailAtCall = s.fFailAtCall;
  host.fFailCode = s.fFailCode;
  CGrafPtr port = nullptr;
  QEL_FUZZ_CHECK(QelNewWindowPort(64, 48, s.fPortDepth, Point{0, 0}, &port) == noErr, "no window port");
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(port);
  const Rect hostRect{0, 0, 48, 64};
  UInt32 ticks = 100;
  QelSetTickCount(ticks);

  if (s.fFailAllocation > 0) QelFailAllocationAfter(s.fFailAllocation);
  QelPluginRef object = nullptr;
  const OSErr made = gif.MakeNewObject(gif.fBundle, ScriptedHost::Calls(), 0, 0, "", "image.gif", &object);
  Trace("made: %d", made);
  if (made == noErr) {
    host.Serve(object);
    gif.SetObjectDisplayFlags(object, s.fFlags | kDisplayProgressive);
    host.fOnCall = [&](uint32_t call) {
      if (s.fDrawEvery != 0 && call % s.fDrawEvery == 0) gif.DisplayObject(object, &hostRect, 0);
    };
    const OSErr decoded = gif.DecodeObject(object);
    host.fOnCall = nullptr;
    Trace("decoded: %d after %u calls", decoded, host.fCalls);

    QEL_FUZZ_CHECK(host.fRenderingDone.size() <= 1, "renderingDone came %zu times", host.fRenderingDone.size());
    if (host.fRenderingDone.empty()) {
      QEL_FUZZ_CHECK(host.fFailed && decoded == host.fFailCode, "the decode returned %d without telling the host",
                     decoded);
    } else {
      const OSErr told = host.fRenderingDone.front();
      QEL_FUZZ_CHECK((decoded == noErr) == (told == noErr), "returned %d, told %d", decoded, told);
      QEL_FUZZ_CHECK(decoded == ConvertedOutcome(told, true) || decoded == ConvertedOutcome(told, false),
                     "returned %d, told %d", decoded, told);
      if (host.fFailed && host.fFailCode != kQelErrDataEnded && host.fFailCode > 0)
        QEL_FUZZ_CHECK(
            told == ConvertedOutcome(host.fFailCode, true) || told == ConvertedOutcome(host.fFailCode, false),
            "the host failed with %d and was told %d", host.fFailCode, told);
    }
    Rect screen{0, 0, 0, 0};
    for (const Rect& got : host.fGotRects) {
      QEL_FUZZ_CHECK(ScreenOf(host.fData, screen) && got.top == 0 && got.left == 0 && got.bottom >= screen.bottom &&
                         got.right >= screen.right && got.bottom <= 32767 && got.right <= 32767,
                     "told the rectangle %d,%d,%d,%d", got.top, got.left, got.bottom, got.right);
    }

    SInt16 count = -1;
    QEL_FUZZ_CHECK(gif.CountObjectFrames(object, &count) == noErr && count >= 0 && count <= 32767, "%d frames", count);
    for (SInt16 i = 0; i < count; ++i) {
      QelPluginFrameInfo info{};
      QEL_FUZZ_CHECK(gif.GetObjectFrameInfo(object, i, &info) == noErr, "no info for frame %d", i);
      QEL_FUZZ_CHECK(info.depth == 8, "frame %d of depth %d", i, info.depth);
      if (info.bounds.top == info.bounds.bottom || info.bounds.left == info.bounds.right) continue;  // empty
      QEL_FUZZ_CHECK(!host.fGotRects.empty() && info.bounds.top >= 0 && info.bounds.left >= 0 &&
                         info.bounds.bottom <= host.fGotRects[0].bottom &&
                         info.bounds.right <= host.fGotRects[0].right && info.bounds.top < info.bounds.bottom &&
                         info.bounds.left < info.bounds.right,
                     "frame %d at %d,%d,%d,%d outside the image", i, info.bounds.top, info.bounds.left,
                     info.bounds.bottom, info.bounds.right);
    }
    Boolean looping = 0;
    SInt16 loops = 0;
    gif.GetObjectLooping(object, &looping, &loops);
    QEL_FUZZ_CHECK((looping != 0) == (count > 1), "%d frames, looping %d", count, looping);

    gif.SetObjectDisplayFlags(object, s.fFlags & ~static_cast<UInt32>(kDisplayProgressive));
    gif.DisplayObject(object, &hostRect, 0);
    for (int i = 0; i < s.fIdleSteps; ++i) {
      ticks += 1 + static_cast<UInt32>(i) * 17;
      QelSetTickCount(ticks);
      gif.IdleObject(object, &hostRect, 0);
    }
    EventRecord event{mouseDown, 0, ticks, Point{1, 1}, 0};
    gif.HandleObjectClick(object, &hostRect, &event);
    gif.FreeObject(object);
  } else {
    QEL_FUZZ_CHECK(object == nullptr && (made == memFullErr || made == paramErr), "made %d", made);
  }
  QelClearAllocationFailure();
  SetPort(saved);
  QelDisposeWindowPort(port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GifBundle& gif = GifBundle::Get();
  const size_t imageSize = size > kFormatSettingsSize ? size - kFormatSettingsSize : 0;
  TByteReader in(data + imageSize, size - imageSize);
  const TSettings settings = ReadFormatHostSettings(in);
  const SInt64 worldLimit = QelGetGWorldByteLimit();
  QelSetGWorldByteLimit(kFormatWorldLimit);
  const TLiveCounts before = TLiveCounts::Now();
  Run(gif, settings, std::vector<uint8_t>(data, data + imageSize));
  before.CheckSameAs("a GIF decode through the host path");
  QelSetGWorldByteLimit(worldLimit);
  return 0;
}
