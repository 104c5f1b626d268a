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

// The frame queries a bundle may export, each null where it is missing.
struct TFrameQueries {
  OSErr (*CountObjectFrames)(QelPluginRef, SInt16*) = nullptr;
  OSErr (*GetObjectCurrentFrame)(QelPluginRef, SInt16*) = nullptr;
};

// One loaded bundle as the viewer calls it.
struct TViewerBundle {
  const TPluginApi* api = nullptr;
  TFrameQueries queries;
};

class TBundleChoice {
 public:
  // bundlePath: one bundle to use alone, or "" for the default one.
  explicit TBundleChoice(const std::string& bundlePath);
  const TViewerBundle* Pick(const uint8_t* bytes, SInt32 length, const std::string& fileName) const;

 private:
  std::unique_ptr<TPluginLibrary> fLibrary;
  TViewerBundle fBundle;
};
