// The display of a test program whose pixels are held to reference decoders' (djpeg, dwebp):
// an sRGB screen, where the frame writer leaves sRGB content as decoded. Including this header
// in any source file of the program declares the display gamma 2.2 before its first test.
#pragma once

#include <gtest/gtest.h>

#include <qelplatform/QelPlatformHost.h>

class TSrgbDisplay : public testing::Environment {
 public:
  void SetUp() override { QelSetDisplayGamma(2.2); }
};
inline const testing::Environment* const sSrgbDisplay = testing::AddGlobalTestEnvironment(new TSrgbDisplay);
