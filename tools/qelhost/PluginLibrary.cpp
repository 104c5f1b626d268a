#include "PluginLibrary.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

#ifndef QELHOST_INSTALLED_BUNDLE
#define QELHOST_INSTALLED_BUNDLE "../lib/qel/QelPng.bundle"
#endif

namespace {

// The entry points every plug-in bundle exports; a bundle without one is not usable.
template <typename T>
void Require(T& slot, void* address, const std::string& path, const char* name) {
  if (address == nullptr) throw THostError(kExitUnusable, "bundle " + path + " has no " + name);
  slot = reinterpret_cast<T>(address);
}

bool IsBundle(const std::string& path) {
  struct stat info;
  return stat((path + "/Contents/Info.plist").c_str(), &info) == 0;
}

}  // namespace

TPluginLibrary::TPluginLibrary(const std::string& bundlePath) : fPath(bundlePath) {
  fApi.bundle = QelBundleCreateFromPath(bundlePath.c_str());
  if (fApi.bundle == nullptr)
    throw THostError(kExitUnusable, "cannot open bundle " + bundlePath + ": " + QelBundleLastError());
  if (!CFBundleLoadExecutable(fApi.bundle)) {
    const std::string why = QelBundleLastError();
    CFRelease(fApi.bundle);
    throw THostError(kExitUnusable, "cannot load bundle " + bundlePath + ": " + why);
  }
  try {
#define QELHOST_REQUIRE(field, name) Require(fApi.field, Lookup(name), fPath, name)
    QELHOST_REQUIRE(MakeNewObject, "QelPluginMakeNewObject");
    QELHOST_REQUIRE(CanHandleData, "QelPluginCanHandleData");
    QELHOST_REQUIRE(FreeObject, "QelPluginFreeObject");
    QELHOST_REQUIRE(DecodeObject, "QelPluginDecodeObject");
    QELHOST_REQUIRE(DisplayObject, "QelPluginDisplayObject");
    QELHOST_REQUIRE(IdleObject, "QelPluginIdleObject");
    QELHOST_REQUIRE(HandleObjectClick, "QelPluginHandleObjectClick");
    QELHOST_REQUIRE(PrepareDrag, "QelPluginPrepareDrag");
    QELHOST_REQUIRE(CleanupDrag, "QelPluginCleanupDrag");
    QELHOST_REQUIRE(GetObjectData, "QelPluginGetObjectData");
    QELHOST_REQUIRE(GetObjectComment, "QelPluginGetObjectComment");
    QELHOST_REQUIRE(GetObjectDisplayRect, "QelPluginGetObjectDisplayRect");
    QELHOST_REQUIRE(GetObjectDisplayFlags, "QelPluginGetObjectDisplayFlags");
    QELHOST_REQUIRE(SetObjectDisplayFlags, "QelPluginSetObjectDisplayFlags");
    QELHOST_REQUIRE(HaveObjectDimensions, "QelPluginHaveObjectDimensions");
    QELHOST_REQUIRE(GetObjectRenderingError, "QelPluginGetObjectRenderingError");
#undef QELHOST_REQUIRE
  } catch (...) {
    CFBundleUnloadExecutable(fApi.bundle);
    CFRelease(fApi.bundle);
    throw;
  }
  fApi.GetFrameGWorld = reinterpret_cast<GWorldPtr (*)(QelPluginRef, SInt16)>(Lookup("GetFrameGWorld"));
  fApi.GetFrameMaskGWorld = reinterpret_cast<GWorldPtr (*)(QelPluginRef, SInt16)>(Lookup("GetFrameMaskGWorld"));
  fApi.GetImageCurFrame = reinterpret_cast<SInt16 (*)(QelPluginRef)>(Lookup("GetImageCurFrame"));
}

TPluginLibrary::~TPluginLibrary() {
  CFBundleUnloadExecutable(fApi.bundle);
  CFRelease(fApi.bundle);
}

void* TPluginLibrary::Lookup(const char* name) {
  CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingASCII);
  if (key == nullptr) return nullptr;
  void* address = CFBundleGetFunctionPointerForName(fApi.bundle, key);
  CFRelease(key);
  return address;
}

std::string DefaultBundlePath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw THostError(kExitUnusable, "cannot find the host's own folder; use --bundle");
  self[length] = '\0';
  std::string folder(self);
  folder.erase(folder.find_last_of('/'));
  const std::string candidates[] = {folder + "/../bundles/QelPng.bundle", folder + "/" QELHOST_INSTALLED_BUNDLE};
  for (const std::string& candidate : candidates)
    if (IsBundle(candidate)) return candidate;
  throw THostError(kExitUnusable, "no QelPng.bundle beside " + folder + " nor installed; use --bundle PATH");
}
