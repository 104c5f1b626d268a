/*
 * Plays the host for a plug-in. PluginBundle loads the bundle and takes over its entry points;
 * MemoryObject makes, decodes and frees one object through them. While an entry point runs,
 * gServing names the object, and the static callbacks use it to pass data requests and the
 * rendering result to that object. The bundle, and the block or descriptor behind an object, must
 * outlive it, since the object keeps only references to them.
 */
#include "PluginHarness.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qelbench {

namespace {

// The object whose entry point is running; the benchmark drives one object at a time on one
// thread, so the callbacks, which come only from inside an entry point, find it here.
thread_local MemoryObject* gServing = nullptr;

// Marks an object as served for one scope. Restoring the previous one, not null, keeps an outer
// entry point's object in place when scopes nest.
class StServing {
 public:
  explicit StServing(MemoryObject* object) : fPrevious(gServing) { gServing = object; }
  ~StServing() { gServing = fPrevious; }

 private:
  MemoryObject* fPrevious;
};

OSErr HostGotRect(QelPluginRef, const Rect*) { return 0; }

OSErr HostRenderingDone(QelPluginRef, OSErr error) {
  if (gServing) gServing->NoteRenderingDone(error);
  return 0;
}

OSErr HostDecodedChunk(QelPluginRef, SInt16, SInt16) { return 0; }

OSErr HostGetData(QelPluginRef, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                  unsigned char* dataComplete) {
  if (!gServing) return paramErr;
  return gServing->GetData(buffer, offset, count, dataSize, dataComplete);
}

OSErr HostGetEstimatedObjectBytes(QelPluginRef, SInt32* bytes) {
  *bytes = 0;
  return 0;
}

const PluginHostCalls sHostCalls = {HostGotRect, HostRenderingDone, HostDecodedChunk, HostGetData,
                                    HostGetEstimatedObjectBytes};

}  // namespace

PluginBundle::PluginBundle(const std::string& bundlePath) : fLoaded(bundlePath) {
  if (!fLoaded.Loaded()) {
    fError = fLoaded.Error();
    return;
  }
  // Copies the loaded function pointers into the two bases, so callers invoke them directly on the
  // bundle. This must come before the check below, which reads those members.
  static_cast<QelEntryPoints&>(*this) = fLoaded.EntryPoints();
  static_cast<QelFrameServices&>(*this) = fLoaded.FrameServices();
  const char* missing = !GetFrameGWorld       ? "GetFrameGWorld"
                        : !GetFrameMaskGWorld ? "GetFrameMaskGWorld"
                        : !InvalImageRow      ? "InvalImageRow"
                                              : nullptr;
  if (missing) fError = bundlePath + ": the bundle does not export " + missing;
}

// Sizes are clamped to INT32_MAX because the callbacks count in SInt32. The serving scope opens
// before MakeNewObject, as the plug-in may already ask for data inside that call.
MemoryObject::MemoryObject(const PluginBundle& bundle, const uint8_t* data, size_t size)
    : fBundle(bundle), fData(data), fSize(static_cast<SInt32>(std::min<size_t>(size, INT32_MAX))) {
  StServing serving(this);
  fMakeResult = fBundle.MakeNewObject(fBundle.Bundle(), &sHostCalls, 0, 0, "", "", &fObject);
}

MemoryObject::MemoryObject(const PluginBundle& bundle, int fileDescriptor, size_t size)
    : fBundle(bundle),
      fData(nullptr),
      fFile(fileDescriptor),
      fSize(static_cast<SInt32>(std::min<size_t>(size, INT32_MAX))) {
  StServing serving(this);
  fMakeResult = fBundle.MakeNewObject(fBundle.Bundle(), &sHostCalls, 0, 0, "", "", &fObject);
}

MemoryObject::~MemoryObject() {
  StServing serving(this);
  fBundle.FreeObject(fObject);
}

OSErr MemoryObject::Decode() {
  StServing serving(this);
  return fBundle.DecodeObject(fObject);
}

OSErr MemoryObject::GetData(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete) {
  *dataSize = fSize;
  // A null buffer with count 0 and a negative offset only asks for the size; no bytes are copied.
  if (!buffer && *count == 0 && offset < 0) {
    *dataComplete = 1;
    return 0;
  }
  SInt32 asked = std::max<SInt32>(*count, 0);
  // An offset outside the data leaves nothing to deliver. With 100 bytes, a request for 20 at
  // offset 90 delivers 10, marks the data complete and returns kQelErrDataEnded.
  SInt32 left = offset >= 0 && offset < fSize ? fSize - offset : 0;
  SInt32 delivered = std::min(asked, left);
  if (delivered > 0 && fData) {
    std::memcpy(buffer, fData + offset, size_t(delivered));
  } else if (delivered > 0) {
    // pread leaves the descriptor's position alone. It may return fewer bytes than asked, so the
    // count is taken from its result.
    ssize_t got = pread(fFile, buffer, size_t(delivered), offset);
    if (got < 0) return ioErr;
    delivered = SInt32(got);
  }
  *count = delivered;
  *dataComplete = offset >= 0 && offset + delivered >= fSize;
  return delivered < asked ? OSErr(kQelErrDataEnded) : OSErr(0);
}

}  // namespace qelbench
