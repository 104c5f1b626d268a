// TPluginLibrary: the plug-in bundles qelhost can use, opened through the hosts' shared loader
// (QelHostKit), and the one chosen for the input, with the entry points and the decoder
// services the host reads frames through.
//
// Contract: the constructor loads every bundle of the bundle folder, or only the one given
// (--bundle), and throws THostError (status 2) when none can be used, or the one given cannot;
// a bundle of the folder that cannot be used while others can is named on standard error.
// Choose picks the first bundle whose data check accepts the input's first bytes (the file
// name as the second text) and throws THostError (status 2) when none does; Api() is usable
// from then on and names the chosen bundle. The frame services may be missing (null). The
// destructor unloads the executables and releases the bundles: free every object made
// through them first.
#pragma once

#include <string>

#include <QelHostKit.h>

#include "ByteFeed.h"

// What the commands call: the entry points, the frame services and the bundle they belong to.
struct TPluginApi : QelEntryPoints, QelFrameServices {
  CFBundleRef bundle = nullptr;
};

class TPluginLibrary {
 public:
  // An empty bundlePath loads the bundle folder's bundles.
  explicit TPluginLibrary(const std::string& bundlePath);
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  void Choose(TByteFeed& feed);

  const TPluginApi& Api() const { return fApi; }
  // The chosen bundle's folder, and its name ("QelGif.bundle"); empty before Choose.
  const std::string& Path() const { return fPath; }
  const std::string& Name() const { return fName; }

 private:
  QelBundleSet fBundles;
  bool fForced = false;
  std::string fPath;
  std::string fName;
  TPluginApi fApi;
};

// The folder qelhost loads bundles from when --bundle is not given: build/bundles/ beside the
// host in the build tree, else the installed <libdir>/qel/. Throws THostError (status 2) when
// neither holds a bundle.
std::string DefaultBundleFolder();
