#include "PluginBundle.h"

#include <stdexcept>

PluginBundle::PluginBundle(const std::string& bundleDir) : fLoaded(bundleDir) {
  if (!fLoaded.Loaded()) throw std::runtime_error(fLoaded.Error());
  static_cast<QelEntryPoints&>(*this) = fLoaded.EntryPoints();
  bundle = fLoaded.Bundle();
}

std::string BuiltBundlePath(const char* name) {
  return std::string(QEL_BINARY_DIR) + "/bundles/" + name + ".bundle";
}
