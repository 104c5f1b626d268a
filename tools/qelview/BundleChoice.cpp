#include "BundleChoice.h"

TBundleChoice::TBundleChoice(const std::string& bundlePath)
    : fLibrary(std::make_unique<TPluginLibrary>(bundlePath.empty() ? DefaultBundlePath() : bundlePath)) {}

const TPluginApi* TBundleChoice::Pick(const uint8_t* bytes, SInt32 length, const std::string& fileName) const {
  const TPluginApi& api = fLibrary->Api();
  return api.CanHandleData(api.bundle, bytes, length, fileName.c_str(), "") != 0 ? &api : nullptr;
}
