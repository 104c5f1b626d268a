#include "PluginBundle.h"

#include <stdexcept>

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

std::string LastError(const std::string& what) {
  const char* message = QelBundleLastError();
  return what + ": " + (message != nullptr ? message : "unknown error");
}

}  // namespace

PluginBundle::PluginBundle(const std::string& bundleDir) {
  bundle = QelBundleCreateFromPath(bundleDir.c_str());
  if (bundle == nullptr) throw std::runtime_error(LastError("cannot open " + bundleDir));
  if (!CFBundleLoadExecutable(bundle)) {
    std::string message = LastError("cannot load " + bundleDir);
    CFRelease(bundle);
    bundle = nullptr;
    throw std::runtime_error(message);
  }

  // Every entry point must be there; a missing one is reported by name.
  auto need = [&](const char* name) {
    void* symbol = Symbol(name);
    if (symbol == nullptr) {
      std::string message = LastError(std::string("no entry point ") + name + " in " + bundleDir);
      CFBundleUnloadExecutable(bundle);
      CFRelease(bundle);
      bundle = nullptr;
      throw std::runtime_error(message);
    }
    return symbol;
  };
  MakeNewObject = reinterpret_cast<QelPluginMakeNewObjectProc>(need("QelPluginMakeNewObject"));
  CanHandleData = reinterpret_cast<QelPluginCanHandleDataProc>(need("QelPluginCanHandleData"));
  FreeObject = reinterpret_cast<QelPluginFreeObjectProc>(need("QelPluginFreeObject"));
  DecodeObject = reinterpret_cast<QelPluginDecodeObjectProc>(need("QelPluginDecodeObject"));
  DisplayObject = reinterpret_cast<QelPluginDisplayObjectProc>(need("QelPluginDisplayObject"));
  IdleObject = reinterpret_cast<QelPluginIdleObjectProc>(need("QelPluginIdleObject"));
  HandleObjectClick = reinterpret_cast<QelPluginHandleObjectClickProc>(need("QelPluginHandleObjectClick"));
  PrepareDrag = reinterpret_cast<QelPluginPrepareDragProc>(need("QelPluginPrepareDrag"));
  CleanupDrag = reinterpret_cast<QelPluginCleanupDragProc>(need("QelPluginCleanupDrag"));
  GetObjectData = reinterpret_cast<QelPluginGetObjectDataProc>(need("QelPluginGetObjectData"));
  GetObjectComment = reinterpret_cast<QelPluginGetObjectCommentProc>(need("QelPluginGetObjectComment"));
  GetObjectDisplayRect =
      reinterpret_cast<QelPluginGetObjectDisplayRectProc>(need("QelPluginGetObjectDisplayRect"));
  GetObjectDisplayFlags =
      reinterpret_cast<QelPluginGetObjectDisplayFlagsProc>(need("QelPluginGetObjectDisplayFlags"));
  SetObjectDisplayFlags =
      reinterpret_cast<QelPluginSetObjectDisplayFlagsProc>(need("QelPluginSetObjectDisplayFlags"));
  HaveObjectDimensions =
      reinterpret_cast<QelPluginHaveObjectDimensionsProc>(need("QelPluginHaveObjectDimensions"));
  GetObjectRenderingError =
      reinterpret_cast<QelPluginGetObjectRenderingErrorProc>(need("QelPluginGetObjectRenderingError"));
}

PluginBundle::~PluginBundle() {
  if (bundle == nullptr) return;
  CFBundleUnloadExecutable(bundle);
  CFRelease(bundle);
}

void* PluginBundle::Symbol(const char* name) {
  StCFString symbolName(name);
  if (symbolName.Get() == nullptr) return nullptr;
  return CFBundleGetFunctionPointerForName(bundle, symbolName.Get());
}

std::string BuiltBundlePath(const char* name) {
  return std::string(QEL_BINARY_DIR) + "/bundles/" + name + ".bundle";
}
