// QelHostKit: what every host of ours shares to open a plug-in bundle the way any host does,
// through the platform's bundle calls, with its entry points looked up by name. Installed for
// C++ hosts as <qel/QelHostKit.h> (libqelhostkit.a, Qel::hostkit, qelhostkit.pc).
//
// Contract: a QelLoadedBundle opens a bundle folder (QelBundleCreateFromPath), loads its
// executable (CFBundleLoadExecutable) and looks up all twenty entry points
// (CFBundleGetFunctionPointerForName). It never throws: when any step fails, or an entry point
// is missing, Loaded() is false, Error() is a one-line message carrying the platform's own
// text (QelBundleLastError), and nothing is held. A loaded one owns the bundle until it is
// destroyed, which unloads the executable and releases the bundle: free every object made
// through it first. Callers that want an exception throw their own from Error().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qel/QelPluginHost.h>

// Every entry point of a plug-in bundle: its short name, its exported symbol being
// "QelPlugin" followed by it and its pointer type QelPlugin<name>Proc. One list serves the
// record and the loader, so that the two cannot drift apart.
#define QEL_HOSTKIT_ENTRY_POINTS(X)                                                                                  \
  X(MakeNewObject)                                                                                                   \
  X(CanHandleData)                                                                                                   \
  X(FreeObject) X(DecodeObject) X(DisplayObject) X(IdleObject) X(HandleObjectClick) X(PrepareDrag) X(CleanupDrag)    \
      X(GetObjectData) X(GetObjectComment) X(GetObjectDisplayRect) X(GetObjectDisplayFlags) X(SetObjectDisplayFlags) \
          X(HaveObjectDimensions) X(GetObjectRenderingError) X(CountObjectFrames) X(GetObjectLooping)                \
              X(GetObjectCurrentFrame) X(GetObjectFrameInfo)

// The twenty entry points of a loaded bundle, named without their QelPlugin prefix.
struct QelEntryPoints {
#define QEL_HOSTKIT_FIELD(name) QelPlugin##name##Proc name = nullptr;
  QEL_HOSTKIT_ENTRY_POINTS(QEL_HOSTKIT_FIELD)
#undef QEL_HOSTKIT_FIELD
};

// Decoder services a host reads a decoded image through: frame worlds, the frame being
// shown, and the report of changed rows. A bundle need not export them; a missing one is null.
// Unlike the entry points they throw (a bare OSErr, -50 for a frame index outside the
// frames), so a host calls them only for a frame the frame queries reported
// (QelPluginCountObjectFrames), and the worlds they answer stay the object's.
struct QelFrameServices {
  GWorldPtr (*GetFrameGWorld)(QelPluginRef, SInt16) = nullptr;
  GWorldPtr (*GetFrameMaskGWorld)(QelPluginRef, SInt16) = nullptr;
  SInt16 (*GetImageCurFrame)(QelPluginRef) = nullptr;
  void (*InvalImageRow)(QelPluginRef, SInt16) = nullptr;
};

class QelLoadedBundle {
 public:
  // Opens and loads the bundle folder and looks its entry points up; never throws (see
  // Loaded and Error).
  explicit QelLoadedBundle(const std::string& bundleDir);
  // Unloads the executable and releases the bundle: every object made through it must be
  // freed first, and no pointer taken from it is used afterwards.
  ~QelLoadedBundle();
  QelLoadedBundle(const QelLoadedBundle&) = delete;
  QelLoadedBundle& operator=(const QelLoadedBundle&) = delete;

  // True when the bundle is loaded with every entry point; false holds nothing.
  bool Loaded() const { return fBundle != nullptr; }
  // Why it is not loaded: one line naming the bundle and the step that failed ("" when loaded).
  const std::string& Error() const { return fError; }
  // The bundle folder as given to the constructor.
  const std::string& Path() const { return fPath; }
  // The folder's last component ("QelPng.bundle"), for messages and reports.
  std::string Name() const;
  // The bundle, owned by this object; null when not loaded. Pass it to MakeNewObject and
  // CanHandleData.
  CFBundleRef Bundle() const { return fBundle; }
  // Every entry point, all set when Loaded(), all null otherwise.
  const QelEntryPoints& EntryPoints() const { return fEntryPoints; }

  // Any exported symbol of the executable, or null when it has none of that name or the
  // bundle is not loaded.
  void* Symbol(const char* name) const;
  // The decoder services the executable exports, each null where it is missing.
  QelFrameServices FrameServices() const;

 private:
  void Release();

  std::string fPath;
  CFBundleRef fBundle = nullptr;
  QelEntryPoints fEntryPoints;
  std::string fError;
};

// How many of an image's first bytes a host shows QelBundleSet::Pick (or a bundle's
// QelPluginCanHandleData): more than any image signature needs. Fewer are fine when the
// image is shorter.
constexpr SInt32 kQelPickBytes = 64;

// QelBundleSet: the plug-in bundles a host can choose from, loaded, in a fixed order.
//
// Contract:
// - AddFolder loads every bundle directly inside a folder (each entry whose name ends in
//   ".bundle" and that is a folder), in byte order of the names, so that the choice never
//   depends on the order the file system lists them in. AddBundle loads one bundle. A bundle
//   that cannot be loaded is left out and its loader message kept in Refusals(); neither call
//   throws. A folder that cannot be read adds nothing and one refusal naming it.
// - Pick asks each loaded bundle in turn, through its QelPluginCanHandleData, whether it can
//   decode the data (an image's first bytes, kQelPickBytes of them or all there are), with
//   the file name as the first text and "" as the second (as our hosts make objects), and
//   answers the first that accepts, or null when none does. The set keeps ownership; the
//   answer stays valid while the set lives. Pick makes no lasting object and can be called at any time, from any thread
//   that may call the bundles.
// - Destroying the set unloads every bundle: free every object made through them first.
class QelBundleSet {
 public:
  QelBundleSet() = default;
  QelBundleSet(const QelBundleSet&) = delete;
  QelBundleSet& operator=(const QelBundleSet&) = delete;

  // Number of bundles loaded from the folder.
  size_t AddFolder(const std::string& folder);
  // True when the bundle was loaded and added.
  bool AddBundle(const std::string& bundleDir);

  const QelLoadedBundle* Pick(const void* data, SInt32 length, const std::string& fileName) const;

  size_t Count() const { return fBundles.size(); }
  const QelLoadedBundle& At(size_t index) const { return *fBundles.at(index); }
  const std::vector<std::string>& Refusals() const { return fRefusals; }

 private:
  std::vector<std::unique_ptr<QelLoadedBundle>> fBundles;
  std::vector<std::string> fRefusals;
};
