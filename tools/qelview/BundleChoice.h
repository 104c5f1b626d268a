// TBundleChoice: the plug-in bundles the viewer can decode with, and the choice of one for
// an image by its first bytes, as qelhost chooses.
//
// Contract: the constructor throws THostError (status 2) when no bundle can be loaded.
// Pick answers the first bundle whose QelPluginCanHandleData accepts the bytes, or null when
// none does; the answer stays valid while the choice lives. Destroying the choice unloads
// the bundles: free every object made through them first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PluginLibrary.h"

class TBundleChoice {
 public:
  // bundlePath: one bundle to use alone, or "" for the default one.
  explicit TBundleChoice(const std::string& bundlePath);
  const TPluginApi* Pick(const uint8_t* bytes, SInt32 length, const std::string& fileName) const;

 private:
  std::unique_ptr<TPluginLibrary> fLibrary;
};
