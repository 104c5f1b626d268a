// The choice of row path for one decode, and the process-wide cache of the colour tables made
// from libpng's gamma table (qel::pixels::GammaLevels) for the display and file gammas.
#include "png/PngRowPlan.h"

#include <atomic>
#include <cmath>

using qel::pixels::FixedGamma;
using qel::pixels::GammaLevels;
using qel::pixels::Pixel555;
using qel::png::MakeColourTables;
using qel::png::StoredPixel;
using qel::png::TColourTables;
using qel::png::TSampleKind;

namespace {

// A few gammas cover what files carry (most have none, or the common 0.45455), and a host has
// one display gamma (tests a few). A slot goes from empty to building to ready once, and is
// then only read.
enum : UInt8 { kSlotEmpty, kSlotBuilding, kSlotReady };

struct TTableSlot {
  std::atomic<UInt8> fState;
  png_fixed_point fScreenGamma;
  png_fixed_point fFileGamma;
  TColourTables fTables;
};

constexpr int kTableSlots = 8;
TTableSlot sTableSlots[kTableSlots];

void BuildTables(png_fixed_point screenGamma, png_fixed_point fileGamma, TColourTables& tables) {
  UInt8 levels[256];
  GammaLevels(screenGamma, fileGamma, levels);
  MakeColourTables(levels, tables);
}

// The tables for this decode: shared ones, or the plan's own when the cache is full.
const TColourTables* TablesFor(png_fixed_point fileGamma, TPngRowPlan& plan) {
  const png_fixed_point screenGamma = FixedGamma(PngScreenGamma());
  if (const TColourTables* shared = SharedColourTables(screenGamma, fileGamma)) return shared;
  BuildTables(screenGamma, fileGamma, plan.fOwnTables);
  return &plan.fOwnTables;
}

png_fixed_point FileGamma(png_structp png, png_infop info) {
  double fileGamma = kPngDefaultFileGamma;
  if (!png_get_gAMA(png, info, &fileGamma)) fileGamma = kPngDefaultFileGamma;
  return FixedGamma(fileGamma);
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

const TColourTables* SharedColourTables(png_fixed_point screenGamma, png_fixed_point fileGamma) {
  for (TTableSlot& slot : sTableSlots) {
    UInt8 state = slot.fState.load(std::memory_order_acquire);
    if (state == kSlotEmpty && slot.fState.compare_exchange_strong(state, kSlotBuilding, std::memory_order_acq_rel)) {
      slot.fScreenGamma = screenGamma;
      slot.fFileGamma = fileGamma;
      BuildTables(screenGamma, fileGamma, slot.fTables);
      slot.fState.store(kSlotReady, std::memory_order_release);
      return &slot.fTables;
    }
    // A slot another thread is still building is passed by; its gammas may be these.
    if (state == kSlotReady && slot.fScreenGamma == screenGamma && slot.fFileGamma == fileGamma) return &slot.fTables;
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
