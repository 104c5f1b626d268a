// Opening the PNG bundle once per process, as a host does.
#include "PngBundle.h"

#include "FuzzSupport.h"

namespace qel::fuzz {

const PngBundle& PngBundle::Get() {
  static const QelLoadedBundle sLoaded(QEL_BINARY_DIR "/bundles/QelPng.bundle");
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
