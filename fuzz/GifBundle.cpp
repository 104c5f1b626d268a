// Opening the GIF bundle once per process, as a host does.
#include "GifBundle.h"

#include "FuzzSupport.h"

namespace qel::fuzz {

const GifBundle& GifBundle::Get() {
  static const QelLoadedBundle sLoaded(QEL_BINARY_DIR "/bundles/QelGif.bundle");
  static const GifBundle sBundle = [] {
    QEL_FUZZ_CHECK(sLoaded.Loaded(), "%s", sLoaded.Error().c_str());
    GifBundle b;
    static_cast<QelEntryPoints&>(b) = sLoaded.EntryPoints();
    b.fBundle = sLoaded.Bundle();
    return b;
  }();
  return sBundle;
}

}  // namespace qel::fuzz
