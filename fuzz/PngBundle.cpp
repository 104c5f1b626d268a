// Opening the PNG bundle once per process, as a host does.
#include "PngBundle.h"

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"

namespace qel::fuzz {

namespace {

// The build's bundle, or the test bundle that QEL_TEST_PNG_BUNDLE names (QelPngZlib).
std::string BundlePath() {
  const char* name = std::getenv("QEL_TEST_PNG_BUNDLE");
  if (name != nullptr && *name != 0) return std::string(QEL_BINARY_DIR "/test-bundles/") + name + ".bundle";
  return QEL_BINARY_DIR "/bundles/QelPng.bundle";
}

}  // namespace

const PngBundle& PngBundle::Get() {
  static const QelLoadedBundle sLoaded(BundlePath());
  static const PngBundle sBundle = [] {
    QEL_FUZZ_CHECK(sLoaded.Loaded(), "%s", sLoaded.Error().c_str());
    PngBundle b;
    static_cast<QelEntryPoints&>(b) = sLoaded.EntryPoints();
    b.fBundle = sLoaded.Bundle();
    b.fFrames = sLoaded.FrameServices();
    return b;
  }();
  return sBundle;
}

}  // namespace qel::fuzz
