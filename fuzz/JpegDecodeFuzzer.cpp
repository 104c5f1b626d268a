// Fuzz target for the host path through the real JPEG bundle: the input's last kFormatSettingsSize
// bytes are the host's settings, the bytes before them the JPEG data. Each input makes one
// object, decodes it while the host delivers the bytes in the input's pieces (maybe failing
// one call) and draws it progressively from inside its data callback; then the host reads
// every frame through the frame queries, draws the image, plays it through idle calls on a
// settable clock, clicks it, and frees it. An allocation failure can be set to strike.
//
// What must hold, besides no crash, no sanitizer report and no exception out of the bundle:
// - at most one renderingDone; its code and the decode's result agree as the image layer's
//   conversions say; a host failure is passed on;
// - at most one rectangle is told to the host, and at most one frame made: of depth 32, no
//   mask, exactly the rectangle's size; the image never becomes an animation;
// - every block, world, port and CF object is gone afterwards.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "FormatHostSettings.h"
#include "FuzzSupport.h"
#include "JpegBundle.h"
#include "ScriptedHost.h"

namespace {

using qel::fuzz::JpegBundle;
using qel::fuzz::ScriptedHost;
using qel::fuzz::TByteReader;
using qel::fuzz::TLiveCounts;
using qel::fuzz::Trace;

using qel::fuzz::ConvertedOutcome;
using qel::fuzz::kFormatSettingsSize;
using qel::fuzz::kFormatWorldLimit;
using qel::fuzz::ReadFormatHostSettings;
using TSettings = qel::fuzz::TFormatHostSettings;

void Run(const JpegBundle& jpeg, const TSettings& s, std::vector<uint8_t> data) {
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
  const OSErr made = jpeg.MakeNewObject(jpeg.fBundle, ScriptedHost::Calls(), 0, 0, "", "image.jpg", &object);
  Trace("made: %d", made);
  if (made == noErr) {
    host.Serve(object);
    jpeg.SetObjectDisplayFlags(object, s.fFlags | kDisplayProgressive);
    host.fOnCall = [&](uint32_t call) {
      if (s.fDrawEvery != 0 && call % s.fDrawEvery == 0) jpeg.DisplayObject(object, &hostRect, 0);
    };
    const OSErr decoded = jpeg.DecodeObject(object);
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
    QEL_FUZZ_CHECK(host.fGotRects.size() <= 1, "the rectangle was told %zu times", host.fGotRects.size());
    SInt16 count = -1;
    QEL_FUZZ_CHECK(jpeg.CountObjectFrames(object, &count) == noErr && count >= 0 && count <= 1, "%d frames", count);
    if (count == 1) {
      QelPluginFrameInfo info{};
      QEL_FUZZ_CHECK(jpeg.GetObjectFrameInfo(object, 0, &info) == noErr, "no info for the frame");
      QEL_FUZZ_CHECK(info.depth == 32 && !info.hasMask, "a frame of depth %d, mask %d", info.depth, info.hasMask);
      QEL_FUZZ_CHECK(host.fGotRects.size() == 1 && info.bounds.top == 0 && info.bounds.left == 0 &&
                         info.bounds.bottom == host.fGotRects[0].bottom && info.bounds.right == host.fGotRects[0].right,
                     "the frame at %d,%d,%d,%d is not the image", info.bounds.top, info.bounds.left, info.bounds.bottom,
                     info.bounds.right);
    }
    Boolean looping = 0;
    SInt16 loops = 0;
    jpeg.GetObjectLooping(object, &looping, &loops);
    QEL_FUZZ_CHECK(looping == 0, "a JPEG image loops");

    jpeg.SetObjectDisplayFlags(object, s.fFlags & ~static_cast<UInt32>(kDisplayProgressive));
    jpeg.DisplayObject(object, &hostRect, 0);
    for (int i = 0; i < s.fIdleSteps; ++i) {
      ticks += 1 + static_cast<UInt32>(i) * 17;
      QelSetTickCount(ticks);
      jpeg.IdleObject(object, &hostRect, 0);
    }
    EventRecord event{mouseDown, 0, ticks, Point{1, 1}, 0};
    jpeg.HandleObjectClick(object, &hostRect, &event);
    jpeg.FreeObject(object);
  } else {
    QEL_FUZZ_CHECK(object == nullptr && (made == memFullErr || made == paramErr), "made %d", made);
  }
  QelClearAllocationFailure();
  SetPort(saved);
  QelDisposeWindowPort(port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const JpegBundle& jpeg = JpegBundle::Get();
  const size_t imageSize = size > kFormatSettingsSize ? size - kFormatSettingsSize : 0;
  TByteReader in(data + imageSize, size - imageSize);
  const TSettings settings = ReadFormatHostSettings(in);
  const SInt64 worldLimit = QelGetGWorldByteLimit();
  QelSetGWorldByteLimit(kFormatWorldLimit);
  const TLiveCounts before = TLiveCounts::Now();
  Run(jpeg, settings, std::vector<uint8_t>(data, data + imageSize));
  before.CheckSameAs("a JPEG decode through the host path");
  QelSetGWorldByteLimit(worldLimit);
  return 0;
}
