/*
 * Holds the one table of host callbacks and forwards the plug-in's calls through it.
 * QelPluginMakeNewObject has SetupPluginHostCalls fill the table before it makes an object; from
 * then on a wrapper loads its entry, enters host code for the length of the call and hands the
 * host's answer back unchanged.
 */
#include "host/HostCalls.h"

#include <atomic>

#include <qel/QelDecoderServices.h>

#include "plugin/ServiceContext.h"

PluginHostCalls gHostCalls = {nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

// Every entry is one pointer; a host that makes objects on one thread while another decodes
// rewrites the same values, so each pointer is accessed atomically.
template <typename Proc>
Proc Load(Proc& entry) {
  // Pairs with the release in Store. Access that may run concurrently must go through these two
  // helpers, since a plain read or write beside them would be a data race.
  return std::atomic_ref<Proc>(entry).load(std::memory_order_acquire);
}

template <typename Proc>
void Store(Proc& entry, Proc value) {
  std::atomic_ref<Proc>(entry).store(value, std::memory_order_release);
}

}  // namespace

Boolean SetupPluginHostCalls(const PluginHostCalls* calls) {
  // The whole record is checked before the first store, so a refused one cannot leave the table
  // half replaced.
  if (calls == nullptr || calls->gotRect == nullptr || calls->renderingDone == nullptr ||
      calls->decodedChunk == nullptr || calls->getData == nullptr || calls->getEstimatedObjectBytes == nullptr)
    return 0;
  Store(gHostCalls.gotRect, calls->gotRect);
  Store(gHostCalls.renderingDone, calls->renderingDone);
  Store(gHostCalls.decodedChunk, calls->decodedChunk);
  Store(gHostCalls.getData, calls->getData);
  Store(gHostCalls.getEstimatedObjectBytes, calls->getEstimatedObjectBytes);
  return 1;
}

// Each callback runs as host code: services the host calls from inside it never throw.
extern "C" {

QEL_EXPORT OSErr CallPluginHostGotRect(QelPluginRef object, const Rect* rect) {
  // Loaded once into a local, so the null test and the call use the same pointer even if a setup
  // stores another in between.
  PluginGotRectProc proc = Load(gHostCalls.gotRect);
  qel::StHostCode inHost;
  return proc != nullptr ? proc(object, rect) : OSErr(noErr);
}

QEL_EXPORT OSErr CallPluginHostRenderingDone(QelPluginRef object, OSErr error) {
  PluginRenderingDoneProc proc = Load(gHostCalls.renderingDone);
  qel::StHostCode inHost;
  return proc != nullptr ? proc(object, error) : OSErr(noErr);
}

QEL_EXPORT OSErr CallPluginHostDecodedChunk(QelPluginRef object, SInt16 a, SInt16 b) {
  PluginDecodedChunkProc proc = Load(gHostCalls.decodedChunk);
  qel::StHostCode inHost;
  return proc != nullptr ? proc(object, a, b) : OSErr(noErr);
}

QEL_EXPORT OSErr CallPluginHostGetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count,
                                       SInt32* dataSize, unsigned char* dataComplete) {
  PluginGetDataProc proc = Load(gHostCalls.getData);
  qel::StHostCode inHost;
  // noErr here would pass for a full delivery: FetchDataFromSource presets the count to what it
  // asks, so a request for 10 bytes would report 10 that nobody wrote.
  return proc != nullptr ? proc(object, buffer, offset, count, dataSize, dataComplete) : OSErr(paramErr);
}

QEL_EXPORT OSErr CallPluginHostGetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes) {
  PluginGetEstimatedObjectBytesProc proc = Load(gHostCalls.getEstimatedObjectBytes);
  qel::StHostCode inHost;
  return proc != nullptr ? proc(object, bytes) : OSErr(noErr);
}

}  // extern "C"
