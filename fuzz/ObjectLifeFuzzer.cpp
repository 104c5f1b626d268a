// Fuzz target for an object's whole life, as a host lives it, through every plug-in bundle of
// the build: the bundles are listed once, in QEL_OBJECT_LIFE_BUNDLES of fuzz/CMakeLists.txt
// (sBundles here), and the input's first byte picks one.
// The input's last kSettingsSize bytes are the host's settings, the bytes between the image
// data. Each input:
// - makes the object (maybe with an allocation refused part way through);
// - decodes it while the host delivers the data in the input's pieces (from 1 byte), marks
//   completeness as the input says, maybe fails or misreports one call, and draws the object
//   from inside its data callback every n-th call (into the window, at a scale);
// - asks the frame queries, also for frames out of range;
// - plays it through Idle calls on a tick count that advances by the input's steps, also
//   across the wrap of the 32-bit count, with clicks between;
// - decodes it a second time, exports its picture, prepares and cleans up a drag, frees it.
//
// What must hold, besides no crash, no sanitizer report and no exception out of a bundle:
// - at most one renderingDone per object; a decode that tells none failed in the host's data
//   call (the first fill) with the host's code; a host count above the request ends the
//   decode with -50;
// - the frame count stays within 0 and 32767 and every frame query inside it answers 0,
//   every one outside it -50;
// - the current frame is -1 or a frame that exists;
// - the picture export answers 0 exactly when it hands over a picture, and a picture is one;
// - every block, world, port and CF object is gone afterwards.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qelplatform/MacMemory.h>
#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include <QelHostKit.h>

#include "FuzzSupport.h"
#include "ObjectLifeBundles.h"
#include "ScriptedHost.h"

