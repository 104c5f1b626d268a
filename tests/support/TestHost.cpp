/*
 * Plays the host's side of the plug-in callbacks: static procedures look up the TestHost attached
 * to the calling object in one locked table, then work on it after the lock is gone. Data requests
 * go to GetData, which chooses how to answer from the arguments and the host's settings and logs
 * the request in dataCalls. Attach must come before the first callback to be served, and the host
 * must outlive the last one.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Which host serves which object. Looked up under the lock, used outside it, so that a
// callback may call entry points (which call back) without deadlocking.
std::mutex sRoutesMutex;
std::map<QelPluginRef, TestHost*> sRoutes;

}  // namespace

const PluginHostCalls* TestHost::Calls() {
  // Filled by position, so the order here must match the fields of PluginHostCalls.
  static const PluginHostCalls sCalls = {&GotRectProc, &RenderingDoneProc, &DecodedChunkProc, &GetDataProc,
                                         &GetEstimatedObjectBytesProc};
  return &sCalls;
}

TestHost::TestHost(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

TestHost::~TestHost() { Detach(); }

void TestHost::Attach(QelPluginRef object) {
  // Detach locks the same non-recursive mutex, so it must finish before the lock below is taken.
  // It also drops the route of the object served before.
  Detach();
  std::lock_guard<std::mutex> lock(sRoutesMutex);
  sRoutes[object] = this;
  fObject = object;
}

void TestHost::Detach() {
  std::lock_guard<std::mutex> lock(sRoutesMutex);
  if (fObject != nullptr) {
    auto it = sRoutes.find(fObject);
    // Another host may have attached to the object since; its route must stay.
    if (it != sRoutes.end() && it->second == this) sRoutes.erase(it);
  }
  fObject = nullptr;
}

SInt64 TestHost::DeliveredBytes() const {
  SInt64 total = 0;
  for (const GetDataCall& call : dataCalls) total += call.delivered;
  return total;
}

TestHost* TestHost::Find(QelPluginRef object) {
  std::lock_guard<std::mutex> lock(sRoutesMutex);
  auto it = sRoutes.find(object);
  return it == sRoutes.end() ? nullptr : it->second;
}

OSErr TestHost::GetData(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete) {
  // Runs before the size and the call number are read, so a hook that changes the data or the
  // settings affects this very call.
  if (onGetData) onGetData(*this);

  GetDataCall call{buffer == nullptr, offset, count != nullptr ? *count : 0, 0, noErr};
  const SInt32 size = static_cast<SInt32>(data.size());
  const int callNumber = static_cast<int>(dataCalls.size()) + 1;

  if (count == nullptr || dataSize == nullptr || dataComplete == nullptr) {
    call.result = paramErr;
  } else if (failAtCall == callNumber) {
    *count = 0;
    // A failed call is logged like the others, so the numbering moves on and a repeat of the
    // request is not failed again.
    call.result = failCode;
  } else if (buffer == nullptr && *count == 0 && offset < 0) {
    // Asks for the size only.
    *dataSize = writerPiece > 0 ? written : size;
    *dataComplete = complete && writerPiece == 0 ? 1 : 0;
  } else if (*count < 0 || offset < 0 || (buffer == nullptr && *count != 0)) {
    *count = 0;
    call.result = paramErr;
  } else if (writerPiece > 0) {
    if (*count > 0 && offset >= written) {
      // One request counts one wait, however many pieces it needs. With 10 bytes, writerPiece 4
      // and written 4, a request at offset 9 raises written to 8, then to 10.
      if (written >= size)
        ++writerHangs;
      else
        ++writerWaits;
      while (offset >= written && written < size) written = std::min(size, written + writerPiece);
    }
    const SInt32 n = offset < written ? std::min(*count, written - offset) : 0;
    if (n > 0) std::memcpy(buffer, data.data() + offset, static_cast<size_t>(n));
    *count = n;
    call.delivered = n;
    *dataSize = written;
    *dataComplete = 0;
  } else {
    SInt32 left = offset < size ? size - offset : 0;
    SInt32 n = std::min(*count, left);
    if (pieceSize > 0) n = std::min(n, pieceSize);
    // Only a request that would pass the arrived bytes is cut here. With 100 bytes and arrived 30,
    // asking 50 at offset 20 brings 10, and at offset 40 none.
    if (arrived >= 0 && offset < size && n > std::max(0, arrived - offset)) {
      n = std::max(0, arrived - offset);
      if (n > 0) std::memcpy(buffer, data.data() + offset, static_cast<size_t>(n));
      complete = false;
      *count = n;
      call.delivered = n;
      *dataSize = size;
      *dataComplete = 0;
      dataCalls.push_back(call);
      return noErr;
    }
    if (n > 0) std::memcpy(buffer, data.data() + offset, static_cast<size_t>(n));
    // Complete means no bytes beyond this delivery will come: only a delivery that reaches
    // the end says so; a later piece from the middle of the data does not.
    complete = (n == left) || (completeStaysSet && complete);
    // With 100 bytes and no piece limit, asking 20 at offset 90 brings 10 and kQelErrDataEnded;
    // asking 10 there brings 10 and noErr. Both set complete.
    call.result = (offset >= size || (n < *count && n == left)) ? OSErr(kQelErrDataEnded) : OSErr(noErr);
    *count = n;
    call.delivered = n;
    *dataSize = size;
    *dataComplete = complete ? 1 : 0;
  }
  dataCalls.push_back(call);
  return call.result;
}

OSErr TestHost::GotRectProc(QelPluginRef object, const Rect* rect) {
  if (TestHost* host = Find(object)) host->gotRects.push_back(*rect);
  return noErr;
}

OSErr TestHost::RenderingDoneProc(QelPluginRef object, OSErr error) {
  if (TestHost* host = Find(object)) host->renderingDone.push_back(error);
  return noErr;
}

OSErr TestHost::DecodedChunkProc(QelPluginRef object, SInt16, SInt16) {
  if (TestHost* host = Find(object)) ++host->decodedChunkCalls;
  return noErr;
}

OSErr TestHost::GetDataProc(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                            unsigned char* dataComplete) {
  TestHost* host = Find(object);
  if (host == nullptr) return ioErr;
  return host->GetData(buffer, offset, count, dataSize, dataComplete);
}

OSErr TestHost::GetEstimatedObjectBytesProc(QelPluginRef object, SInt32* bytes) {
  TestHost* host = Find(object);
  if (host == nullptr) return noErr;
  ++host->estimateCalls;
  if (bytes != nullptr) *bytes = host->estimate;
  return noErr;
}
