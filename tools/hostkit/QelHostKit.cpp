#include "QelHostKit.h"

namespace {

// A platform string for a symbol name, released when it goes out of scope.
class StCFString {
 public:
  explicit StCFString(const char* text)
      : fString(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingASCII)) {}
  ~StCFString() {
    if (fString != nullptr) CFRelease(fString);
  }
  StCFString(const StCFString&) = delete;
  StCFString& operator=(const StCFString&) = delete;
  CFStringRef Get() const { return fString; }

 private:
  CFStringRef fString;
};

// What failed, followed by the platform's account of why.
std::string WithPlatformReason(const std::string& what) {
  const char* reason = QelBundleLastError();
  return what + ": " + (reason != nullptr && *reason != '\0' ? reason : "unknown error");
}

template <typename T>
T As(void* symbol) {
  return reinterpret_cast<T>(symbol);
}

}  // namespace

QelLoadedBundle::QelLoadedBundle(const std::string& bundleDir) {
  CFBundleRef bundle = QelBundleCreateFromPath(bundleDir.c_str());
  if (bundle == nullptr) {
    fError = WithPlatformReason("cannot open bundle " + bundleDir);
    return;
  }
  if (!CFBundleLoadExecutable(bundle)) {
    fError = WithPlatformReason("cannot load bundle " + bundleDir);
    CFRelease(bundle);
    return;
  }
  fBundle = bundle;

  // Every entry point must be there; the first missing one is reported by name.
  const char* missing = nullptr;
#define QEL_HOSTKIT_LOOK_UP(name)                                                      \
  if (missing == nullptr) {                                                            \
    fEntryPoints.name = As<QelPlugin##name##Proc>(Symbol("QelPlugin" #name));          \
    if (fEntryPoints.name == nullptr) missing = "QelPlugin" #name;                     \
  }
  QEL_HOSTKIT_ENTRY_POINTS(QEL_HOSTKIT_LOOK_UP)
#undef QEL_HOSTKIT_LOOK_UP
  if (missing != nullptr) {
    fError = WithPlatformReason("bundle " + bundleDir + " has no entry point " + missing);
    Release();
  }
}

QelLoadedBundle::~QelLoadedBundle() { Release(); }

void QelLoadedBundle::Release() {
  if (fBundle == nullptr) return;
  CFBundleUnloadExecutable(fBundle);
  CFRelease(fBundle);
  fBundle = nullptr;
  fEntryPoints = QelEntryPoints();
}

void* QelLoadedBundle::Symbol(const char* name) const {
  if (fBundle == nullptr || name == nullptr) return nullptr;
  StCFString symbolName(name);
  if (symbolName.Get() == nullptr) return nullptr;
  return CFBundleGetFunctionPointerForName(fBundle, symbolName.Get());
}

QelFrameServices QelLoadedBundle::FrameServices() const {
  QelFrameServices services;
  services.GetFrameGWorld = As<decltype(services.GetFrameGWorld)>(Symbol("GetFrameGWorld"));
  services.GetFrameMaskGWorld = As<decltype(services.GetFrameMaskGWorld)>(Symbol("GetFrameMaskGWorld"));
  services.GetImageCurFrame = As<decltype(services.GetImageCurFrame)>(Symbol("GetImageCurFrame"));
  services.InvalImageRow = As<decltype(services.InvalImageRow)>(Symbol("InvalImageRow"));
  return services;
}
