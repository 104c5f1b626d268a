/*
 * Carries one fuzz input through the whole life of a plugin object and aborts at the first broken
 * rule. FuzzFormatHostPath splits the input, lowers the world limit and takes live counts on both
 * sides of Run. Run sets up a ScriptedHost from the settings, lets its callback draw while
 * DecodeObject is still running, then judges the decode by what that host recorded.
 */
#include "FormatHostRun.h"

#include <algorithm>
#include <vector>

#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "FormatHostSettings.h"
#include "FuzzSupport.h"

namespace qel::fuzz {
namespace {

void Run(const QelEntryPoints& api, CFBundleRef bundle, const char* fileName, const TFormatHostSettings& s,
         std::vector<uint8_t> data, const TImageCheck& checkImage) {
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

  // Armed after the port is made, so that a refused allocation can't trip the setup check above.
  if (s.fFailAllocation > 0) QelFailAllocationAfter(s.fFailAllocation);
  QelPluginRef object = nullptr;
  const OSErr made = api.MakeNewObject(bundle, ScriptedHost::Calls(), 0, 0, "", fileName, &object);
  Trace("made: %d", made);
  if (made == noErr) {
    host.Serve(object);
    api.SetObjectDisplayFlags(object, s.fFlags | kDisplayProgressive);
    host.fOnCall = [&](uint32_t call) {
      if (s.fDrawEvery != 0 && call % s.fDrawEvery == 0) api.DisplayObject(object, &hostRect, 0);
    };
    const OSErr decoded = api.DecodeObject(object);
    host.fOnCall = nullptr;
    Trace("decoded: %d after %u calls", decoded, host.fCalls);

    QEL_FUZZ_CHECK(host.fRenderingDone.size() <= 1, "renderingDone came %zu times", host.fRenderingDone.size());
    if (host.fRenderingDone.empty()) {
      // No conversion applies on this path: a host failure of 2000 must come back as 2000.
      QEL_FUZZ_CHECK(host.fFailed && decoded == host.fFailCode, "the decode returned %d without telling the host",
                     decoded);
    } else {
      const OSErr told = host.fRenderingDone.front();
      QEL_FUZZ_CHECK((decoded == noErr) == (told == noErr), "returned %d, told %d", decoded, told);
      // Run doesn't know here whether a frame existed, so either conversion of the told code is
      // accepted.
      QEL_FUZZ_CHECK(decoded == ConvertedOutcome(told, true) || decoded == ConvertedOutcome(told, false),
                     "returned %d, told %d", decoded, told);
      // Negative failure codes skip this check; 2000 must reach the host as kQelErrDecodeFailed or
      // kQelErrDecodeFailedNoFrame.
      if (host.fFailed && host.fFailCode != kQelErrDataEnded && host.fFailCode > 0)
        QEL_FUZZ_CHECK(
            told == ConvertedOutcome(host.fFailCode, true) || told == ConvertedOutcome(host.fFailCode, false),
            "the host failed with %d and was told %d", host.fFailCode, told);
    }
    checkImage(api, host, object);

    api.SetObjectDisplayFlags(object, s.fFlags & ~static_cast<UInt32>(kDisplayProgressive));
    api.DisplayObject(object, &hostRect, 0);
    for (int i = 0; i < s.fIdleSteps; ++i) {
      // The gaps grow by 17 ticks: 1, 18, 35, which puts the clock at 101, 119, 154.
      ticks += 1 + static_cast<UInt32>(i) * 17;
      QelSetTickCount(ticks);
      api.IdleObject(object, &hostRect, 0);
    }
    EventRecord event{mouseDown, 0, ticks, Point{1, 1}, 0};
    api.HandleObjectClick(object, &hostRect, &event);
    api.FreeObject(object);
  } else {
    QEL_FUZZ_CHECK(object == nullptr && (made == memFullErr || made == paramErr), "made %d", made);
  }
  // A countdown that this run was too short to use up would otherwise strike in the next input.
  QelClearAllocationFailure();
  // Put back first, so that the port being disposed of is no longer the current one.
  SetPort(saved);
  QelDisposeWindowPort(port);
}

}  // namespace

int FuzzFormatHostPath(const QelEntryPoints& api, CFBundleRef bundle, const char* fileName, const char* what,
                       const uint8_t* data, size_t size, const TImageCheck& checkImage) {
  // 100 bytes give 76 of file and 24 of settings; 10 bytes are all settings and leave the file
  // empty.
  const size_t imageSize = size > kFormatSettingsSize ? size - kFormatSettingsSize : 0;
  TByteReader in(data + imageSize, size - imageSize);
  const TFormatHostSettings settings = ReadFormatHostSettings(in);
  const SInt64 worldLimit = QelGetGWorldByteLimit();
  QelSetGWorldByteLimit(kFormatWorldLimit);
  const TLiveCounts before = TLiveCounts::Now();
  Run(api, bundle, fileName, settings, std::vector<uint8_t>(data, data + imageSize), checkImage);
  before.CheckSameAs(what);
  QelSetGWorldByteLimit(worldLimit);
  return 0;
}

}  // namespace qel::fuzz
