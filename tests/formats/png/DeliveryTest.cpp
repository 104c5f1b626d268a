// Still and animated PNG files through the shared delivery checks (DeliveryChecks.h): every
// prefix, pieces around the 4096-byte chunk, a host failure at each data call and each counted
// allocation refused, held against the one-shot decode with nothing left behind. The exact
// pixels of partial still images, held against libpng, are the reliability tests' part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApngFiles.h"
#include "DeliveryChecks.h"
#include "PngBundleHarness.h"
#include "TestData.h"

namespace {

std::vector<uint8_t> DataFile(const std::string& path) { return ReadFile(TestDataPath(path)); }

std::vector<uint8_t> SampleFile(const std::string& name) {
  return ReadFile(std::string(QEL_SOURCE_DIR) + "/samples/" + name);
}

TEST(PngDelivery, StillImagesOfEachRowPath) {
  // 16-bit interlaced RGBA just over one chunk (libpng's rows), a 2-bit palette (the table
  // path), RGB with tRNS (a mask from libpng's rows).
  for (const char* name : {"basi6a16", "basn3p02", "tbrn2c08"})
    CheckDelivery(PngBundle(), name, DataFile(std::string("pngsuite/") + name + ".png"));
}

TEST(PngDelivery, AnimationsKeepTheFramesThatCompleted) {
  for (const char* name :
       {"rgba_dispose_previous_blend_source", "palette_trns_interlaced", "rgba_default_image_not_a_frame"})
    CheckDelivery(PngBundle(), name, MakeApng(CaseNamed(name).apng));
  CheckDelivery(PngBundle(), "bouncing-ball.png", SampleFile("bouncing-ball.png"));
}

}  // namespace
