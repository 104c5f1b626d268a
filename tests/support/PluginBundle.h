// PluginBundle: a plug-in bundle opened exactly as a host opens one, through the platform's
// bundle calls, with every entry point looked up by name in the loaded executable.
//
// Contract: the constructor throws std::runtime_error (with the platform's message) when the
// bundle cannot be opened or loaded, or an entry point is missing. The destructor unloads the
// executable and releases the bundle; free every object made through it first.
#pragma once

#include <string>

#include <qel/QelPluginHost.h>

struct PluginBundle {
  explicit PluginBundle(const std::string& bundleDir);
  ~PluginBundle();
  PluginBundle(const PluginBundle&) = delete;
  PluginBundle& operator=(const PluginBundle&) = delete;

  // Any exported symbol of the bundle's executable, or null when it has none of that name.
  void* Symbol(const char* name);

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
};

// Where the build puts the bundle of that name: QEL_BINARY_DIR "/bundles/" name ".bundle".
std::string BuiltBundlePath(const char* name);
