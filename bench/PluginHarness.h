// The plug-in as a host sees it: the bundle opened with the hosts' shared loader, its entry
// points looked up by name, and a host that serves one object's data from a memory block,
// delivering every request in full and marking the data complete at the end.
#ifndef QELBENCH_PLUGINHARNESS_H
#define QELBENCH_PLUGINHARNESS_H

#include <QelHostKit.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelbench {

// The bundle through the hosts' shared loader, with the decoder services the bench needs:
// frame 0's worlds, to check the decoded pixels, and the report of a changed row, to draw
// bands of a chosen height. A bundle lacking any of them is not loaded.
class PluginBundle : public QelEntryPoints, public QelFrameServices {
 public:
  explicit PluginBundle(const std::string& bundlePath);
  PluginBundle(const PluginBundle&) = delete;
  PluginBundle& operator=(const PluginBundle&) = delete;

  bool Loaded() const { return fError.empty(); }
  const std::string& Error() const { return fError; }
  CFBundleRef Bundle() const { return fLoaded.Bundle(); }
  // Any other exported symbol, or null.
  void* Symbol(const char* name) const { return fLoaded.Symbol(name); }

 private:
  QelLoadedBundle fLoaded;
  std::string fError;
};

// One plug-in object over a memory block, from QelPluginMakeNewObject to QelPluginFreeObject.
// Every host callback of the object is answered from the block, or, for an object over an
// open file, by reading the file where the plug-in asks (so the host holds no copy of it).
class MemoryObject {
 public:
  MemoryObject(const PluginBundle& bundle, const uint8_t* data, size_t size);
  MemoryObject(const PluginBundle& bundle, int fileDescriptor, size_t size);
  ~MemoryObject();
  MemoryObject(const MemoryObject&) = delete;
  MemoryObject& operator=(const MemoryObject&) = delete;

  OSErr MakeResult() const { return fMakeResult; }
  QelPluginRef Ref() const { return fObject; }
  OSErr Decode();
  OSErr RenderingDone() const { return fRenderingDone; }

  // Called by the host callbacks.
  OSErr GetData(void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete);
  void NoteRenderingDone(OSErr error) { fRenderingDone = error; }

 private:
  const PluginBundle& fBundle;
  const uint8_t* fData;
  int fFile = -1;
  SInt32 fSize;
  QelPluginRef fObject = nullptr;
  OSErr fMakeResult = 0;
  OSErr fRenderingDone = 1;
};

}  // namespace qelbench

#endif
