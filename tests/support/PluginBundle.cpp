/*
 * Copies the loader's entry points and bundle reference into the object's own fields once loading
 * has succeeded; fLoaded keeps the ownership.
 */
#include "PluginBundle.h"

#include <sys/stat.h>

#include <stdexcept>

PluginBundle::PluginBundle(const std::string& bundleDir) : fDir(bundleDir), fLoaded(bundleDir) {
  if (!fLoaded.Loaded()) throw std::runtime_error(fLoaded.Error());
  static_cast<QelEntryPoints&>(*this) = fLoaded.EntryPoints();
  bundle = fLoaded.Bundle();
}

std::string BuiltBundlePath(const char* name) {
  const std::string plugin = std::string(QEL_BINARY_DIR) + "/bundles/" + name + ".bundle";
  const std::string test = std::string(QEL_BINARY_DIR) + "/test-bundles/" + name + ".bundle";
  struct stat info;
  // A test bundle hides a plug-in of the same name.
  return stat(test.c_str(), &info) == 0 ? test : plugin;
}
