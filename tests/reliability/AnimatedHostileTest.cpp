// Hostile GIF and animated PNG files through their bundles: each ends with its outcome and
// keeps its frames, every frame inside the image, with at most one renderingDone report, and
// leaves nothing behind. What each costs in CPU time and memory is measured by
// reliability_animated_report, not here.
#include <gtest/gtest.h>

#include "AnimatedHostileFiles.h"

TEST(AnimatedHostile, EveryFileEndsWithItsOutcomeAndKeepsItsFrames) {
  for (const TAnimatedHostileFile& file : AnimatedHostileFiles()) {
    SCOPED_TRACE(file.name);
    const std::vector<uint8_t> data = file.make();
    const TAnimatedOutcome outcome = DecodeAnimated(file, data);
    ASSERT_EQ(outcome.made, noErr);
    EXPECT_EQ(outcome.decoded, file.returned);
    EXPECT_EQ(outcome.frames, file.frames);
    EXPECT_LE(outcome.renderingDone.size(), 1u);
    EXPECT_LE(outcome.gotRects.size(), 1u);
    EXPECT_TRUE(outcome.framesInside);
    EXPECT_TRUE(outcome.leftNothing);
  }
}
