#include "ImageLoad.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "HostError.h"

namespace {

// What the data callback answers once the viewer has given up on a load (the user moved
// on to another file, or quit).
constexpr OSErr kLoadCancelled = -128;

// The loads whose objects exist; callbacks find their load by object.
std::mutex sLoadsMutex;
std::vector<TImageLoad*> sLoads;

}  // namespace

TImageLoad::TImageLoad(const TBundleChoice& bundles, const std::string& path, double rate, UInt32 displayFlags)
    : fPath(path), fRate(rate) {
  if (rate > 0) fPiece = static_cast<SInt32>(std::clamp(rate / 30, 1.0, 4096.0));
  try {
    fFeed = std::make_unique<TByteFeed>(path);
  } catch (const THostError& error) {
    // The message names the file; the viewer names it once, in front.
    fProblem = error.what();
    if (fProblem.compare(0, path.size() + 2, path + ": ") == 0) fProblem.erase(0, path.size() + 2);
    return;
  }
  fFileSize = fFeed->KnownSize();
  fFeed->Fill(kQelPickBytes);
  uint8_t head[kQelPickBytes];
  const SInt32 length = static_cast<SInt32>(std::max<int64_t>(fFeed->Read(0, head, kQelPickBytes), 0));
  fApi = bundles.Pick(head, length, path);
  if (fApi == nullptr) {
    fProblem = fFeed->Failed() ? "cannot be read" : "not an image that a bundle can decode";
    return;
  }
  static const PluginHostCalls sCalls = {GotRect, RenderingDone, DecodedChunk, GetData, GetEstimatedObjectBytes};
  const UInt32 unknown = QEL_FOURCC('?', '?', '?', '?');
  QelPluginRef object = nullptr;
  const TPluginApi& api = *fApi;
  const OSErr made = api.MakeNewObject(api.bundle, &sCalls, unknown, unknown, path.c_str(), "", &object);
  if (made != noErr || object == nullptr) {
    fProblem = "the plug-in cannot make an object: error " + std::to_string(made);
    return;
  }
  api.SetObjectDisplayFlags(object, displayFlags);
  {
    std::lock_guard<std::mutex> lock(sLoadsMutex);
    sLoads.push_back(this);
  }
  fObject = object;
  fThread = std::thread([this] { RunDecode(); });
}

TImageLoad::~TImageLoad() {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fCancel = true;
  }
  fCancelled.notify_all();
  if (fThread.joinable()) fThread.join();
  if (fObject != nullptr) {
    fApi->FreeObject(fObject);
    std::lock_guard<std::mutex> lock(sLoadsMutex);
    sLoads.erase(std::remove(sLoads.begin(), sLoads.end(), this), sLoads.end());
  }
}

TImageLoad::TState TImageLoad::State() const {
  if (fObject == nullptr) return TState::kUnusable;
  std::lock_guard<std::mutex> lock(fMutex);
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

void TImageLoad::RunDecode() {
  fDecodeThreadId = std::this_thread::get_id();
  fGate.DecoderEnter();
  const OSErr result = fApi->DecodeObject(fObject);
  fGate.DecoderLeave();
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fDecodeResult = result;
    fFinished = true;
  }
  fDeliveries.fetch_add(1, std::memory_order_release);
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

OSErr TImageLoad::DecodedChunk(QelPluginRef, SInt16, SInt16) {
  return noErr;
}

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
// delivery (result 0) when the rate allows only a piece, 1207 when the file ends before them.
OSErr TImageLoad::Deliver(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete) {
  if (buffer == nullptr && *count == 0 && offset < 0) {
    fFeed->FillAll();
    *dataSize = SizeSoFar();
    *dataComplete = 1;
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
  fFeed->Fill(end);
  const int64_t available = fFeed->Available();
  const SInt32 delivered = offset >= available ? 0 : static_cast<SInt32>(std::min(end, available) - offset);
  if (delivered > 0 && fFeed->Read(offset, buffer, delivered) != delivered) {
    *count = 0;
    return ioErr;
  }
  *count = delivered;
  *dataSize = SizeSoFar();
  *dataComplete = fFeed->Ended() && static_cast<int64_t>(offset) + delivered >= available ? 1 : 0;
  if (delivered > 0) fDeliveries.fetch_add(1, std::memory_order_release);
  if (delivered == asked) return noErr;
  if (delivered < wanted) return fFeed->Failed() ? OSErr{ioErr} : OSErr{kQelErrDataEnded};
  return noErr;  // only the rate made the delivery short
}
