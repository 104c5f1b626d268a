// Fuzz target for the host path through the real WebP bundle: the input's last kSettingsSize
// bytes are the host's settings, the bytes before them the WebP data. Each input makes one
// object, decodes it while the host delivers the bytes in the input's pieces (maybe failing
// one call, maybe with an allocation refused) and draws it progressively from inside its data
// callback; then the host reads every frame through the frame queries, draws the image, plays
// it through idle calls on a settable clock, and frees it.
//
// What must hold, besides no crash, no sanitizer report and no exception out of the bundle:
// - at most one renderingDone; the decode's result is what it told, as the image layer
//   converts codes; a host failure is passed on;
// - at most one rectangle is told, and every frame has depth 32 and lies inside it;
// - more than one frame makes an animation, one frame a still image;
// - every block, world, port and CF object is gone afterwards.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <QelHostKit.h>
#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "FuzzSupport.h"
#include "ScriptedHost.h"

namespace {

using qel::fuzz::ScriptedHost;
using qel::fuzz::TByteReader;
using qel::fuzz::TLiveCounts;
using qel::fuzz::Trace;

constexpr size_t kSettingsSize = 12;
// Frames of a hostile header cost a refusal, not the time to make and clear a large world.
constexpr SInt64 kWorldLimit = SInt64{4} << 20;

const QelLoadedBundle& WebPBundle() {
  static const QelLoadedBundle sLoaded(QEL_BINARY_DIR "/bundles/QelWebP.bundle");
  QEL_FUZZ_CHECK(sLoaded.Loaded(), "%s", sLoaded.Error().c_str());
  return sLoaded;
}

bool OutcomeAgrees(OSErr decoded, OSErr told) {
  if (decoded == told) return true;
  // The image layer's conversions of a positive code before any frame existed.
  return (told == kQelErrDataEnded && decoded == kQelErrDataEndedNoFrame) ||
         (told == kQelErrDataEndedNoFrame && decoded == kQelErrDecodeFailedNoFrame) ||
         (told > 0 && told != kQelErrDataEnded &&
          (decoded == kQelErrDecodeFailed || decoded == kQelErrDecodeFailedNoFrame));
}

void Run(const QelEntryPoints& webp, CFBundleRef bundle, TByteReader& in, std::vector<uint8_t> data) {
  static const SInt32 kPieces[] = {0, 1, 3, 7, 256, 4095, 4096, 4097};
  static const OSErr kFailures[] = {ioErr, paramErr, memFullErr, 1202, kQelErrDataEnded};
  ScriptedHost host;
  host.fData = std::move(data);
  for (SInt32& piece : host.fPieces) piece = in.Pick(kPieces);
  const uint8_t fail = in.Byte();
  host.fFailAtCall = fail < 0xC0 ? 0 : fail & 0x3F;
  host.fFailCode = in.Pick(kFailures);
  const uint8_t allocation = in.Byte();
  const uint8_t drawEvery = in.Byte() % 5;
  const uint8_t idleSteps = in.Byte() % 8;

  CGrafPtr port = nullptr;
  QEL_FUZZ_CHECK(QelNewWindowPort(64, 48, 32, Point{0, 0}, &port) == noErr, "no window port");
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(port);
  const Rect hostRect{0, 0, 48, 64};
  UInt32 ticks = 100;
  QelSetTickCount(ticks);
  if (allocation >= 0xE0) QelFailAllocationAfter(allocation - 0xDF);
  QelPluginRef object = nullptr;
  const OSErr made = webp.MakeNewObject(bundle, ScriptedHost::Calls(), 0, 0, "", "image.webp", &object);
  if (made == noErr) {
    host.Serve(object);
    webp.SetObjectDisplayFlags(object, kDisplayProgressive);
    host.fOnCall = [&](uint32_t call) {
      if (drawEvery != 0 && call % drawEvery == 0) webp.DisplayObject(object, &hostRect, 0);
    };
    const OSErr decoded = webp.DecodeObject(object);
    host.fOnCall = nullptr;
    Trace("decoded: %d after %u calls", decoded, host.fCalls);
    QEL_FUZZ_CHECK(host.fRenderingDone.size() <= 1, "renderingDone came %zu times", host.fRenderingDone.size());
    if (host.fRenderingDone.empty())
      QEL_FUZZ_CHECK(host.fFailed && decoded == host.fFailCode, "returned %d without telling the host", decoded);
    else
      QEL_FUZZ_CHECK(OutcomeAgrees(decoded, host.fRenderingDone.front()), "returned %d, told %d", decoded,
                     host.fRenderingDone.front());
    QEL_FUZZ_CHECK(host.fGotRects.size() <= 1, "%zu rectangles told", host.fGotRects.size());

    SInt16 count = -1;
    QEL_FUZZ_CHECK(webp.CountObjectFrames(object, &count) == noErr && count >= 0, "%d frames", count);
    for (SInt16 i = 0; i < count; ++i) {
      QelPluginFrameInfo info{};
      QEL_FUZZ_CHECK(webp.GetObjectFrameInfo(object, i, &info) == noErr, "no info for frame %d", i);
      QEL_FUZZ_CHECK(info.depth == 32, "frame %d of depth %d", i, info.depth);
      QEL_FUZZ_CHECK(!host.fGotRects.empty() && info.bounds.top >= 0 && info.bounds.left >= 0 &&
                         info.bounds.bottom <= host.fGotRects[0].bottom && info.bounds.right <= host.fGotRects[0].right,
                     "frame %d outside the image", i);
    }
    Boolean looping = 0;
    SInt16 loops = 0;
    webp.GetObjectLooping(object, &looping, &loops);
    QEL_FUZZ_CHECK((looping != 0) == (count > 1), "%d frames, looping %d", count, looping);
    webp.SetObjectDisplayFlags(object, 0);
    webp.DisplayObject(object, &hostRect, 0);
    for (int i = 0; i < idleSteps; ++i) {
      ticks += 1 + static_cast<UInt32>(i) * 17;
      QelSetTickCount(ticks);
      webp.IdleObject(object, &hostRect, 0);
    }
    webp.FreeObject(object);
  } else {
    QEL_FUZZ_CHECK(object == nullptr && (made == memFullErr || made == paramErr), "made %d", made);
  }
  QelClearAllocationFailure();
  SetPort(saved);
  QelDisposeWindowPort(port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QelLoadedBundle& loaded = WebPBundle();
  static const QelEntryPoints sWebP = loaded.EntryPoints();
  const size_t imageSize = size > kSettingsSize ? size - kSettingsSize : 0;
  TByteReader in(data + imageSize, size - imageSize);
  const SInt64 worldLimit = QelGetGWorldByteLimit();
  QelSetGWorldByteLimit(kWorldLimit);
  const TLiveCounts before = TLiveCounts::Now();
  Run(sWebP, loaded.Bundle(), in, std::vector<uint8_t>(data, data + imageSize));
  before.CheckSameAs("a WebP decode through the host path");
  QelSetGWorldByteLimit(worldLimit);
  return 0;
}
