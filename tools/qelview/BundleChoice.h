// TBundleChoice: the plug-in bundles the viewer can decode with, and the choice of one for
// an image by its first bytes, as qelhost chooses (the hosts' shared QelBundleSet).
//
// Contract: the constructor loads every bundle of the bundle folder, or only the one given,
// and throws THostError (status 2) when none can be used, or the one given cannot; a bundle
// of the folder that cannot be used while others can is named on standard error. Pick
// answers the entry points of the first bundle whose QelPluginCanHandleData accepts the
// bytes, or null when none does; the answer stays valid while the choice lives. Destroying
// the choice unloads the bundles: free every object made through them first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PluginLibrary.h"

class TBundleChoice {
 public:
  // bundlePath: one bundle to use alone, or "" for those of the default bundle folder.
  explicit TBundleChoice(const std::string& bundlePath);
  TBundleChoice(const TBundleChoice&) = delete;
  TBundleChoice& operator=(const TBundleChoice&) = delete;

  const TPluginApi* Pick(const uint8_t* bytes, SInt32 length, const std::string& fileName) const;

 private:
  QelBundleSet fBundles;
  std::vector<TPluginApi> fApis;  // one per bundle of the set, in its order
};
