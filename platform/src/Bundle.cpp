// Bundles: opening a bundle directory, its information dictionary, and loading its executable
// with the dynamic loader. Every failure gives null or false and a message for the calling
// thread (QelBundleLastError) that a host can show as it stands.
#include "Bundle.h"

#include "CFCollections.h"
#include "CFPropertyList.h"
#include "CFString.h"
#include "ExecutableImage.h"
#include "FileDescriptor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qel::platform {
namespace {

// An information dictionary is a few kilobytes; anything near this is not one.
constexpr off_t kMaxInfoPlistBytes = 1024 * 1024;

thread_local std::string tLastError;

std::string SystemError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// Reads a whole regular file of at most maxBytes. Opened without blocking, so that a FIFO
// put where the file should be is refused instead of waiting for a writer.
bool ReadRegularFile(const std::string& path, off_t maxBytes, std::string& contents, std::string& error) {
  StFileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) {
    error = SystemError(path, errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) {
    error = SystemError(path, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  if (info.st_size > maxBytes) {
    error = path + ": too large for an information dictionary";
    return false;
  }
  contents.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t got = read(fd.Get(), contents.data() + done, contents.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = SystemError(path, errno);
      return false;
    }
    if (got == 0) break;  // the file shrank while it was read
    done += static_cast<size_t>(got);
  }
  contents.resize(done);
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The executable's name must name a file inside Contents/Linux/ itself.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

const CFStringObject* InfoString(const CFObject* info, const char* key) {
  CFHolder keyString(CFStringObject::FromUTF8(key));
  const auto* dictionary = static_cast<const CFDictionaryObject*>(info);
  const CFObject* value = dictionary->Get(keyString.Get());
  return ObjectAs<CFStringObject>(value);
}

}  // namespace

CFBundleObject::CFBundleObject(std::string path, CFHolder info)
    : CFObject(kTypeID), fPath(std::move(path)), fInfo(std::move(info)) {}

CFBundleObject* CFBundleObject::Open(const char* path, std::string& error) {
  if (path == nullptr || *path == '\0') {
    error = "no bundle path given";
    return nullptr;
  }
  // The absolute path, so that the bundle still loads after the host changes directory.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
  if (resolved == nullptr) {
    error = SystemError(path, errno);
    return nullptr;
  }
  std::string bundlePath(resolved.get());
  struct stat info {};
  if (stat(bundlePath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = bundlePath + ": not a bundle directory";
    return nullptr;
  }
  std::string plistPath = bundlePath + "/Contents/Info.plist";
  std::string bytes;
  if (!ReadRegularFile(plistPath, kMaxInfoPlistBytes, bytes, error)) return nullptr;
  std::string plistError;
  CFHolder root = PropertyListFromBytes(bytes, plistError);
  if (root.Get() == nullptr) {
    error = plistPath + ": " + plistError;
    return nullptr;
  }
  if (root.Get()->TypeID() != kCFTypeIDDictionary) {
    error = plistPath + ": the property list is not a dictionary";
    return nullptr;
  }
  return new CFBundleObject(std::move(bundlePath), std::move(root));
}

bool CFBundleObject::Load(std::string& error) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fHandle != nullptr) return true;
  }
  const CFStringObject* executable = InfoString(fInfo.Get(), "CFBundleExecutable");
  if (executable == nullptr) {
    error = fPath + ": the information dictionary has no string \"CFBundleExecutable\"";
    return false;
  }
  const std::string& name = executable->Text();
  if (!IsPlainFileName(name)) {
    error = fPath + ": executable name \"" + name + "\" is not a file name inside Contents/Linux/; refused";
    return false;
  }
  std::string folder = fPath + "/Contents/Linux/";
  std::string file = folder + name;
  if (!IsRegularFile(file)) {
    std::string withSuffix = file + ".so";
    if (!IsRegularFile(withSuffix)) {
      error = fPath + ": no executable " + file + " nor " + withSuffix;
      return false;
    }
    file = withSuffix;
  }
  // The loader maps the file and touches its pages: one cut short of its own headers would
  // end the process with SIGBUS there instead of failing.
  if (!CheckExecutableImage(file, error)) {
    error = "cannot load " + error;
    return false;
  }
  // The loader runs the executable's initialisers, which may call back into the platform:
  // no lock is held across it.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + file + ": " + (reason != nullptr ? reason : "unknown loader error");
    return false;
  }
  std::lock_guard<std::mutex> lock(fMutex);
  if (fHandle != nullptr) {
    dlclose(handle);  // another thread loaded it meanwhile; keep one reference
  } else {
    fHandle = handle;
  }
  return true;
}

