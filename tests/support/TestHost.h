// TestHost: one host serving one object's data, recording every callback the object makes.
//
// Contract:
// - Calls() is the callback table shared by every TestHost; each callback is routed by its
//   object pointer to the TestHost attached to it (thread-safe: objects on many threads may
//   each have their own host). Callbacks for an object with no host get ioErr (-36) from
//   getData and are otherwise ignored.
// - getData keeps to the host contract: a null buffer with a count of 0 and a negative offset
//   asks for the size only (size and completeness written, 0 returned). Otherwise it delivers
//   min(asked, pieceSize, bytes left from offset), writes the total size, marks the data
//   complete exactly when that delivery reaches the end, and returns 0 when everything asked came,
//   1207 when fewer came because the data end (also for a request at or past the end), and 0
//   with a shorter count when only pieceSize limited it. A negative offset with a buffer, a
//   null buffer with a nonzero count, or a negative count gets -50.
// - With writerPiece, the data come as from a pipe whose writer writes pieces of that many
//   bytes and then pauses, never closing: a call delivers what has arrived, tells that as the
//   size, and never marks the data complete. A call for bytes not yet arrived waits for the
//   next piece (counted in writerWaits); once the whole file has arrived it would wait for
//   ever: it then brings nothing and counts in writerHangs.
// - The n-th data call (1-based) returns failCode without delivering when failAtCall is n.
// - Do not change settings while the attached object's decode runs on another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <qel/QelPluginHost.h>

struct GetDataCall {
  bool nullBuffer;
  SInt32 offset;
  SInt32 asked;
  SInt32 delivered;
  OSErr result;
};

class TestHost {
 public:
  static const PluginHostCalls* Calls();

  explicit TestHost(std::vector<uint8_t> data);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Routes the object's callbacks to this host (replacing any earlier host of the object).
  void Attach(QelPluginRef object);
  // Stops routing the attached object here; the destructor does it too.
  void Detach();
  QelPluginRef Object() const { return fObject; }

  // The data served.
  std::vector<uint8_t> data;

  // Settings.
  SInt32 pieceSize = 0;  // at most this many bytes per data call; 0: no limit
  int failAtCall = 0;    // the n-th data call (1-based) fails with failCode; 0: never
  OSErr failCode = ioErr;
  // When not negative, only this many bytes have arrived: a call for bytes past them brings
  // those there are (perhaps none) with 0 and the data incomplete, as a streaming host that
  // does not wait for more answers.
  SInt32 arrived = -1;
  SInt32 writerPiece = 0;                    // above 0: a writer that pauses (see above)
  SInt32 estimate = -1;                      // answer to getEstimatedObjectBytes
  std::function<void(TestHost&)> onGetData;  // run inside each data call, before delivering

  // Records.
  std::vector<GetDataCall> dataCalls;
  std::vector<Rect> gotRects;
  std::vector<OSErr> renderingDone;
  int estimateCalls = 0;
  SInt32 written = 0;  // with writerPiece: the bytes the writer has written so far
  int writerWaits = 0;
  int writerHangs = 0;
  int decodedChunkCalls = 0;
  bool complete = false;  // whether the last delivery reached the end of the data
  // When set, data complete stays reported on every call once a delivery has reached the end
  // (a host whose "complete" means "everything has arrived"), also for later pieces.
  bool completeStaysSet = false;

  // Bytes delivered by data calls so far (size-only calls count nothing).
  SInt64 DeliveredBytes() const;

 private:
  OSErr GetData(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete);

  static TestHost* Find(QelPluginRef object);
  static OSErr GotRectProc(QelPluginRef object, const Rect* rect);
  static OSErr RenderingDoneProc(QelPluginRef object, OSErr error);
  static OSErr DecodedChunkProc(QelPluginRef object, SInt16 a, SInt16 b);
  static OSErr GetDataProc(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                           unsigned char* dataComplete);
  static OSErr GetEstimatedObjectBytesProc(QelPluginRef object, SInt32* bytes);

  QelPluginRef fObject = nullptr;
};
