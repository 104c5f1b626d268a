#include "PluginLibrary.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

#ifndef QELHOST_INSTALLED_BUNDLE
#define QELHOST_INSTALLED_BUNDLE "../lib/qel/QelPng.bundle"
#endif

namespace {

bool IsBundle(const std::string& path) {
  struct stat info;
  return stat((path + "/Contents/Info.plist").c_str(), &info) == 0;
}

}  // namespace

TPluginLibrary::TPluginLibrary(const std::string& bundlePath) : fPath(bundlePath), fLoaded(bundlePath) {
  if (!fLoaded.Loaded()) throw THostError(kExitUnusable, fLoaded.Error());
  static_cast<QelEntryPoints&>(fApi) = fLoaded.EntryPoints();
  static_cast<QelFrameServices&>(fApi) = fLoaded.FrameServices();
  fApi.bundle = fLoaded.Bundle();
}

std::string DefaultBundlePath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw THostError(kExitUnusable, "cannot find the host's own folder; use --bundle");
  self[length] = '\0';
  std::string folder(self);
  folder.erase(folder.find_last_of('/'));
  const std::string candidates[] = {folder + "/../bundles/QelPng.bundle", folder + "/" QELHOST_INSTALLED_BUNDLE};
  for (const std::string& candidate : candidates)
    if (IsBundle(candidate)) return candidate;
  throw THostError(kExitUnusable, "no QelPng.bundle beside " + folder + " nor installed; use --bundle PATH");
}
