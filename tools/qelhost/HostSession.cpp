#include "HostSession.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The objects alive in this process and their sessions; callbacks are routed by object.
std::vector<THostSession*>& Sessions() {
  static std::vector<THostSession*> sSessions;
  return sSessions;
}

}  // namespace

THostSession::THostSession(const TPluginApi& api, TByteFeed& feed, SInt32 chunk)
    : fApi(api), fFeed(feed), fChunk(chunk) {}

THostSession::~THostSession() {
  if (fObject != nullptr) {
    fApi.FreeObject(fObject);
    auto& sessions = Sessions();
    sessions.erase(std::remove(sessions.begin(), sessions.end(), this), sessions.end());
  }
}

OSErr THostSession::MakeObject() {
  static const PluginHostCalls sCalls = {GotRect, RenderingDone, DecodedChunk, GetData, GetEstimatedObjectBytes};
  const UInt32 unknown = QEL_FOURCC('?', '?', '?', '?');
  QelPluginRef object = nullptr;
  const OSErr result = fApi.MakeNewObject(fApi.bundle, &sCalls, unknown, unknown, fFeed.Name().c_str(), "", &object);
  if (result == noErr && object != nullptr) {
    fObject = object;
    Sessions().push_back(this);
  }
  return result;
}

OSErr THostSession::Decode() {
  fDecodeResult = fApi.DecodeObject(fObject);
  return fDecodeResult;
}

THostSession* THostSession::Find(QelPluginRef object) {
  for (THostSession* session : Sessions())
    if (session->fObject == object) return session;
  return nullptr;
}

OSErr THostSession::GotRect(QelPluginRef object, const Rect* rect) {
  THostSession* session = Find(object);
  if (session != nullptr && rect != nullptr) {
    session->fHaveRect = true;
    session->fRect = *rect;
  }
  return noErr;
}

OSErr THostSession::RenderingDone(QelPluginRef object, OSErr error) {
  THostSession* session = Find(object);
  if (session != nullptr) {
    session->fRenderingDoneCalled = true;
    session->fRenderingError = error;
  }
  return noErr;
}

OSErr THostSession::DecodedChunk(QelPluginRef, SInt16, SInt16) { return noErr; }

OSErr THostSession::GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                            unsigned char* dataComplete) {
  THostSession* session = Find(object);
  if (session == nullptr || count == nullptr || dataSize == nullptr || dataComplete == nullptr) return paramErr;
  try {
    return session->Deliver(buffer, offset, count, dataSize, dataComplete);
  } catch (...) {
    return ioErr;  // nothing may leave a callback
  }
}

OSErr THostSession::GetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes) {
  THostSession* session = Find(object);
  if (session != nullptr && bytes != nullptr) {
    const int64_t size = session->fFeed.KnownSize();
    *bytes = size < 0 ? -1 : static_cast<SInt32>(std::min<int64_t>(size, INT32_MAX));
  }
  return noErr;
}

SInt32 THostSession::SizeSoFar() const {
  const int64_t size = fFeed.KnownSize() >= 0 ? fFeed.KnownSize() : fFeed.Available();
  return static_cast<SInt32>(std::min<int64_t>(size, INT32_MAX));
}

OSErr THostSession::Deliver(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete) {
  if (buffer == nullptr && *count == 0 && offset < 0) {
    // Answered from what is known, without reading on: the size so far, complete only once
    // the input has ended. Reading a pipe to its end to learn its size would wait for the
    // writer, or fill the disk with an endless one. While --chunk paces the arrival, what has
    // not been delivered yet counts as still to come, as it would over a slow line: a decoder
    // that reads everything at once when it is at hand still shows the load as it arrives.
    *dataSize = SizeSoFar();
    *dataComplete = fFeed.Ended() && (fChunk <= 0 || fDeliveredToEnd) ? 1 : 0;
    return fFeed.Failed() ? OSErr{ioErr} : OSErr{noErr};
  }
  if (buffer == nullptr || offset < 0 || *count < 0) return paramErr;

  const SInt32 asked = *count;
  const SInt32 wanted = fChunk > 0 ? std::min(asked, fChunk) : asked;
  const int64_t end = static_cast<int64_t>(offset) + wanted;
  // What has arrived, once a byte of the range has: a writer that pauses must not hold up
  // bytes the decoder already has a use for.
  fFeed.FillSome(offset, end);
  int64_t available = fFeed.Available();
  SInt32 delivered = offset >= available ? 0 : static_cast<SInt32>(std::min(end, available) - offset);
  if (delivered > 0) {
    const int64_t read = fFeed.Read(offset, buffer, delivered);
    if (read < 0) {
      *count = 0;
      return ioErr;
    }
    delivered = static_cast<SInt32>(read);  // fewer when the file was cut meanwhile: it ends there
    available = fFeed.Available();
  }
  *count = delivered;
  *dataSize = SizeSoFar();
  const bool atEnd = fFeed.Ended() && static_cast<int64_t>(offset) + delivered >= available;
  *dataComplete = atEnd ? 1 : 0;
  fDeliveredToEnd = fDeliveredToEnd || atEnd;
  if (delivered > 0 && progress != nullptr) progress->Advance(static_cast<int64_t>(offset) + delivered);
  if (delivered > 0 && onDataArrived) onDataArrived(static_cast<int64_t>(offset) + delivered);
  if (delivered == asked) return noErr;
  if (delivered < wanted && fFeed.Ended()) return fFeed.Failed() ? OSErr{ioErr} : OSErr{kQelErrDataEnded};
  return noErr;  // what has arrived so far, or only the chunk limit made the delivery short
}
