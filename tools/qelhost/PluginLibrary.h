// TPluginLibrary: a plug-in bundle opened as any host opens one, through the platform's bundle
// calls, with the entry points (and the decoder services the host reads frames through)
// looked up by name in the loaded executable.
//
// Contract: the constructor throws THostError (status 2) when the bundle cannot be opened or
// loaded or lacks an entry point. The frame services may be missing (null). The destructor
// unloads the executable and releases the bundle: free every object made through it first.
#pragma once

#include <string>

#include <qel/QelPluginHost.h>

struct TPluginApi {
  CFBundleRef bundle = nullptr;
  QelPluginMakeNewObjectProc MakeNewObject = nullptr;
  QelPluginCanHandleDataProc CanHandleData = nullptr;
  QelPluginFreeObjectProc FreeObject = nullptr;
  QelPluginDecodeObjectProc DecodeObject = nullptr;
  QelPluginDisplayObjectProc DisplayObject = nullptr;
  QelPluginIdleObjectProc IdleObject = nullptr;
  QelPluginHandleObjectClickProc HandleObjectClick = nullptr;
  QelPluginPrepareDragProc PrepareDrag = nullptr;
  QelPluginCleanupDragProc CleanupDrag = nullptr;
  QelPluginGetObjectDataProc GetObjectData = nullptr;
  QelPluginGetObjectCommentProc GetObjectComment = nullptr;
  QelPluginGetObjectDisplayRectProc GetObjectDisplayRect = nullptr;
  QelPluginGetObjectDisplayFlagsProc GetObjectDisplayFlags = nullptr;
  QelPluginSetObjectDisplayFlagsProc SetObjectDisplayFlags = nullptr;
  QelPluginHaveObjectDimensionsProc HaveObjectDimensions = nullptr;
  QelPluginGetObjectRenderingErrorProc GetObjectRenderingError = nullptr;
  // Decoder services, for reading frame 0 as stored.
  GWorldPtr (*GetFrameGWorld)(QelPluginRef, SInt16) = nullptr;
  GWorldPtr (*GetFrameMaskGWorld)(QelPluginRef, SInt16) = nullptr;
  SInt16 (*GetImageCurFrame)(QelPluginRef) = nullptr;
};

class TPluginLibrary {
 public:
  explicit TPluginLibrary(const std::string& bundlePath);
  ~TPluginLibrary();
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  const TPluginApi& Api() const { return fApi; }
  const std::string& Path() const { return fPath; }

 private:
  void* Lookup(const char* name);

  std::string fPath;
  TPluginApi fApi;
};

// The bundle qelhost uses when --bundle is not given: the one the build puts beside the host,
// else the installed one. Throws THostError (status 2) when neither exists.
std::string DefaultBundlePath();
