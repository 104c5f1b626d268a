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
// - The gamma tables are shared by every decode of the process (built once per pair of screen
//   and file gamma, for a handful of pairs; safe with any number of threads); a palette table
//   is the decode's own. The screen gamma is the platform's display gamma when the decode
//   chooses its path.
// - TPngRowPlan is a plain record, like the decode record that holds it.
#pragma once

#include <png.h>

#include "pixels/DisplayGamma.h"
#include "png/PngTablePacking.h"

enum class TPngRowPath : UInt8 {
  kLibpng,   // libpng's transformations: 8-bit R, G, B rows with a filler or inverted alpha
  kPalette,  // palette indices as stored, finished through fPalette
  kSamples,  // 8-bit samples as stored, finished through *fTables
};

struct TPngRowPlan {
  TPngRowPath fPath;
  qel::png::TSampleKind fKind;             // kSamples: the file's layout
  UInt8 fBitDepth;                         // kPalette: bits per index
  const qel::png::TColourTables* fTables;  // kSamples: the shared tables, or fOwnTables
  UInt16 fPalette[256];                    // kPalette: finished pixels, stored form
  qel::png::TColourTables fOwnTables;      // when the shared tables are all taken
};

// The file gamma assumed without gAMA (sRGB's). The screen gamma is the platform's display
// gamma, read by each decode (qel::pixels::CorrectionGamma).
constexpr double kPngDefaultFileGamma = qel::pixels::kSRGBFileGamma;

// The table path for the file, unless `libpngRows` (the caller needs libpng's R, G, B,
// inverted-alpha rows) or the file is 16-bit or grey below 8 bits: then fPath is kLibpng, libpng
// is left as it was and the answer is false (the caller chooses libpng's transformations).
bool ChooseTablePath(png_structp png, png_infop info, bool libpngRows, TPngRowPlan& plan);

// The screen gamma for libpng: the display gamma as decoders use it.
inline double PngScreenGamma() { return qel::pixels::CorrectionGamma(); }

// The shared colour tables for the screen and file gammas (libpng's fixed point), built on
// first use; null when every slot is taken by other gammas (the caller then builds its own).
const qel::png::TColourTables* SharedColourTables(png_fixed_point screenGamma, png_fixed_point fileGamma);