bool CFBundleObject::IsLoaded() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fHandle != nullptr;
}

void CFBundleObject::Unload() {
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    handle = fHandle;
    fHandle = nullptr;
  }
  if (handle != nullptr) dlclose(handle);
}

void* CFBundleObject::Symbol(const char* name, std::string& error) const {
  std::lock_guard<std::mutex> lock(fMutex);
  if (fHandle == nullptr) {
    error = fPath + ": the executable is not loaded";
    return nullptr;
  }
  dlerror();  // clears an older message, so that a null symbol value is told from a failure
  void* symbol = dlsym(fHandle, name);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    error = std::string("no symbol ") + name + " in " + fPath + (reason != nullptr ? std::string(": ") + reason : "");
  }
  return symbol;
}

}  // namespace qel::platform

using namespace qel::platform;

namespace {

void* LookUp(CFBundleRef bundle, CFStringRef name) {
  tLastError.clear();
  try {
    const CFBundleObject* object = ObjectAs<CFBundleObject>(bundle);
    const CFStringObject* symbolName = ObjectAs<CFStringObject>(name);
    if (object == nullptr || symbolName == nullptr) {
      tLastError = "no bundle or no symbol name given";
      return nullptr;
    }
    if (symbolName->Text().find('\0') != std::string::npos) {
      tLastError = "symbol name holds a zero byte";
      return nullptr;
    }
    return object->Symbol(symbolName->Text().c_str(), tLastError);
  } catch (...) {
    tLastError = "out of memory";
    return nullptr;
  }
}

}  // namespace

extern "C" {

QEL_EXPORT CFTypeID CFBundleGetTypeID(void) { return CFBundleObject::kTypeID; }

QEL_EXPORT CFBundleRef QelBundleCreateFromPath(const char* path) {
  tLastError.clear();
  try {
    return RefOf<CFBundleRef>(CFBundleObject::Open(path, tLastError));
  } catch (...) {
    tLastError = "out of memory opening a bundle";
    return nullptr;
  }
}

QEL_EXPORT const char* QelBundleLastError(void) { return tLastError.c_str(); }

QEL_EXPORT const char* QelBundleGetPath(CFBundleRef bundle) {
  const CFBundleObject* object = ObjectAs<CFBundleObject>(bundle);
  return object != nullptr ? object->Path().c_str() : nullptr;
}

QEL_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
  const CFBundleObject* object = ObjectAs<CFBundleObject>(bundle);
  return object != nullptr ? RefOf<CFDictionaryRef>(object->InfoDictionary()) : nullptr;
}

QEL_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
  const CFBundleObject* object = ObjectAs<CFBundleObject>(bundle);
  if (object == nullptr || key == nullptr) return nullptr;
  const auto* info = static_cast<const CFDictionaryObject*>(object->InfoDictionary());
  try {
    return info->Get(ObjectFromRef(key));
  } catch (...) {
    return nullptr;
  }
}

QEL_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
  tLastError.clear();
  CFBundleObject* object = MutableObjectAs<CFBundleObject>(bundle);
  if (object == nullptr) {
    tLastError = "no bundle given";
    return 0;
  }
  try {
    return object->Load(tLastError) ? 1 : 0;
  } catch (...) {
    tLastError = "out of memory loading a bundle";
    return 0;
  }
}

QEL_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
  const CFBundleObject* object = ObjectAs<CFBundleObject>(bundle);
  return object != nullptr && object->IsLoaded() ? 1 : 0;
}

QEL_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle) {
  CFBundleObject* object = MutableObjectAs<CFBundleObject>(bundle);
  if (object != nullptr) object->Unload();
}

QEL_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
  return LookUp(bundle, functionName);
}

QEL_EXPORT void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName) {
  return LookUp(bundle, symbolName);
}
}
