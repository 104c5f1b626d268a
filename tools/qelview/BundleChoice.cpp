#include "BundleChoice.h"

namespace {

void* LookUp(CFBundleRef bundle, const char* name) {
  CFStringRef symbol = CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII);
  if (symbol == nullptr) return nullptr;
  void* found = CFBundleGetFunctionPointerForName(bundle, symbol);
  CFRelease(symbol);
  return found;
}

template <class TProc>
void LookUp(CFBundleRef bundle, const char* name, TProc& proc) {
  proc = reinterpret_cast<TProc>(LookUp(bundle, name));
}

}  // namespace

TBundleChoice::TBundleChoice(const std::string& bundlePath)
    : fLibrary(std::make_unique<TPluginLibrary>(bundlePath.empty() ? DefaultBundlePath() : bundlePath)) {
  fBundle.api = &fLibrary->Api();
  LookUp(fBundle.api->bundle, "QelPluginCountObjectFrames", fBundle.queries.CountObjectFrames);
  LookUp(fBundle.api->bundle, "QelPluginGetObjectCurrentFrame", fBundle.queries.GetObjectCurrentFrame);
}

const TViewerBundle* TBundleChoice::Pick(const uint8_t* bytes, SInt32 length, const std::string& fileName) const {
  const TPluginApi& api = *fBundle.api;
  return api.CanHandleData(api.bundle, bytes, length, fileName.c_str(), "") != 0 ? &fBundle : nullptr;
}
