// The JPEG plug-in bundle as a host sees it: opened through the hosts' shared loader
// (qelhostkit), which uses the platform's bundle calls and looks every entry point up by name.
//
// Contract: JpegBundle::Get() opens the bundle that this build made (QEL_BINARY_DIR
// "/bundles/QelJpeg.bundle") the first time it is called and keeps it loaded for the rest of
// the process; a bundle that cannot be opened, or lacks an entry point, fails the run with
// the loader's message.
#pragma once

#include <QelHostKit.h>

namespace qel::fuzz {

struct JpegBundle : QelEntryPoints {
  static const JpegBundle& Get();

  CFBundleRef fBundle = nullptr;
};

}  // namespace qel::fuzz
