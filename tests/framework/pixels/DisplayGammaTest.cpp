// The decoders' sRGB correction through its C services: nothing at all on an sRGB screen,
// bytes 0 to 2 of each pixel through the table otherwise, and nothing for what it refuses.
// (The table's levels are held against libpng in the PNG gamma-table test.)
#include <qelplatform/QelPlatformHost.h>

#include <gtest/gtest.h>

#include <vector>

#include <qel/QelDecoderServices.h>

namespace {

struct StDisplayGamma {
  explicit StDisplayGamma(double gamma) { EXPECT_EQ(QelSetDisplayGamma(gamma), noErr); }
  ~StDisplayGamma() { QelSetDisplayGamma(kQelDefaultDisplayGamma); }
};

// Every byte value at every position of `pixels` pixels of 4 bytes.
std::vector<UInt8> AllLevels(int pixels) {
  std::vector<UInt8> bytes(size_t(pixels) * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = UInt8(i * 7 + i / 256);
  return bytes;
}

TEST(DisplayGammaCorrection, AnSRGBScreenNeedsNoTableAndKeepsEveryByte) {
  // 2.2 is the identity, and so is a gamma libpng would not correct for (within 5 %).
  for (double gamma : {2.2, 2.25, 2.15}) {
    StDisplayGamma display(gamma);
    EXPECT_EQ(GetSRGBToDisplayTable(), nullptr) << gamma;
    std::vector<UInt8> bytes = AllLevels(256);
    const std::vector<UInt8> before = bytes;
    CorrectSRGBPixels(bytes.data(), 256, 4);
    CorrectSRGBPixels(bytes.data(), 256 * 4 / 3, 3);
    EXPECT_EQ(bytes, before) << gamma;
  }
}

TEST(DisplayGammaCorrection, CorrectsTheThreeColourBytesOfEachPixelAndNothingElse) {
  StDisplayGamma display(kQelDefaultDisplayGamma);
  const UInt8* table = GetSRGBToDisplayTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(GetSRGBToDisplayTable(), table) << "one table per gamma, kept";
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[255], 255);
  EXPECT_LT(table[128], 128) << "a screen of gamma below 2.2 shows sRGB content darker";
  for (int c = 1; c < 256; ++c) EXPECT_LE(table[c - 1], table[c]);
  for (SInt32 step : {3, 4}) {
    const SInt32 count = 200;
    std::vector<UInt8> bytes = AllLevels(256);
    const std::vector<UInt8> before = bytes;
    CorrectSRGBPixels(bytes.data(), count, step);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool colour = i < size_t(count * step) && i % size_t(step) < 3;
      EXPECT_EQ(bytes[i], colour ? table[before[i]] : before[i]) << "step " << step << ", byte " << i;
    }
  }
}

TEST(DisplayGammaCorrection, RefusedArgumentsChangeNothing) {
  StDisplayGamma display(1.0);
  ASSERT_NE(GetSRGBToDisplayTable(), nullptr);
  std::vector<UInt8> bytes = AllLevels(64);
  const std::vector<UInt8> before = bytes;
  for (SInt32 step : {-4, 0, 1, 2, 5, 8}) CorrectSRGBPixels(bytes.data(), 10, step);
  for (SInt32 count : {0, -1, -2147483647 - 1}) CorrectSRGBPixels(bytes.data(), count, 4);
  CorrectSRGBPixels(nullptr, 10, 4);
  EXPECT_EQ(bytes, before);
}

}  // namespace
