// The PNG plug-in bundle as a host sees it: opened through the hosts' shared loader
// (qelhostkit), which uses the platform's bundle calls and looks every entry point up by name.
//
// Contract: PngBundle::Get() opens the bundle that this build made (QEL_BINARY_DIR
// "/bundles/QelPng.bundle", or QEL_BINARY_DIR "/test-bundles/NAME.bundle" when the environment
// sets QEL_TEST_PNG_BUNDLE=NAME) the first time it is called and keeps it loaded for the rest of
// the process; a bundle that cannot be opened, or lacks an entry point, fails the run with
// the loader's message.
#pragma once

#include <QelHostKit.h>

namespace qel::fuzz {

struct PngBundle : QelEntryPoints {
  static const PngBundle& Get();

  CFBundleRef fBundle = nullptr;
  // The decoder services a host reads frames through (null where the bundle lacks one).
  QelFrameServices fFrames;
};

}  // namespace qel::fuzz
