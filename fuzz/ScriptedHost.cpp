// The scripted host of the fuzz targets: data served on the input's schedule, callbacks
// recorded, and every request the plug-in makes checked against the host contract.
#include "ScriptedHost.h"

#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"

namespace qel::fuzz {
namespace {

// Plays the host side of the plug-in callbacks for fuzz runs. The static procs in the callback
// table carry no host pointer, so those that need state find it through gCurrentHost, which
// constructing a ScriptedHost sets and destroying it restores. Data requests go on to GetData,
// which checks the arguments, works out the delivery from the schedule fields and updates the
// records; the other procs record, answer or ignore what they are told.
ScriptedHost* gCurrentHost = nullptr;

}  // namespace

// The table is filled by position, so the procs must stay in the order of PluginHostCalls' fields.
const PluginHostCalls* ScriptedHost::Calls() {
  static const PluginHostCalls sCalls = {&GotRectProc, &RenderingDoneProc, &DecodedChunkProc, &GetDataProc,
                                         &GetEstimatedObjectBytesProc};
  return &sCalls;
}

ScriptedHost* ScriptedHost::Current() { return gCurrentHost; }

ScriptedHost::ScriptedHost() : fPrevious(gCurrentHost) { gCurrentHost = this; }

// Hosts nest like a stack: destroy them in reverse order of construction, or gCurrentHost may
// point at a host already gone.
ScriptedHost::~ScriptedHost() { gCurrentHost = fPrevious; }

OSErr ScriptedHost::GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                            unsigned char* dataComplete) {
  QEL_FUZZ_CHECK(fObject == nullptr || object == fObject, "getData for an object this host does not serve");
  QEL_FUZZ_CHECK(count != nullptr && dataSize != nullptr && dataComplete != nullptr,
                 "getData without a count, size or complete field");
  // Counting starts at 1, so a fFailAtCall or fLieAtCall of 0 matches no call. Size-only requests
  // count too.
  const uint32_t call = ++fCalls;
  // Runs before the data's size is read. The number is kept in a local, so a nested data call
  // cannot change which call this one is.
  if (fOnCall) fOnCall(call);

  const SInt32 size = static_cast<SInt32>(fData.size());
  const bool failing = call == fFailAtCall;
  if (failing) fFailed = true;
  // Must precede the checks below, which would reject its negative offset.
  if (buffer == nullptr && *count == 0 && offset < 0) {
    // Asks for the size only.
    Trace("  host call %u: size only%s", call, failing ? ", failing" : "");
    if (failing) return fFailCode;
    *dataSize = size;
    *dataComplete = fCompleteWritten = Complete(false, false);
    return noErr;
  }
  QEL_FUZZ_CHECK(*count >= 0, "getData asked for a negative count %d at offset %d", static_cast<int>(*count),
                 static_cast<int>(offset));
  QEL_FUZZ_CHECK(buffer != nullptr || *count == 0, "getData asked for %d bytes into no buffer",
                 static_cast<int>(*count));
  QEL_FUZZ_CHECK(offset >= 0, "getData asked for %d bytes at the negative offset %d", static_cast<int>(*count),
                 static_cast<int>(offset));

  const SInt32 asked = *count;
  const SInt32 left = offset >= size ? 0 : size - offset;
  SInt32 n = std::min(asked, left);
  // Calls 1 to 4 use pieces 0 to 3 and call 5 starts over; a size-only or failing call also uses
  // up its turn.
  const SInt32 piece = fPieces[(call - 1) % 4];
  if (piece > 0) n = std::min(n, piece);
  if (failing && !fFailDelivers) n = 0;
  if (n > 0) std::memcpy(buffer, fData.data() + offset, static_cast<size_t>(n));
  // Added in 64 bits because an offset near the SInt32 maximum would overflow. A request past the
  // end counts as reaching it, even with nothing delivered.
  const bool reachesEnd = static_cast<int64_t>(offset) + n >= size;
  if (reachesEnd) fReachedEnd = true;
  *count = n;
  if (call == fLieAtCall) {
    *count = static_cast<SInt32>(static_cast<uint32_t>(n) + static_cast<uint32_t>(fLieDelta));
    fLied = true;
    if (*count > asked) fLiedOver = true;
  }
  *dataSize = size;
  // fReachedEnd is already updated, so sticky mode reports completion on this very call.
  fCompleteWritten = Complete(reachesEnd, offset >= size);
  *dataComplete = fCompleteWritten;
  // Judged by the true n, not the misreported count. With 10 bytes of data, asking 4 at offset 8
  // delivers 2 and gives kQelErrDataEnded; a piece size of 1 delivers 1 and gives noErr; asking
  // exactly 2 gives noErr although the end is reached.
  const OSErr result = failing          ? fFailCode
                       : offset >= size ? OSErr(kQelErrDataEnded)  // also when nothing was asked
                       : n == asked     ? OSErr(noErr)
                       : reachesEnd     ? OSErr(kQelErrDataEnded)
                                        : OSErr(noErr);
  Trace("  host call %u: %d bytes at %d, delivered %d (reported %d), complete %d, result %d", call,
        static_cast<int>(asked), static_cast<int>(offset), static_cast<int>(n), static_cast<int>(*count),
        fCompleteWritten, result);
  return result;
}

bool ScriptedHost::Complete(bool reachesEnd, bool pastEnd) const {
  switch (fCompleteMode) {
    case kCompleteAtEnd: return reachesEnd;
    case kCompleteAfterEnd: return pastEnd;
    case kCompleteNever: return false;
    case kCompleteSticky: return fReachedEnd;
    // Covers kCompleteAlways and any value outside the modes.
    default: return true;
  }
}

OSErr ScriptedHost::GotRectProc(QelPluginRef object, const Rect* rect) {
  ScriptedHost* host = gCurrentHost;
  QEL_FUZZ_CHECK(host != nullptr && (host->fObject == nullptr || host->fObject == object),
                 "gotRect for an object no host serves");
  QEL_FUZZ_CHECK(rect != nullptr, "gotRect without a rectangle");
  host->fGotRects.push_back(*rect);
  Trace("  gotRect %d,%d,%d,%d", rect->top, rect->left, rect->bottom, rect->right);
  return noErr;
}

OSErr ScriptedHost::RenderingDoneProc(QelPluginRef object, OSErr error) {
  ScriptedHost* host = gCurrentHost;
  QEL_FUZZ_CHECK(host != nullptr && (host->fObject == nullptr || host->fObject == object),
                 "renderingDone for an object no host serves");
  host->fRenderingDone.push_back(error);
  Trace("  renderingDone %d", error);
  return noErr;
}

OSErr ScriptedHost::DecodedChunkProc(QelPluginRef, SInt16, SInt16) { return noErr; }

OSErr ScriptedHost::GetDataProc(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                                unsigned char* dataComplete) {
  ScriptedHost* host = gCurrentHost;
  QEL_FUZZ_CHECK(host != nullptr, "getData with no host");
  // GetData itself checks the object against the served one.
  return host->GetData(object, buffer, offset, count, dataSize, dataComplete);
}

OSErr ScriptedHost::GetEstimatedObjectBytesProc(QelPluginRef object, SInt32* bytes) {
  ScriptedHost* host = gCurrentHost;
  QEL_FUZZ_CHECK(host != nullptr && (host->fObject == nullptr || host->fObject == object),
                 "getEstimatedObjectBytes for an object no host serves");
  if (bytes != nullptr) *bytes = host->fEstimate;
  return noErr;
}

}  // namespace qel::fuzz
