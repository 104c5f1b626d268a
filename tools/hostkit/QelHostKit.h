// QelHostKit: what every host of ours shares to open a plug-in bundle the way any host does,
// through the platform's bundle calls, with its entry points looked up by name.
//
// Contract: a QelLoadedBundle opens a bundle folder (QelBundleCreateFromPath), loads its
// executable (CFBundleLoadExecutable) and looks up all twenty entry points
// (CFBundleGetFunctionPointerForName). It never throws: when any step fails, or an entry point
// is missing, Loaded() is false, Error() is a one-line message carrying the platform's own
// text (QelBundleLastError), and nothing is held. A loaded one owns the bundle until it is
// destroyed, which unloads the executable and releases the bundle: free every object made
// through it first. Callers that want an exception throw their own from Error().
#pragma once

#include <string>

#include <qel/QelPluginHost.h>

// Every entry point of a plug-in bundle: its short name, its exported symbol being
// "QelPlugin" followed by it and its pointer type QelPlugin<name>Proc. One list serves the
// record and the loader, so that the two cannot drift apart.
#define QEL_HOSTKIT_ENTRY_POINTS(X)                                                          \
  X(MakeNewObject) X(CanHandleData) X(FreeObject) X(DecodeObject) X(DisplayObject)         \
  X(IdleObject) X(HandleObjectClick) X(PrepareDrag) X(CleanupDrag) X(GetObjectData)        \
  X(GetObjectComment) X(GetObjectDisplayRect) X(GetObjectDisplayFlags)                     \
  X(SetObjectDisplayFlags) X(HaveObjectDimensions) X(GetObjectRenderingError)              \
  X(CountObjectFrames) X(GetObjectLooping) X(GetObjectCurrentFrame) X(GetObjectFrameInfo)

// The twenty entry points of a loaded bundle, named without their QelPlugin prefix.
struct QelEntryPoints {
#define QEL_HOSTKIT_FIELD(name) QelPlugin##name##Proc name = nullptr;
  QEL_HOSTKIT_ENTRY_POINTS(QEL_HOSTKIT_FIELD)
#undef QEL_HOSTKIT_FIELD
};

// Decoder services a host reads a decoded image through: frame worlds, the frame being
// shown, and the report of changed rows. A bundle need not export them; a missing one is null.
struct QelFrameServices {
  GWorldPtr (*GetFrameGWorld)(QelPluginRef, SInt16) = nullptr;
  GWorldPtr (*GetFrameMaskGWorld)(QelPluginRef, SInt16) = nullptr;
  SInt16 (*GetImageCurFrame)(QelPluginRef) = nullptr;
  void (*InvalImageRow)(QelPluginRef, SInt16) = nullptr;
};

class QelLoadedBundle {
 public:
  explicit QelLoadedBundle(const std::string& bundleDir);
  ~QelLoadedBundle();
  QelLoadedBundle(const QelLoadedBundle&) = delete;
  QelLoadedBundle& operator=(const QelLoadedBundle&) = delete;

  bool Loaded() const { return fBundle != nullptr; }
  const std::string& Error() const { return fError; }
  CFBundleRef Bundle() const { return fBundle; }
  const QelEntryPoints& EntryPoints() const { return fEntryPoints; }

  // Any exported symbol of the executable, or null when it has none of that name or the
  // bundle is not loaded.
  void* Symbol(const char* name) const;
  // The decoder services the executable exports, each null where it is missing.
  QelFrameServices FrameServices() const;

 private:
  void Release();

  CFBundleRef fBundle = nullptr;
  QelEntryPoints fEntryPoints;
  std::string fError;
};
