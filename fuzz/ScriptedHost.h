// ScriptedHost: a host that serves one plug-in object's data on a schedule taken from a
// fuzz input, and records every callback the object makes.
//
// Contract:
// - Calls() is the callback table; every callback goes to the one host that is Current()
//   (fuzz targets run one object at a time). getData for an object other than the one the
//   host serves is a fault of the plug-in and fails the run.
// - getData keeps to the host contract: a null buffer with a count of 0 and a negative offset
//   asks for the size only. Otherwise it delivers at most the asked count, limited by the
//   piece size of this call (pieces cycle; 0 is no limit) and by the end of the data, writes
//   the size and completeness, and returns 0 when all asked came, 1207 when the data end
//   first (also for a request at or past the end), 0 with a shorter count when only the
//   piece size limited it.
// - A request that no caller may make (a positive count into a null buffer, a negative
//   count, a negative offset with a buffer) fails the run.
// - Completeness is marked as fCompleteMode says: on a call whose delivery reaches the end,
//   on a call that asks at or past the end, never, on every call after one whose delivery
//   reached the end, or on every call. The last two are a lie for a host that also delivers
//   in pieces: it says that nothing more will come while more would.
// - The call numbered fFailAtCall (1-based) returns fFailCode after delivering, when
//   fFailDelivers is set, what an ordinary call would have; the count then says what came.
// - The call numbered fLieAtCall reports a count fLieDelta away from what it delivered, the
//   way a broken host might; nothing it delivers is checked afterwards.
// - fOnCall runs inside each data call, before anything is delivered, with the call number.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <qel/QelPluginHost.h>

namespace qel::fuzz {

class ScriptedHost {
 public:
  enum TComplete : uint8_t {
    kCompleteAtEnd,
    kCompleteAfterEnd,
    kCompleteNever,
    kCompleteSticky,
    kCompleteAlways,
    kCompleteModes
  };

  static const PluginHostCalls* Calls();
  static ScriptedHost* Current();

  ScriptedHost();
  ~ScriptedHost();
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // The object whose calls are expected; null accepts any object.
  void Serve(QelPluginRef object) { fObject = object; }

  // Data and schedule.
  std::vector<uint8_t> fData;
  SInt32 fPieces[4] = {0, 0, 0, 0};
  TComplete fCompleteMode = kCompleteAtEnd;
  uint32_t fFailAtCall = 0;
  OSErr fFailCode = ioErr;
  bool fFailDelivers = false;
  uint32_t fLieAtCall = 0;
  SInt32 fLieDelta = 0;
  SInt32 fEstimate = -1;
  std::function<void(uint32_t call)> fOnCall;

  // Records.
  uint32_t fCalls = 0;            // data calls so far
  bool fFailed = false;           // the failing call has been made
  bool fLied = false;             // a count was misreported
  bool fLiedOver = false;         // a count above what was asked was reported
  bool fCompleteWritten = false;  // what the last call wrote into the complete flag
  bool fReachedEnd = false;       // a delivery has reached the end
  std::vector<Rect> fGotRects;
  std::vector<OSErr> fRenderingDone;

 private:
  OSErr GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                unsigned char* dataComplete);

  bool Complete(bool reachesEnd, bool pastEnd) const;

  static OSErr GotRectProc(QelPluginRef object, const Rect* rect);
  static OSErr RenderingDoneProc(QelPluginRef object, OSErr error);
  static OSErr DecodedChunkProc(QelPluginRef object, SInt16 a, SInt16 b);
  static OSErr GetDataProc(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                           unsigned char* dataComplete);
  static OSErr GetEstimatedObjectBytesProc(QelPluginRef object, SInt32* bytes);

  QelPluginRef fObject = nullptr;
  ScriptedHost* fPrevious = nullptr;
};

}  // namespace qel::fuzz
