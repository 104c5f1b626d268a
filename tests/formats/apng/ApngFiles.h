// The animations the APNG tests share: every dispose_op and blend_op pair, the default image in
// and out of the animation, regions at offsets and touching the edges, each colour type and
// depth, transparency from tRNS, interlaced frames and fdAT split over several chunks. Small
// (16 x 12 pixels), with pixels that differ from frame to frame and alpha levels 0, 255 and
// in between where the colour type has alpha.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ApngBuilder.h"

struct TApngCase {
  friend void PrintTo(const TApngCase& c, std::ostream* out) { *out << c.name; }

  std::string name;
  TApng apng;
  bool partialAlpha;  // some pixels are neither opaque nor transparent
};

std::vector<TApngCase> AnimationCases();
// The case of that name among AnimationCases(); throws std::logic_error for an unknown name.
TApngCase CaseNamed(const std::string& name);

// A frame of the case's image at (x, y), of w x h pixels, whose pixels come from `seed`.
TApngFrame MakeFrame(const TPngFixture& image, uint32_t seed, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                     uint8_t dispose, uint8_t blend);
// The image of a case: 16 x 12 pixels of that colour type and depth, the neutral gamma.
TPngFixture CaseImage(int colorType, int bitDepth, bool interlaced, bool withTrns);
