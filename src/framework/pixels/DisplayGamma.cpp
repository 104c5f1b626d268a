// The correction tables for the display gamma, and their C services.
#include "pixels/DisplayGamma.h"

#include <qelplatform/QelPlatformHost.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qel::pixels {
namespace {

// libpng leaves levels alone when the correction is within 5 % of none.
constexpr SInt32 kGammaThreshold = 5000;

bool Significant(double gamma) {
  return gamma < kFixedGammaOne - kGammaThreshold || gamma > kFixedGammaOne + kGammaThreshold;
}

// A host sets one display gamma, or a few in tests. A slot goes from empty to building to
// ready once, and is then only read.
enum : UInt8 { kSlotEmpty, kSlotBuilding, kSlotReady };

struct TTableSlot {
  std::atomic<UInt8> fState;
  SInt32 fScreen;
  bool fIdentity;
  UInt8 fLevels[256];
};

constexpr int kTableSlots = 8;
TTableSlot sTableSlots[kTableSlots];

// Fills the levels; true when they are the identity.
bool BuildSRGBLevels(SInt32 screen, UInt8 levels[256]) {
  GammaLevels(screen, FixedGamma(kSRGBFileGamma), levels);
  for (int c = 0; c < 256; ++c)
    if (levels[c] != c) return false;
  return true;
}

}  // namespace

double CorrectionGamma() { return std::clamp(QelGetDisplayGamma(), kLowestCorrectionGamma, kHighestCorrectionGamma); }

SInt32 FixedGamma(double gamma) {
  if (!(gamma > 0)) return 0;  // also not a number
  if (gamma < 128) gamma *= kFixedGammaOne;
  return static_cast<SInt32>(std::floor(std::clamp(gamma, 0.0, 2147483647.0) + 0.5));
}

void GammaLevels(SInt32 screen, SInt32 file, UInt8 levels[256]) {
  // libpng corrects at all only when screen x file is not within 5 % of 1, and then builds its
  // table for the exponent 1 / (screen x file), both in fixed point, rounded as it rounds them.
  const double product = std::floor(static_cast<double>(screen) * file / kFixedGammaOne + 0.5);
  double exponent = std::floor(1e15 / file / screen + 0.5);
  // An exponent past libpng's fixed-point range becomes 0 there: every level but 0 turns 255.
  if (exponent > 2147483647.0) exponent = 0;
  const bool corrects = Significant(product) && Significant(exponent);
  for (int c = 0; c < 256; ++c) {
    if (!corrects || c == 0 || c == 255)
      levels[c] = static_cast<UInt8>(c);
    else
      levels[c] = static_cast<UInt8>(std::floor(255 * std::pow(c / 255., exponent * .00001) + .5));
  }
}

const UInt8* SRGBToDisplayTable() {
  const SInt32 screen = FixedGamma(CorrectionGamma());
  for (TTableSlot& slot : sTableSlots) {
    UInt8 state = slot.fState.load(std::memory_order_acquire);
    if (state == kSlotEmpty && slot.fState.compare_exchange_strong(state, kSlotBuilding, std::memory_order_acq_rel)) {
      slot.fScreen = screen;
      slot.fIdentity = BuildSRGBLevels(screen, slot.fLevels);
      slot.fState.store(kSlotReady, std::memory_order_release);
      return slot.fIdentity ? nullptr : slot.fLevels;
    }
    // A slot another thread is still building is passed by; its gamma may be this one.
    if (state == kSlotReady && slot.fScreen == screen) return slot.fIdentity ? nullptr : slot.fLevels;
  }
  // Every slot holds another gamma: this thread's own table, rebuilt when its gamma changes.
  thread_local SInt32 tScreen = 0;
  thread_local bool tIdentity = true;
  thread_local UInt8 tLevels[256];
  if (tScreen != screen) {
    tIdentity = BuildSRGBLevels(screen, tLevels);
    tScreen = screen;
  }
  return tIdentity ? nullptr : tLevels;
}

void CorrectSRGBPixels(UInt8* pixels, SInt32 count, SInt32 step) {
  if (pixels == nullptr || count < 1 || (step != 3 && step != 4)) return;
  const UInt8* levels = SRGBToDisplayTable();
  if (levels == nullptr) return;
  for (SInt32 i = 0; i < count; ++i) {
    UInt8* pixel = pixels + static_cast<ptrdiff_t>(i) * step;
    pixel[0] = levels[pixel[0]];
    pixel[1] = levels[pixel[1]];
    pixel[2] = levels[pixel[2]];
  }
}

}  // namespace qel::pixels

extern "C" {

QEL_EXPORT const UInt8* GetSRGBToDisplayTable(void) { return qel::pixels::SRGBToDisplayTable(); }

QEL_EXPORT void CorrectSRGBPixels(UInt8* pixels, SInt32 count, SInt32 step) {
  qel::pixels::CorrectSRGBPixels(pixels, count, step);
}
}