namespace {

using qel::fuzz::ScriptedHost;
using qel::fuzz::TByteReader;
using qel::fuzz::TLiveCounts;
using qel::fuzz::Trace;

// sBundles: every bundle the target drives, by its folder name in the build's bundles/ folder,
// from the one list in fuzz/CMakeLists.txt.
constexpr size_t kBundleCount = sizeof sBundles / sizeof sBundles[0];

constexpr size_t kSettingsSize = 40;
// Frames of a hostile header cost a refusal, not the time to make and clear a large world.
constexpr SInt64 kWorldLimit = SInt64{4} << 20;

struct TEntry {
  std::unique_ptr<QelLoadedBundle> fLoaded;
  QelEntryPoints fApi;
};

const TEntry& BundleAt(size_t index) {
  static TEntry sEntries[kBundleCount];
  TEntry& entry = sEntries[index];
  if (entry.fLoaded == nullptr) {
    entry.fLoaded =
        std::make_unique<QelLoadedBundle>(std::string(QEL_BINARY_DIR "/bundles/") + sBundles[index] + ".bundle");
    QEL_FUZZ_CHECK(entry.fLoaded->Loaded(), "%s", entry.fLoaded->Error().c_str());
    entry.fApi = entry.fLoaded->EntryPoints();
  }
  return entry;
}

struct TSettings {
  SInt32 fPieces[4];
  ScriptedHost::TComplete fComplete;
  uint32_t fFailAtCall;
  OSErr fFailCode;
  bool fFailDelivers;
  uint32_t fLieAtCall;
  SInt32 fLieDelta;
  SInt32 fFailAllocation;
  SInt16 fPortDepth;
  SInt16 fPortWidth, fPortHeight;
  Rect fHostRect;
  UInt32 fFlags;
  uint8_t fDrawEvery;  // draw from inside every n-th data call; 0: never
  UInt32 fTicks;       // the tick count at the start
  UInt32 fTickSteps[4];
  uint8_t fIdleSteps;
  uint8_t fClickEvery;  // click after every n-th Idle; 0: never
  SInt16 fFrameQueries[3];
  bool fSecondDecode;
  bool fPicture;
  bool fDrag;
  SInt32 fEstimate;
};

TSettings ReadSettings(TByteReader& in) {
  static const SInt32 kPieces[] = {0, 0, 0, 1, 1, 2, 3, 7, 13, 255, 256, 1000, 4095, 4096, 4097, 65536};
  static const OSErr kFailures[] = {ioErr, paramErr, memFullErr, -1, 1, 1202, 2000, kQelErrDataEnded};
  static const SInt32 kLies[] = {-1, 1, 4096, -100000, 100000, INT32_MIN, INT32_MAX, 2};
  static const SInt16 kPortDepths[] = {32, 16, 8, 32};
  static const UInt32 kStarts[] = {0, 100, 0xFFFFFFF0u, 0x7FFFFFFFu, 0xFFFFFFFFu};
  static const UInt32 kSteps[] = {0, 1, 2, 5, 7, 30, 100, 0x80000000u, 0xFFFFFFFFu};
  static const SInt16 kFrames[] = {0, 1, 2, -1, 7, 255, 32767, -32768};
  static const SInt32 kEstimates[] = {-1, 0, 1, 4096, INT32_MAX};
  TSettings s{};
  for (SInt32& piece : s.fPieces) piece = in.Pick(kPieces);
  s.fComplete = static_cast<ScriptedHost::TComplete>(in.Byte() % ScriptedHost::kCompleteModes);
  const uint8_t fail = in.Byte();
  s.fFailAtCall = fail < 0xC0 ? 0 : fail & 0x3F;
  s.fFailCode = in.Pick(kFailures);
  s.fFailDelivers = in.Bit();
  const uint8_t lie = in.Byte();
  s.fLieAtCall = lie < 0xE0 ? 0 : lie & 0x1F;
  s.fLieDelta = in.Pick(kLies);
  const uint8_t allocation = in.Byte();
  s.fFailAllocation = allocation >= 0xE0 ? allocation - 0xDF : 0;  // the n-th allocation, n from 1 to 32
  s.fPortDepth = in.Pick(kPortDepths);
  s.fPortWidth = static_cast<SInt16>(1 + in.Byte() % 96);
  s.fPortHeight = static_cast<SInt16>(1 + in.Byte() % 96);
  const SInt16 top = static_cast<SInt16>(static_cast<int8_t>(in.Byte()));
  const SInt16 left = static_cast<SInt16>(static_cast<int8_t>(in.Byte()));
  s.fHostRect =
      Rect{top, left, static_cast<SInt16>(top + in.Byte() % 200), static_cast<SInt16>(left + in.Byte() % 200)};
  s.fFlags = in.Byte();
  s.fDrawEvery = in.Byte() % 6;
  s.fTicks = in.Pick(kStarts) + in.Byte();
  for (UInt32& step : s.fTickSteps) step = in.Pick(kSteps);
  s.fIdleSteps = in.Byte() % 24;
  s.fClickEvery = in.Byte() % 5;
  for (SInt16& frame : s.fFrameQueries) frame = in.Pick(kFrames);
  const uint8_t actions = in.Byte();
  s.fSecondDecode = (actions & 1) != 0;
  s.fPicture = (actions & 2) != 0;
  s.fDrag = (actions & 4) != 0;
  s.fEstimate = in.Pick(kEstimates);
  return s;
}

void CheckQueries(const QelEntryPoints& api, QelPluginRef object, const TSettings& s) {
  SInt16 count = -1;
  QEL_FUZZ_CHECK(api.CountObjectFrames(object, &count) == noErr && count >= 0 && count <= 32767, "%d frames", count);
  for (SInt16 index : s.fFrameQueries) {
    const bool inside = index >= 0 && index < count;
    QelPluginFrameInfo info{};
    const OSErr answer = api.GetObjectFrameInfo(object, index, &info);
    QEL_FUZZ_CHECK(answer == (inside ? noErr : paramErr), "frame %d of %d answered %d", index, count, answer);
  }
  SInt16 current = -2;
  QEL_FUZZ_CHECK(
      api.GetObjectCurrentFrame(object, &current) == noErr && current >= -1 && current < std::max<SInt16>(count, 1),
      "current frame %d of %d", current, count);
  Boolean looping = 0;
  SInt16 loops = -1;
  QEL_FUZZ_CHECK(api.GetObjectLooping(object, &looping, &loops) == noErr, "no looping answer");
}

void Live(const QelEntryPoints& api, CFBundleRef bundle, const TSettings& s, std::vector<uint8_t> data) {
  ScriptedHost host;
  host.fData = std::move(data);
  std::copy(std::begin(s.fPieces), std::end(s.fPieces), host.fPieces);
  host.fCompleteMode = s.fComplete;
  host.fFailAtCall = s.fFailAtCall;
  host.fFailCode = s.fFailCode;
  host.fFailDelivers = s.fFailDelivers;
  host.fLieAtCall = s.fLieAtCall;
  host.fLieDelta = s.fLieDelta;
  host.fEstimate = s.fEstimate;
  CGrafPtr port = nullptr;
  QEL_FUZZ_CHECK(QelNewWindowPort(s.fPortWidth, s.fPortHeight, s.fPortDepth, Point{0, 0}, &port) == noErr,
                 "no window port");
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(port);
  UInt32 ticks = s.fTicks;
  QelSetTickCount(ticks);

  if (s.fFailAllocation > 0) QelFailAllocationAfter(s.fFailAllocation);
  QelPluginRef object = nullptr;
  const OSErr made = api.MakeNewObject(bundle, ScriptedHost::Calls(), 0, 0, "", "", &object);
  Trace("made: %d", made);
  if (made != noErr) {
    QEL_FUZZ_CHECK(object == nullptr && (made == memFullErr || made == paramErr), "made %d", made);
  } else {
    host.Serve(object);
    api.SetObjectDisplayFlags(object, s.fFlags | kDisplayProgressive);
    host.fOnCall = [&](uint32_t call) {
      if (s.fDrawEvery == 0 || call % s.fDrawEvery != 0) return;
      api.DisplayObject(object, &s.fHostRect, 0);
      CheckQueries(api, object, s);
    };
    const OSErr decoded = api.DecodeObject(object);
    host.fOnCall = nullptr;
    Trace("decoded: %d after %u calls", decoded, host.fCalls);
    QEL_FUZZ_CHECK(host.fRenderingDone.size() <= 1, "renderingDone came %zu times", host.fRenderingDone.size());
    if (host.fRenderingDone.empty())
      QEL_FUZZ_CHECK((host.fFailed && decoded == host.fFailCode) || (host.fLiedOver && decoded == paramErr),
                     "the decode returned %d without telling the host", decoded);
    if (host.fLiedOver && !host.fFailed)
      QEL_FUZZ_CHECK(decoded == paramErr, "a host count above the request ended the decode with %d", decoded);
    OSErr renderingError = 0;
    api.GetObjectRenderingError(object, &renderingError);
    if (!host.fRenderingDone.empty())
      QEL_FUZZ_CHECK(renderingError == host.fRenderingDone.front(), "told %d, the object says %d",
                     host.fRenderingDone.front(), renderingError);
    CheckQueries(api, object, s);

    api.SetObjectDisplayFlags(object, s.fFlags & ~static_cast<UInt32>(kDisplayProgressive));
    api.DisplayObject(object, &s.fHostRect, 0);
    for (int i = 0; i < s.fIdleSteps; ++i) {
      ticks += s.fTickSteps[i % 4];
      QelSetTickCount(ticks);
      api.IdleObject(object, &s.fHostRect, 0);
      if (s.fClickEvery != 0 && i % s.fClickEvery == 0) {
        EventRecord event{mouseDown, 0, ticks, Point{static_cast<SInt16>(i), static_cast<SInt16>(i)}, 0};
        api.HandleObjectClick(object, &s.fHostRect, &event);
      }
    }
    CheckQueries(api, object, s);

    if (s.fSecondDecode) {
      const size_t told = host.fRenderingDone.size();
      const OSErr again = api.DecodeObject(object);
      Trace("decoded again: %d", again);
      QEL_FUZZ_CHECK(host.fRenderingDone.size() <= told + 1, "a second decode told %zu times",
                     host.fRenderingDone.size() - told);
      api.DisplayObject(object, &s.fHostRect, 0);
      CheckQueries(api, object, s);
    }
    if (s.fPicture) {
      UInt32 type = 0;
      Handle picture = nullptr;
      const OSErr err = api.GetObjectData(object, &type, &picture);
      Trace("picture: %d, %p", err, static_cast<void*>(picture));
      QEL_FUZZ_CHECK((err == noErr) == (picture != nullptr), "GetObjectData answered %d with %p", err,
                     static_cast<void*>(picture));
      if (picture != nullptr) {
        QEL_FUZZ_CHECK(type == QEL_FOURCC('P', 'I', 'C', 'T'), "GetObjectData handed out %08x", type);
        QEL_FUZZ_CHECK(GetHandleSize(picture) >= 10, "a picture of %d bytes", static_cast<int>(GetHandleSize(picture)));
        KillPicture(reinterpret_cast<PicHandle>(picture));
      }
    }
    if (s.fDrag) {
      DragRef drag = nullptr;
      if (QelNewDrag(&drag) == noErr) {
        Boolean imageSet = 2;
        const OSErr err = api.PrepareDrag(object, drag, 1, &s.fHostRect, &imageSet);
        Trace("drag: %d, image %d", err, imageSet);
        api.CleanupDrag(object);
        QelDisposeDrag(drag);
      }
    }
    api.FreeObject(object);
  }
  QelClearAllocationFailure();
  SetPort(saved);
  QelDisposeWindowPort(port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t index = data[0] % kBundleCount;
  const TEntry& entry = BundleAt(index);
  const uint8_t* image = data + 1;
  const size_t rest = size - 1;
  const size_t imageSize = rest > kSettingsSize ? rest - kSettingsSize : 0;
  TByteReader in(image + imageSize, rest - imageSize);
  const TSettings settings = ReadSettings(in);
  Trace("bundle %s, %zu bytes of data", sBundles[index], imageSize);
  const SInt64 worldLimit = QelGetGWorldByteLimit();
  QelSetGWorldByteLimit(kWorldLimit);
  const TLiveCounts before = TLiveCounts::Now();
  Live(entry.fApi, entry.fLoaded->Bundle(), settings, std::vector<uint8_t>(image, image + imageSize));
  before.CheckSameAs("an object's whole life");
  QelSetGWorldByteLimit(worldLimit);
  return 0;
}
