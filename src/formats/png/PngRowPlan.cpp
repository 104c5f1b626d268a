// The choice of row path for one decode, libpng's gamma table computed the way libpng computes
// it (floating-point arithmetic, as this build of libpng uses), and the process-wide cache of
// the colour tables made from it.
#include "png/PngRowPlan.h"

#include <atomic>
#include <cmath>

using qel::png::MakeColourTables;
using qel::pixels::Pixel555;
using qel::png::StoredPixel;
using qel::png::TColourTables;
using qel::png::TSampleKind;

namespace {

constexpr png_fixed_point kFixedOne = 100000;
// libpng leaves levels alone when the correction is within 5 % of none.
constexpr png_fixed_point kGammaThreshold = 5000;

bool Significant(double gamma) {
  return gamma < kFixedOne - kGammaThreshold || gamma > kFixedOne + kGammaThreshold;
}

// A few gammas cover what files carry (most have none, or the common 0.45455). A slot goes
// from empty to building to ready once, and is then only read.
enum : UInt8 { kSlotEmpty, kSlotBuilding, kSlotReady };

struct TTableSlot {
  std::atomic<UInt8> fState;
  png_fixed_point fFileGamma;
  TColourTables fTables;
};

constexpr int kTableSlots = 8;
TTableSlot sTableSlots[kTableSlots];

void BuildTables(png_fixed_point fileGamma, TColourTables& tables) {
  UInt8 levels[256];
  LibpngGammaLevels(LibpngFixed(kPngScreenGamma), fileGamma, levels);
  MakeColourTables(levels, tables);
}

// The tables for this decode: shared ones, or the plan's own when the cache is full.
const TColourTables* TablesFor(png_fixed_point fileGamma, TPngRowPlan& plan) {
  if (const TColourTables* shared = SharedColourTables(fileGamma)) return shared;
  BuildTables(fileGamma, plan.fOwnTables);
  return &plan.fOwnTables;
}

png_fixed_point FileGamma(png_structp png, png_infop info) {
  double fileGamma = kPngDefaultFileGamma;
  if (!png_get_gAMA(png, info, &fileGamma)) fileGamma = kPngDefaultFileGamma;
  return LibpngFixed(fileGamma);
}

// The palette's entries through the gamma levels; indices past the palette are black, as
// libpng expands them.
void BuildPalette(png_structp png, png_infop info, const UInt8 levels[256], UInt16 palette[256]) {
  png_colorp entries = nullptr;
  int count = 0;
  if (!png_get_PLTE(png, info, &entries, &count)) count = 0;
  for (int i = 0; i < 256; ++i) {
    if (i < count)
      palette[i] = StoredPixel(Pixel555(levels[entries[i].red], levels[entries[i].green], levels[entries[i].blue]));
    else
      palette[i] = StoredPixel(0);
  }
}

}  // namespace

png_fixed_point LibpngFixed(double gamma) {
  // libpng reads a gamma of 128 or more as already in fixed point.
  if (gamma > 0 && gamma < 128) gamma *= kFixedOne;
  return static_cast<png_fixed_point>(std::floor(gamma + 0.5));
}

void LibpngGammaLevels(png_fixed_point screen, png_fixed_point file, UInt8 levels[256]) {
  // libpng corrects at all only when screen × file is not within 5 % of 1, and then builds its
  // table for the exponent 1 / (screen × file), both in fixed point, rounded as it rounds them.
  const double product = std::floor(static_cast<double>(screen) * file / kFixedOne + 0.5);
  const double exponent = std::floor(1e15 / file / screen + 0.5);
  const bool corrects = Significant(product) && Significant(exponent);
  for (int c = 0; c < 256; ++c) {
    if (!corrects || c == 0 || c == 255)
      levels[c] = static_cast<UInt8>(c);
    else
      levels[c] = static_cast<UInt8>(std::floor(255 * std::pow(c / 255., exponent * .00001) + .5));
  }
}

const TColourTables* SharedColourTables(png_fixed_point fileGamma) {
  for (TTableSlot& slot : sTableSlots) {
    UInt8 state = slot.fState.load(std::memory_order_acquire);
    if (state == kSlotEmpty &&
        slot.fState.compare_exchange_strong(state, kSlotBuilding, std::memory_order_acq_rel)) {
      slot.fFileGamma = fileGamma;
      BuildTables(fileGamma, slot.fTables);
      slot.fState.store(kSlotReady, std::memory_order_release);
      return &slot.fTables;
    }
    // A slot another thread is still building is passed by; its gamma may be this one.
    if (state == kSlotReady && slot.fFileGamma == fileGamma) return &slot.fTables;
  }
  return nullptr;
}

bool ChooseTablePath(png_structp png, png_infop info, bool libpngRows, TPngRowPlan& plan) {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  plan.fPath = TPngRowPath::kLibpng;
  if (libpngRows) return false;
  if (colorType == PNG_COLOR_TYPE_PALETTE && bitDepth <= 8) {
    plan.fPath = TPngRowPath::kPalette;
    plan.fBitDepth = static_cast<UInt8>(bitDepth);
    BuildPalette(png, info, TablesFor(FileGamma(png, info), plan)->fLevels, plan.fPalette);
  } else if (bitDepth == 8) {
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY: plan.fKind = TSampleKind::kGrey; break;
      case PNG_COLOR_TYPE_GRAY_ALPHA: plan.fKind = TSampleKind::kGreyAlpha; break;
      case PNG_COLOR_TYPE_RGB: plan.fKind = TSampleKind::kRGB; break;
      case PNG_COLOR_TYPE_RGB_ALPHA: plan.fKind = TSampleKind::kRGBA; break;
      default: return false;
    }
    plan.fPath = TPngRowPath::kSamples;
    plan.fTables = TablesFor(FileGamma(png, info), plan);
  } else {
    return false;
  }
  if (interlace == PNG_INTERLACE_ADAM7) png_set_interlace_handling(png);
  return true;
}
