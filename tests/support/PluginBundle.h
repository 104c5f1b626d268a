// PluginBundle: a plug-in bundle opened exactly as a host opens one, through the hosts' shared
// loader (QelHostKit), with every entry point looked up by name in the loaded executable.
//
// Contract: the constructor throws std::runtime_error (with the platform's message) when the
// bundle cannot be opened or loaded, or an entry point is missing. The destructor unloads the
// executable and releases the bundle; free every object made through it first.
#pragma once

#include <stdexcept>
#include <string>

#include <QelHostKit.h>

// The entry points are the inherited QelEntryPoints fields (MakeNewObject, CanHandleData, ...).
struct PluginBundle : QelEntryPoints {
  explicit PluginBundle(const std::string& bundleDir);
  PluginBundle(const PluginBundle&) = delete;
  PluginBundle& operator=(const PluginBundle&) = delete;

  // Any exported symbol of the bundle's executable, or null when it has none of that name.
  void* Symbol(const char* name) { return fLoaded.Symbol(name); }
  // An exported service of the bundle as a function of type T; throws std::runtime_error,
  // naming the bundle and the service, when the bundle has none of that name.
  template <typename T>
  T Service(const char* name) {
    auto service = reinterpret_cast<T>(Symbol(name));
    if (service == nullptr) throw std::runtime_error("the bundle " + fDir + " lacks " + name);
    return service;
  }

  CFBundleRef bundle = nullptr;

 private:
  std::string fDir;
  QelLoadedBundle fLoaded;
};

// Where the build puts the bundle of that name: QEL_BINARY_DIR "/test-bundles/" name ".bundle"
// for a test bundle, else QEL_BINARY_DIR "/bundles/" name ".bundle".
std::string BuiltBundlePath(const char* name);
