#include "ImageLoad.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "HostError.h"

namespace {

// What the data callback answers once the viewer has given up on a load (the user moved
// on to another file, or quit).
constexpr OSErr kLoadCancelled = -128;

// The loads whose objects exist; callbacks find their load by object.
std::mutex sLoadsMutex;
std::vector<TImageLoad*> sLoads;

}  // namespace

TInterrupt::TInterrupt() {
  // Without a pipe (no descriptors left) the waits simply cannot be cut short.
  if (pipe2(fFds, O_CLOEXEC | O_NONBLOCK) != 0) fFds[0] = fFds[1] = -1;
}

TInterrupt::~TInterrupt() {
  for (int fd : fFds)
    if (fd >= 0) close(fd);
}

void TInterrupt::Raise() {
  if (fFds[1] < 0) return;
  const char byte = 1;
  while (write(fFds[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

TImageLoad::TImageLoad(const TBundleChoice& bundles, const std::string& path, double rate, UInt32 displayFlags,
                       TBetweenSteps betweenSteps)
    : fPath(path), fRate(rate), fBetweenSteps(std::move(betweenSteps)) {
  if (rate > 0) fPiece = static_cast<SInt32>(std::clamp(rate / 30, 1.0, 4096.0));
  fThread = std::thread([this, &bundles, displayFlags] { Run(bundles, displayFlags); });
}

bool TImageLoad::Prepare(const TBundleChoice& bundles, UInt32 displayFlags) {
  try {
    fFeed = std::make_unique<TByteFeed>(fPath, fInterrupt.WaitFd());
  } catch (const THostError& error) {
    // The message names the file; the viewer names it once, in front.
    fProblem = error.what();
    if (fProblem.compare(0, fPath.size() + 2, fPath + ": ") == 0) fProblem.erase(0, fPath.size() + 2);
    return false;
  }
  fFeed->Fill(kQelPickBytes);
  if (fFeed->Interrupted()) {
    fProblem = "not read to the end";
    return false;
  }
  fFileSize = fFeed->KnownSize();
  uint8_t head[kQelPickBytes];
  const SInt32 length = static_cast<SInt32>(std::max<int64_t>(fFeed->Read(0, head, kQelPickBytes), 0));
  const TPluginApi* api = bundles.Pick(head, length, fPath);
  if (api == nullptr) {
    fProblem = fFeed->Failed() ? "cannot be read" : "not an image that a bundle can decode";
    return false;
  }
  {
    // Listed before the object exists, so that nothing can fail between making it and
    // publishing it; the callbacks find the load once fObject is set.
    std::lock_guard<std::mutex> lock(sLoadsMutex);
    sLoads.push_back(this);
  }
  static const PluginHostCalls sCalls = {GotRect, RenderingDone, DecodedChunk, GetData, GetEstimatedObjectBytes};
  const UInt32 unknown = QEL_FOURCC('?', '?', '?', '?');
  QelPluginRef object = nullptr;
  const OSErr made = api->MakeNewObject(api->bundle, &sCalls, unknown, unknown, fPath.c_str(), "", &object);
  if (made != noErr || object == nullptr) {
    fProblem = "the plug-in cannot make an object: error " + std::to_string(made);
    return false;
  }
  api->SetObjectDisplayFlags(object, displayFlags);
  fApi = api;
  std::lock_guard<std::mutex> lock(sLoadsMutex);
  fObject = object;
  return true;
}

void TImageLoad::Run(const TBundleChoice& bundles, UInt32 displayFlags) {
  fDecodeThreadId = std::this_thread::get_id();
  // The gate is held from the start, so that the main thread calls the object only between
  // two steps of its decode.
  fGate.DecoderEnter();
  bool ready = false;
  try {
    ready = Prepare(bundles, displayFlags);
  } catch (const std::exception& error) {
    // Nothing may leave the thread: what went wrong (no memory, say) is the load's problem.
    fProblem = error.what();
  }
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fPrepared = true;
  }
  if (!ready) {
    fGate.DecoderLeave();
    return;
  }
  const OSErr result = fApi->DecodeObject(fObject);
  fGate.DecoderLeave();
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fDecodeResult = result;
    fFinished = true;
  }
  fDeliveries.fetch_add(1, std::memory_order_release);
}

TImageLoad::~TImageLoad() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fCancel = true;
  }
  fCancelled.notify_all();
  fInterrupt.Raise();
  if (fThread.joinable()) fThread.join();
  if (fObject != nullptr) fApi->FreeObject(fObject);
  std::lock_guard<std::mutex> lock(sLoadsMutex);
  sLoads.erase(std::remove(sLoads.begin(), sLoads.end(), this), sLoads.end());
}

bool TImageLoad::Ready() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fPrepared && fObject != nullptr;
}

std::string TImageLoad::Problem() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fPrepared ? fProblem : std::string();
}

int64_t TImageLoad::FileSize() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fPrepared ? fFileSize : -1;
}

TImageLoad::TState TImageLoad::State() const {
  std::lock_guard<std::mutex> lock(fMutex);
  if (!fPrepared) return TState::kLoading;
  if (fObject == nullptr) return TState::kUnusable;
  return fFinished ? TState::kDone : TState::kLoading;
}

OSErr TImageLoad::Outcome() const {
  std::lock_guard<std::mutex> lock(fMutex);
  if (fDecodeResult == noErr) return noErr;
  return fRenderingDoneCalled ? fRenderingError : fDecodeResult;
}

bool TImageLoad::Rect(::Rect& rect) const {
  std::lock_guard<std::mutex> lock(fMutex);
  if (fHaveRect) rect = fRect;
  return fHaveRect;
}

