// Opening the JPEG bundle once per process, as a host does.
#include "JpegBundle.h"

#include "FuzzSupport.h"

namespace qel::fuzz {

const JpegBundle& JpegBundle::Get() {
  static const QelLoadedBundle sLoaded(QEL_BINARY_DIR "/bundles/QelJpeg.bundle");
  static const JpegBundle sBundle = [] {
    QEL_FUZZ_CHECK(sLoaded.Loaded(), "%s", sLoaded.Error().c_str());
    JpegBundle b;
    static_cast<QelEntryPoints&>(b) = sLoaded.EntryPoints();
    b.fBundle = sLoaded.Bundle();
    return b;
  }();
  return sBundle;
}

}  // namespace qel::fuzz
