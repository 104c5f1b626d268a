// TPluginLibrary: a plug-in bundle opened through the hosts' shared loader (QelHostKit), with
// the entry points and the decoder services the host reads frames through.
//
// Contract: the constructor throws THostError (status 2) when the bundle cannot be opened or
// loaded or lacks an entry point. The frame services may be missing (null). The destructor
// unloads the executable and releases the bundle: free every object made through it first.
#pragma once

#include <string>

#include <QelHostKit.h>

// What the commands call: the entry points, the frame services and the bundle they belong to.
struct TPluginApi : QelEntryPoints, QelFrameServices {
  CFBundleRef bundle = nullptr;
};

class TPluginLibrary {
 public:
  explicit TPluginLibrary(const std::string& bundlePath);
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  const TPluginApi& Api() const { return fApi; }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
  QelLoadedBundle fLoaded;
  TPluginApi fApi;
};

// The bundle qelhost uses when --bundle is not given: the one the build puts beside the host,
// else the installed one. Throws THostError (status 2) when neither exists.
std::string DefaultBundlePath();