TImageLoad* TImageLoad::Find(QelPluginRef object) {
  std::lock_guard<std::mutex> lock(sLoadsMutex);
  for (TImageLoad* load : sLoads)
    if (load->fObject == object) return load;
  return nullptr;
}

OSErr TImageLoad::GotRect(QelPluginRef object, const ::Rect* rect) {
  TImageLoad* load = Find(object);
  if (load != nullptr && rect != nullptr) {
    std::lock_guard<std::mutex> lock(load->fMutex);
    load->fHaveRect = true;
    load->fRect = *rect;
  }
  return noErr;
}

OSErr TImageLoad::RenderingDone(QelPluginRef object, OSErr error) {
  TImageLoad* load = Find(object);
  if (load != nullptr) {
    std::lock_guard<std::mutex> lock(load->fMutex);
    load->fRenderingDoneCalled = true;
    load->fRenderingError = error;
  }
  return noErr;
}

OSErr TImageLoad::DecodedChunk(QelPluginRef, SInt16, SInt16) { return noErr; }

OSErr TImageLoad::GetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes) {
  TImageLoad* load = Find(object);
  if (load != nullptr && bytes != nullptr)
    *bytes = load->fFileSize < 0 ? -1 : static_cast<SInt32>(std::min<int64_t>(load->fFileSize, INT32_MAX));
  return noErr;
}

OSErr TImageLoad::GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                          unsigned char* dataComplete) {
  TImageLoad* load = Find(object);
  if (load == nullptr || count == nullptr || dataSize == nullptr || dataComplete == nullptr) return paramErr;
  // The main thread may call the object while this one waits for bytes.
  const bool onDecodeThread = std::this_thread::get_id() == load->fDecodeThreadId;
  ::Rect imageRect;
  if (onDecodeThread && load->fBetweenSteps && load->Rect(imageRect)) {
    try {
      load->fBetweenSteps(*load->fApi, object, imageRect);
    } catch (...) {
      // What was not drawn now is drawn with the next step, or the whole image at the end.
    }
  }
  if (onDecodeThread) load->fGate.DecoderLeave();
  OSErr result = noErr;
  try {
    result = load->Deliver(buffer, offset, count, dataSize, dataComplete);
  } catch (...) {
    result = ioErr;  // nothing may leave a callback
  }
  if (onDecodeThread) load->fGate.DecoderEnter();
  return result;
}

SInt32 TImageLoad::SizeSoFar() const {
  const int64_t size = fFeed->KnownSize() >= 0 ? fFeed->KnownSize() : fFeed->Available();
  return static_cast<SInt32>(std::min<int64_t>(size, INT32_MAX));
}

bool TImageLoad::WaitUntilDue(int64_t end) {
  std::unique_lock<std::mutex> lock(fMutex);
  if (fRate <= 0) return !fCancel;
  const auto now = std::chrono::steady_clock::now();
  if (!fPaceStarted) {
    fPaceStarted = true;
    fPaceStart = now;
  }
  const auto due = fPaceStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(static_cast<double>(end) / fRate));
  fCancelled.wait_until(lock, due, [this] { return fCancel; });
  return !fCancel;
}

// The host side of the data callback: the asked bytes as far as they exist, a short
// delivery (result 0) when the rate allows only a piece or only part of the range has arrived
// (once a byte of it has), 1207 when the input ends before them.
OSErr TImageLoad::Deliver(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete) {
  if (buffer == nullptr && *count == 0 && offset < 0) {
    // From what is known, without reading a pipe to its end; while the rate paces the
    // arrival, what has not been delivered yet is still to come (qelhost's HostSession.cpp).
    *dataSize = SizeSoFar();
    *dataComplete = fFeed->Ended() && (fRate <= 0 || fDeliveredToEnd) ? 1 : 0;
    return fFeed->Failed() ? OSErr{ioErr} : OSErr{noErr};
  }
  if (buffer == nullptr || offset < 0 || *count < 0) return paramErr;

  const SInt32 asked = *count;
  const SInt32 wanted = fPiece > 0 ? std::min(asked, fPiece) : asked;
  const int64_t end = static_cast<int64_t>(offset) + wanted;
  if (!WaitUntilDue(end)) {
    *count = 0;
    return kLoadCancelled;
  }
  // What has arrived, once a byte of the range has: a writer that pauses must not hold up
  // bytes the decoder already has a use for (as qelhost answers).
  fFeed->FillSome(offset, end);
  if (fFeed->Interrupted()) {
    *count = 0;
    return kLoadCancelled;
  }
  int64_t available = fFeed->Available();
  SInt32 delivered = offset >= available ? 0 : static_cast<SInt32>(std::min(end, available) - offset);
  if (delivered > 0) {
    const int64_t read = fFeed->Read(offset, buffer, delivered);
    if (read < 0) {
      *count = 0;
      return ioErr;
    }
    delivered = static_cast<SInt32>(read);  // fewer when the file was cut meanwhile: it ends there
    available = fFeed->Available();
  }
  *count = delivered;
  *dataSize = SizeSoFar();
  *dataComplete = fFeed->Ended() && static_cast<int64_t>(offset) + delivered >= available ? 1 : 0;
  fDeliveredToEnd = fDeliveredToEnd || *dataComplete != 0;
  if (delivered > 0) fDeliveries.fetch_add(1, std::memory_order_release);
  if (delivered == asked) return noErr;
  if (delivered < wanted && fFeed->Ended()) return fFeed->Failed() ? OSErr{ioErr} : OSErr{kQelErrDataEnded};
  return noErr;  // what has arrived so far, or only the rate made the delivery short
}
