// Who finishes the rows of one decode. libpng always reads, inflates, unfilters and
// de-interlaces; for palette images and 8-bit grey, grey+alpha, RGB and RGBA files it hands the
// rows over as the file stores them, and the plug-in's table writers do the expansion, the
// gamma correction and the packing in one pass, with libpng's own gamma values. Every other
// file (16-bit samples, grey below 8 bits) keeps libpng's transformations and the exported
// 8-bit row writers. Either way the frame receives the same pixels.
//
// Contract:
// - ChooseTablePath is called once per decode from libpng's info callback, before
//   png_read_update_info; it fills the plan and, when the table writers take the rows, sets
//   libpng's interlace handling. It may end the decode through libpng's error path, so the
//   caller keeps no object with a destructor alive.
// - The gamma tables are shared by every decode of the process (built once per file gamma, for
//   a handful of gammas; safe with any number of threads); a palette table is the decode's own.
// - TPngRowPlan is a plain record, like the decode record that holds it.
#pragma once

#include <png.h>

#include "png/PngTablePacking.h"

enum class TPngRowPath : UInt8 {
  kLibpng,   // libpng's transformations: 8-bit R, G, B rows with a filler or inverted alpha
  kPalette,  // palette indices as stored, finished through fPalette
  kSamples,  // 8-bit samples as stored, finished through *fTables
};

struct TPngRowPlan {
  TPngRowPath fPath;
  qel::png::TSampleKind fKind;  // kSamples: the file's layout
  UInt8 fBitDepth;                 // kPalette: bits per index
  const qel::png::TColourTables* fTables;  // kSamples: the shared tables, or fOwnTables
  UInt16 fPalette[256];                       // kPalette: finished pixels, stored form
  qel::png::TColourTables fOwnTables;      // when the shared tables are all taken
};

// The screen gamma every image is corrected for, and the file gamma assumed without gAMA.
constexpr double kPngScreenGamma = 2.2 / 1.45;
constexpr double kPngDefaultFileGamma = 0.45455;

// The table path for the file, unless `libpngRows` (the caller needs libpng's R, G, B,
// inverted-alpha rows) or the file is 16-bit or grey below 8 bits: then fPath is kLibpng, libpng
// is left as it was and the answer is false (the caller chooses libpng's transformations).
bool ChooseTablePath(png_structp png, png_infop info, bool libpngRows, TPngRowPlan& plan);

// libpng's 8-bit gamma table for png_set_gamma(screen, file), both gammas as libpng's fixed
// point (the gamma times 100000): the level each 8-bit value becomes, the identity where
// libpng would apply no correction.
void LibpngGammaLevels(png_fixed_point screen, png_fixed_point file, UInt8 levels[256]);

// The fixed point libpng makes of a gamma passed to png_set_gamma as a double: floor(gamma *
// 100000 + 0.5), except that libpng takes a gamma of 128 or more as fixed point already.
png_fixed_point LibpngFixed(double gamma);

// The shared colour tables for the file gamma (the screen gamma is kPngScreenGamma's), built
// on first use; null when every slot is taken by other gammas (the caller then builds its own).
const qel::png::TColourTables* SharedColourTables(png_fixed_point fileGamma);
