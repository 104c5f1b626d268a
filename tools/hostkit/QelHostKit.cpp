/*
 * Opens plug-in bundles through the platform's calls and keeps those that load. A QelLoadedBundle
 * does its loading in the constructor, which leaves either a bundle with every entry point set or
 * just the path and an error text; a non-null fBundle marks success. QelBundleSet builds on that:
 * AddBundle puts each candidate into fBundles or its message into fRefusals, and Pick walks
 * fBundles in the order they were added.
 */
#include "QelHostKit.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A platform string for a symbol name, released when it goes out of scope.
class StCFString {
 public:
  explicit StCFString(const char* text)
      : fString(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingASCII)) {}
  ~StCFString() {
    // CFRelease must not be given null, which is what a failed creation leaves here.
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

QelLoadedBundle::QelLoadedBundle(const std::string& bundleDir) : fPath(bundleDir) {
  CFBundleRef bundle = QelBundleCreateFromPath(bundleDir.c_str());
  if (bundle == nullptr) {
    fError = WithPlatformReason("cannot open bundle " + bundleDir);
    return;
  }
  if (!CFBundleLoadExecutable(bundle)) {
    // The message is built before the release, while the platform's last error is still that of
    // the load.
    fError = WithPlatformReason("cannot load bundle " + bundleDir);
    CFRelease(bundle);
    return;
  }
  // Set before the lookups, because Symbol answers null as long as fBundle is null.
  fBundle = bundle;

  // Every entry point must be there; the first missing one is reported by name.
  const char* missing = nullptr;
// Once missing is set the remaining names are skipped, so that no later lookup can replace the
// platform's reason for the first failure.
#define QEL_HOSTKIT_LOOK_UP(name)                                             \
  if (missing == nullptr) {                                                   \
    fEntryPoints.name = As<QelPlugin##name##Proc>(Symbol("QelPlugin" #name)); \
    if (fEntryPoints.name == nullptr) missing = "QelPlugin" #name;            \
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
  // Lets the destructor run after a failed constructor, which has already let go of the bundle or
  // never had one.
  if (fBundle == nullptr) return;
  CFBundleUnloadExecutable(fBundle);
  CFRelease(fBundle);
  fBundle = nullptr;
  // The old pointers lead into the unloaded executable, so all of them go back to null.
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

std::string QelLoadedBundle::Name() const {
  // Trailing slashes go first, or the last component would come out empty:
  // "plugins/QelPng.bundle/" gives "QelPng.bundle".
  std::string name = fPath;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

namespace {

bool EndsWith(const std::string& text, const std::string& ending) {
  // The text must be longer than the ending, so a bare ".bundle" does not count. For
  // "QelPng.bundle" the comparison starts at 13 - 7 = 6.
  return text.size() > ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  // stat follows links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

size_t QelBundleSet::AddFolder(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    fRefusals.push_back("cannot read bundle folder " + folder + ": " + std::strerror(errno));
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (EndsWith(name, ".bundle")) names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());

  size_t added = 0;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // An entry that is no folder is passed over without a refusal; a folder that fails to load
    // leaves one through AddBundle.
    if (IsFolder(path) && AddBundle(path)) ++added;
  }
  return added;
}

bool QelBundleSet::AddBundle(const std::string& bundleDir) {
  auto loaded = std::make_unique<QelLoadedBundle>(bundleDir);
  if (!loaded->Loaded()) {
    fRefusals.push_back(loaded->Error());
    return false;
  }
  // Held by pointer, so the addresses Pick and At give out stay good when the vector grows.
  fBundles.push_back(std::move(loaded));
  return true;
}

const QelLoadedBundle* QelBundleSet::Pick(const void* data, SInt32 length, const std::string& fileName) const {
  if (length < 0) return nullptr;
  for (const auto& bundle : fBundles) {
    const QelEntryPoints& entry = bundle->EntryPoints();
    // AddBundle admits loaded bundles only, so CanHandleData is set here and needs no null test.
    if (entry.CanHandleData(bundle->Bundle(), data, length, fileName.c_str(), "") != 0) return bundle.get();
  }
  return nullptr;
}
