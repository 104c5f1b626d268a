/*
 * Loads the plug-in bundles and settles which one serves the input. The constructor fills the
 * bundle set from one given path or from the default folder; Choose then offers the input's first
 * bytes to that set and copies the winner's entry points, frame services and bundle reference into
 * fApi. Each step throws when nothing usable is left, so a command that gets past Choose has a
 * bundle.
 */
#include "PluginLibrary.h"

#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "HostError.h"

#ifndef QELHOST_INSTALLED_BUNDLES
// Appended to the executable's own folder, so it has to be a path relative to that.
#define QELHOST_INSTALLED_BUNDLES "../lib/qel"
#endif

namespace {

// Whether the folder holds at least one entry named *.bundle.
bool HoldsBundles(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    // The length test leaves out an entry named just ".bundle".
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".bundle") == 0) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

}  // namespace

TPluginLibrary::TPluginLibrary(const std::string& bundlePath) : fForced(!bundlePath.empty()) {
  if (fForced) {
    // With a bundle named by the user there is nothing to fall back on, so its refusal ends the
    // run.
    if (!fBundles.AddBundle(bundlePath)) throw THostError(kExitUnusable, Joined(fBundles.Refusals()));
    return;
  }
  const std::string folder = DefaultBundleFolder();
  if (fBundles.AddFolder(folder) == 0)
    throw THostError(kExitUnusable, "no usable bundle in " + folder + ": " + Joined(fBundles.Refusals()));
  // The others serve; the user hears why a bundle of the folder does not.
  for (const std::string& refusal : fBundles.Refusals())
    std::fprintf(stderr, "qelhost: left out: %s\n", refusal.c_str());
}

void TPluginLibrary::Choose(TByteFeed& feed) {
  feed.Fill(kQelPickBytes);
  unsigned char head[kQelPickBytes];
  // A negative result from Read becomes length 0.
  const SInt32 length = static_cast<SInt32>(std::max<int64_t>(feed.Read(0, head, kQelPickBytes), 0));
  // Bytes that could not be read are no sign of what the data are: name the failure instead.
  if (feed.Failed() && length < kQelPickBytes)
    throw THostError(kExitUnusable, feed.Name() + ": cannot read: " + feed.FailureText());
  // An input shorter than kQelPickBytes that did not fail is still offered, with its real length.
  const QelLoadedBundle* chosen = fBundles.Pick(head, length, feed.Name());
  if (chosen == nullptr) {
    std::string tried;
    for (size_t i = 0; i < fBundles.Count(); ++i) tried += (i == 0 ? "" : ", ") + fBundles.At(i).Name();
    throw THostError(kExitUnusable, feed.Name() + ": no bundle can decode this data (tried " + tried + ")");
  }
  fPath = chosen->Path();
  fName = chosen->Name();
  // The two base parts are assigned separately because the bundle supplies them as separate
  // structures; the bundle reference is then set on its own.
  static_cast<QelEntryPoints&>(fApi) = chosen->EntryPoints();
  static_cast<QelFrameServices&>(fApi) = chosen->FrameServices();
  fApi.bundle = chosen->Bundle();
}

std::string DefaultBundleFolder() {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so one byte is held back for it.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw THostError(kExitUnusable, "cannot find the host's own folder; use --bundle");
  self[length] = '\0';
  std::string folder(self);
  folder.erase(folder.find_last_of('/'));
  // The build tree is tried before the installed folder. A host at /a/build/bin/qelhost looks in
  // /a/build/bin/../bundles, returned as /a/build/bundles.
  const std::string candidates[] = {folder + "/../bundles", folder + "/" QELHOST_INSTALLED_BUNDLES};
  for (const std::string& candidate : candidates)
    if (HoldsBundles(candidate)) return std::filesystem::path(candidate).lexically_normal().string();
  throw THostError(kExitUnusable, "no bundle folder beside " + folder + " nor installed; use --bundle PATH");
}
