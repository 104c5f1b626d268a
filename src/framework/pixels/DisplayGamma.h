// Gamma correction for the platform's display gamma (QelSetDisplayGamma). Every decoder shows
// one image alike: the PNG decoder has libpng correct for the display gamma as its screen
// gamma, and every other decoder takes its colours as sRGB content, that is as PNG samples of
// file gamma 0.45455, and corrects them through the same 8-bit table libpng would use.
//
// Contract:
// - GammaLevels is libpng's 8-bit correction for png_set_gamma(screen, file), computed as
//   libpng computes it (floating point, as this build of libpng does), both gammas in libpng's
//   fixed point: the identity where libpng would make no correction (the two within 5 % of
//   inverse). It is exact: the tests hold it against libpng for many gammas.
// - CorrectionGamma is the display gamma as decoders use it: QelGetDisplayGamma kept within
//   kLowestCorrectionGamma .. kHighestCorrectionGamma, so that no value the platform accepts
//   makes libpng refuse an image (a gamma that rounds to 0 in its fixed point) or misread it
//   (libpng takes a gamma of 128 or more as fixed point already).
// - SRGBToDisplayTable answers null when the correction is the identity (a display gamma of
//   2.2, an sRGB screen, or near enough that libpng would not correct), else a table. Tables
//   are shared per gamma, built once and kept for the life of the process, for eight gammas;
//   a thread whose gamma finds no free slot gets a table of its own, valid until it asks again.
//   Any number of threads may call it.
// - CorrectSRGBPixels changes bytes 0, 1 and 2 of `count` pixels `step` bytes apart (step 3 or
//   4; other steps, a null pointer or a count below 1 do nothing), and nothing when the table
//   is null: an sRGB screen keeps the pixels exactly as decoded.
#pragma once

#include "pixels/Pixels.h"

namespace qel::pixels {

// libpng's fixed point: the gamma times 100000.
constexpr SInt32 kFixedGammaOne = 100000;
// The file gamma of sRGB content, as a PNG file without gAMA is taken to have.
constexpr double kSRGBFileGamma = 0.45455;
constexpr double kLowestCorrectionGamma = 0.01;
constexpr double kHighestCorrectionGamma = 100.0;

double CorrectionGamma();

// The fixed point libpng makes of a gamma passed as a double: floor(gamma * 100000 + 0.5),
// except that libpng takes a gamma of 128 or more as fixed point already.
SInt32 FixedGamma(double gamma);

void GammaLevels(SInt32 screen, SInt32 file, UInt8 levels[256]);

const UInt8* SRGBToDisplayTable();
void CorrectSRGBPixels(UInt8* pixels, SInt32 count, SInt32 step);

}  // namespace qel::pixels
