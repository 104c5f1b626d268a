// TImageLoad: one image file being decoded by a plug-in object on a thread of its own, while
// the main thread draws it.
//
// Threads: QelPluginDecodeObject runs on the load's decode thread, and the plug-in calls the
// data callback from inside it, so a decode that waits for bytes would block whoever called
// it. The decode thread holds the object's gate (TObjectGate) while the plug-in works and lets
// go of it only inside the data callback, while it waits for the next bytes to be due; the
// main thread runs every other call on the object through WithObject, under the same gate.
// So no two calls ever run on the object at the same moment, the main thread sees the image
// between two steps of its decode, and SDL stays on the main thread.
//
// Contract:
// - The constructor never throws for the file and never waits for it: the decode thread
//   opens the file, picks the bundle by the first bytes, makes the object and decodes, so a
//   FIFO without a writer or a slow pipe holds up only that thread. The load is kLoading
//   meanwhile; a file that cannot be opened, or that no bundle accepts, or whose object
//   cannot be made, turns the load kUnusable with a message.
// - Bytes are handed over as the decoder asks, at most `rate` bytes per second when rate is
//   above 0 (in pieces of about a thirtieth of a second), else as fast as the file is read;
//   from a pipe, a call is answered with what has arrived once a byte of its range has, so a
//   writer that pauses holds up no byte the decoder could use.
// - betweenSteps, when given, runs on the decode thread at the start of every data callback
//   once the image's rectangle is known: the object stands between two steps of its decode
//   and the gate is held, so it may draw what has been decoded so far. Nothing it throws
//   leaves the callback.
// - The destructor cancels a running load (a wait for bytes ends, and the data callback
//   answers userCanceledErr), waits for the thread and frees the object.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BundleChoice.h"
#include "ByteFeed.h"
#include "ObjectGate.h"

// A pipe whose reading end becomes readable once Raise is called: what a wait in poll
// watches to be woken.
class TInterrupt {
 public:
  TInterrupt();
  ~TInterrupt();
  TInterrupt(const TInterrupt&) = delete;
  TInterrupt& operator=(const TInterrupt&) = delete;
  int WaitFd() const { return fFds[0]; }
  void Raise();

 private:
  int fFds[2] = {-1, -1};
};

class TImageLoad {
 public:
  enum class TState { kLoading, kDone, kUnusable };

  using TBetweenSteps = std::function<void(const TPluginApi& api, QelPluginRef object, const ::Rect& imageRect)>;

  TImageLoad(const TBundleChoice& bundles, const std::string& path, double rate, UInt32 displayFlags,
             TBetweenSteps betweenSteps = nullptr);
  ~TImageLoad();
  TImageLoad(const TImageLoad&) = delete;
  TImageLoad& operator=(const TImageLoad&) = delete;

  const std::string& Path() const { return fPath; }
  TState State() const;
  // The decode's outcome once done: renderingDone's code, or the entry point's result.
  OSErr Outcome() const;
  // Why the file cannot be shown (state kUnusable; "" before).
  std::string Problem() const;
  // The image's rectangle once the object has reported it.
  bool Rect(::Rect& rect) const;
  // Counts the deliveries of new bytes so far: the main thread draws when it changes.
  uint64_t Deliveries() const { return fDeliveries.load(std::memory_order_acquire); }
  // The file's size once known, else -1.
  int64_t FileSize() const;

  // Runs call(api, object) under the object's gate; nothing when there is no object (yet).
  template <class TCall>
  void WithObject(TCall&& call) {
    if (!Ready()) return;
    StHostGate hold(fGate);
    call(*fApi, fObject);
  }

 private:
  static TImageLoad* Find(QelPluginRef object);
  static OSErr GotRect(QelPluginRef object, const ::Rect* rect);
  static OSErr RenderingDone(QelPluginRef object, OSErr error);
  static OSErr DecodedChunk(QelPluginRef object, SInt16 a, SInt16 b);
  static OSErr GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                       unsigned char* dataComplete);
  static OSErr GetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes);

  // On the decode thread: opens the file, picks the bundle and makes the object; false, with
  // fProblem set, when the file cannot be shown.
  bool Prepare(const TBundleChoice& bundles, UInt32 displayFlags);
  void Run(const TBundleChoice& bundles, UInt32 displayFlags);
  // True once the decode thread has made the object: fApi and fObject are set for good.
  bool Ready() const;
  OSErr Deliver(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete);
  // Waits until the first `end` bytes are due at the rate; false when the load is cancelled.
  bool WaitUntilDue(int64_t end);
  SInt32 SizeSoFar() const;

  std::string fPath;
  double fRate;
  TBetweenSteps fBetweenSteps;
  SInt32 fPiece = 0;
  bool fDeliveredToEnd = false;  // a delivery has reached the end of the file (decode thread only)
  std::unique_ptr<TByteFeed> fFeed;
  int64_t fFileSize = -1;
  const TPluginApi* fApi = nullptr;
  QelPluginRef fObject = nullptr;
  std::string fProblem;
  TObjectGate fGate;
  TInterrupt fInterrupt;  // wakes the decode thread from a wait for bytes when cancelled
  std::thread fThread;
  std::thread::id fDecodeThreadId;

  mutable std::mutex fMutex;  // guards what the callbacks report and the pacing's wait
  std::condition_variable fCancelled;
  bool fCancel = false;
  bool fPrepared = false;  // Prepare has ended: fApi, fObject, fProblem and fFileSize are final
  bool fHaveRect = false;
  ::Rect fRect = {0, 0, 0, 0};
  bool fRenderingDoneCalled = false;
  OSErr fRenderingError = noErr;
  bool fFinished = false;
  OSErr fDecodeResult = noErr;
  bool fPaceStarted = false;
  std::chrono::steady_clock::time_point fPaceStart;
  std::atomic<uint64_t> fDeliveries{0};
};
