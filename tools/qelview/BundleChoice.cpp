/*
 * Fills a bundle set from one named bundle or the default folder, then copies each bundle's entry
 * points into a parallel vector, so that a choice made by the set is answered with a pointer into
 * that vector.
 */
#include "BundleChoice.h"

#include <cstdio>

#include "HostError.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

}  // namespace

TBundleChoice::TBundleChoice(const std::string& bundlePath) {
  if (!bundlePath.empty()) {
    if (!fBundles.AddBundle(bundlePath)) throw THostError(kExitUnusable, Joined(fBundles.Refusals()));
  } else {
    const std::string folder = DefaultBundleFolder();
    if (fBundles.AddFolder(folder) == 0)
      throw THostError(kExitUnusable, "no usable bundle in " + folder + ": " + Joined(fBundles.Refusals()));
    // The others serve; the user hears why a bundle of the folder does not.
    for (const std::string& refusal : fBundles.Refusals())
      std::fprintf(stderr, "qelview: left out: %s\n", refusal.c_str());
  }
  // Pick relies on fApis[i] describing fBundles.At(i). The vector is complete once the constructor
  // ends, so no later push_back moves an element that a caller points to.
  for (size_t i = 0; i < fBundles.Count(); ++i) {
    const QelLoadedBundle& bundle = fBundles.At(i);
    TPluginApi api;
    static_cast<QelEntryPoints&>(api) = bundle.EntryPoints();
    static_cast<QelFrameServices&>(api) = bundle.FrameServices();
    api.bundle = bundle.Bundle();
    fApis.push_back(api);
  }
}

const TPluginApi* TBundleChoice::Pick(const uint8_t* bytes, SInt32 length, const std::string& fileName) const {
  const QelLoadedBundle* chosen = fBundles.Pick(bytes, length, fileName);
  // The chosen bundle is found by address, not by content; a null choice matches no element and
  // ends in null.
  for (size_t i = 0; i < fBundles.Count(); ++i)
    if (&fBundles.At(i) == chosen) return &fApis[i];
  return nullptr;
}
