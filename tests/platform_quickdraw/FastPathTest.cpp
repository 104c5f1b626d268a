// Every fast copy path held against the general path on seeded random cases: depths, bounds,
// rectangles in and out of the maps, scales and deep masks. Each case runs the same copy on
// two identical destinations, once as the platform chooses and once on the general path.
#include "QuickDrawTestSupport.h"

#include <gtest/gtest.h>

#include <qelplatform/MacMemory.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// A random rectangle of at most maxSize a side near the bounds (it may stick out, or miss).
Rect RandomRect(std::mt19937& random, const Rect& near, int maxSize) {
  std::uniform_int_distribution<int> size(1, maxSize), shift(-8, 8);
  int top = near.top + shift(random), left = near.left + shift(random);
  return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + size(random)),
              static_cast<SInt16>(left + size(random))};
}

Rect RandomBounds(std::mt19937& random) {
  std::uniform_int_distribution<int> origin(-20, 20), size(1, 90);
  int top = origin(random), left = origin(random);
  return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + size(random)),
              static_cast<SInt16>(left + size(random))};
}

// Mask pixels in runs of random length: wholly white, wholly black, one grey, or random values
// (the top bit set or not), so that groups of pixels are all kept, all shown, or mixed. A 16-bit
// mask gets 5-bit levels per channel; an 8-bit one grey levels, read through its table.
void FillMaskRuns(const StWorld& mask, std::mt19937& random) {
  const bool deep16 = mask.Map().pixelSize == 16;
  const uint32_t white = deep16 ? 0x7FFF : 0xFF;
  std::vector<uint8_t> bytes = mask.Bytes();
  std::uniform_int_distribution<int> runLength(1, 20), kind(0, 3), any(0, 0xFFFF);
  int left = 0;
  uint32_t value = 0;
  int currentKind = 0;
  for (int y = 0; y < mask.Height(); ++y) {
    for (int x = 0; x < mask.Width(); ++x) {
      if (left-- <= 0) {
        left = runLength(random);
        currentKind = kind(random);
        value = currentKind == 0 ? white : currentKind == 1 ? 0 : static_cast<uint32_t>(any(random)) & white;
      }
      uint32_t v = currentKind == 3 ? static_cast<uint32_t>(any(random)) & white : value;
      uint8_t* p = bytes.data() + mask.RowBytes() * static_cast<std::size_t>(y);
      if (deep16) {
        p += 2 * static_cast<std::size_t>(x);
        p[0] = static_cast<uint8_t>(v >> 8 | (any(random) & 0x8000) >> 8);  // the top bit carries nothing
        p[1] = static_cast<uint8_t>(v);
      } else {
        p[x] = static_cast<uint8_t>(v);
      }
    }
  }
  mask.SetBytes(bytes);
}

// The table that frames' 8-bit masks have: entry i the grey of level i.
class StGreyRamp {
 public:
  StGreyRamp() {
    fTable = reinterpret_cast<CTabHandle>(NewHandleClear(8 + 256 * 8));
    (**fTable).ctSize = 255;
    for (int i = 0; i < 256; ++i) {
      const UInt16 level = static_cast<UInt16>(i * 0x0101);
      (**fTable).ctTable[i].value = static_cast<SInt16>(i);
      (**fTable).ctTable[i].rgb = RGBColor{level, level, level};
    }
  }
  ~StGreyRamp() { DisposeHandle(reinterpret_cast<Handle>(fTable)); }
  StGreyRamp(const StGreyRamp&) = delete;
  StGreyRamp& operator=(const StGreyRamp&) = delete;
  CTabHandle Get() const { return fTable; }

 private:
  CTabHandle fTable = nullptr;
};

template <class T>
const T& Pick(std::mt19937& random, std::initializer_list<T> values) {
  std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
  return values.begin()[index(random)];
}

TEST(QuickDrawFastPaths, MatchTheGeneralPathOnRandomCases) {
  std::mt19937 random(20240611);
  const StGreyRamp greyRamp;
  SInt32 fastBefore = QelFastCopyCount();
  int fastCases = 0;
  for (int i = 0; i < 3000; ++i) {
    SInt16 srcDepth = Pick<SInt16>(random, {8, 16, 16, 32, 32, 1, 4});
    SInt16 dstDepth = Pick<SInt16>(random, {16, 32, 32, 8});
    bool masked = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    // 8-bit masks mostly have the grey ramp that frames' masks have; sometimes the standard table.
    SInt16 maskDepth = Pick<SInt16>(random, {16, 16, 32, 8, 8, 8});
    bool greyMask = maskDepth == 8 && std::uniform_int_distribution<int>(0, 3)(random) != 0;
    // 1:1, any scale, or exactly twice or half as large (which have rows of their own).
    int scale = std::uniform_int_distribution<int>(0, 3)(random);
    bool unitScale = scale == 0;

    Rect srcBounds = RandomBounds(random), dstBounds = RandomBounds(random), maskBounds = RandomBounds(random);
    Rect srcRect = RandomRect(random, srcBounds, 100);
    Rect dstRect = RandomRect(random, dstBounds, 100);
    if (scale != 1) {
      const int num = scale == 2 ? 2 : 1, den = scale == 3 ? 2 : 1;
      dstRect.bottom = static_cast<SInt16>(dstRect.top + std::max(1, (srcRect.bottom - srcRect.top) * num / den));
      dstRect.right = static_cast<SInt16>(dstRect.left + std::max(1, (srcRect.right - srcRect.left) * num / den));
    }
    Rect maskRect = RandomRect(random, maskBounds, 100);
    if (unitScale) {
      maskRect.bottom = static_cast<SInt16>(maskRect.top + (dstRect.bottom - dstRect.top));
      maskRect.right = static_cast<SInt16>(maskRect.left + (dstRect.right - dstRect.left));
    }
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << srcDepth << " -> " << dstDepth
                                    << (masked ? " through a deep mask of depth " + std::to_string(maskDepth) : "")
                                    << (greyMask ? " (grey levels)" : "") << (unitScale ? ", 1:1" : ", scaled"));

    StWorld src(srcDepth, srcBounds), chosen(dstDepth, dstBounds), general(dstDepth, dstBounds);
    StWorld mask(maskDepth, maskBounds, greyMask ? greyRamp.Get() : nullptr);
    src.Randomise(random);
    chosen.Randomise(random);
    general.SetBytes(chosen.Bytes());
    if (maskDepth == 16 || greyMask) {
      FillMaskRuns(mask, random);
    } else {
      mask.Randomise(random);
    }

    for (StWorld* dst : {&chosen, &general}) {
      QelForceGeneralCopyPath(dst == &general);
      if (masked) {
        CopyDeepMask(src.Bits(), mask.Bits(), dst->Bits(), &srcRect, &maskRect, &dstRect, ditherCopy, nullptr);
      } else {
        CopyBits(src.Bits(), dst->Bits(), &srcRect, &dstRect, ditherCopy, nullptr);
      }
    }
    QelForceGeneralCopyPath(false);
    ASSERT_EQ(chosen.Bytes(), general.Bytes());
    bool fastKind = (srcDepth == 16 || srcDepth == 32 || (srcDepth == 8 && !masked)) && dstDepth >= 16 &&
                    (!masked || maskDepth == 16);
    fastKind = fastKind || (srcDepth == 32 && dstDepth == 32 && masked && greyMask);
    if (fastKind) ++fastCases;
  }
  // The cases that fast paths serve did take them (at least those that drew anything).
  EXPECT_GT(QelFastCopyCount() - fastBefore, fastCases / 2);
  EXPECT_LE(QelFastCopyCount() - fastBefore, fastCases);
}

// Draws the same copy on two identical destinations, as the platform chooses and on the general
// path, and expects the same bytes, the first by a fast path.
void ExpectFastCopyMatches(const StWorld& src, const StWorld* mask, const StWorld& chosen, const StWorld& general,
                           const Rect& srcRect, const Rect& dstRect) {
  SInt32 fastBefore = QelFastCopyCount();
  for (const StWorld* dst : {&chosen, &general}) {
    QelForceGeneralCopyPath(dst == &general);
    if (mask) {
      CopyDeepMask(src.Bits(), mask->Bits(), dst->Bits(), &srcRect, &dstRect, &dstRect, srcCopy, nullptr);
    } else {
      CopyBits(src.Bits(), dst->Bits(), &srcRect, &dstRect, srcCopy, nullptr);
    }
  }
  QelForceGeneralCopyPath(false);
  EXPECT_EQ(QelFastCopyCount() - fastBefore, 1);
  EXPECT_TRUE(chosen.Bytes() == general.Bytes());
}

TEST(QuickDrawFastPaths, LongRowsAndRepeatedRows) {
  // Rows long enough for vector loops and their tails, enlarged vertically so that rows repeat,
  // doubled and halved (odd sizes and offsets included), and whole rows end to end.
  std::mt19937 random(8);
  const StGreyRamp greyRamp;
  const struct {
    SInt16 srcDepth, dstDepth, maskDepth;
  } kinds[] = {{16, 32, 0},  {16, 16, 0},  {32, 32, 0},  {32, 16, 0},  {8, 32, 0}, {8, 16, 0},
               {16, 32, 16}, {16, 16, 16}, {32, 32, 16}, {32, 16, 16}, {32, 32, 8}};
  const struct {
    Rect src, dst;
  } geometries[] = {{{0, 0, 3, 301}, {0, 0, 9, 301}},   {{0, 0, 5, 200}, {0, 0, 17, 333}},
                    {{0, 1, 4, 299}, {1, 0, 4, 297}},   {{0, 0, 5, 170}, {0, 0, 10, 340}},
                    {{0, 3, 7, 170}, {1, 1, 15, 335}},  {{0, 0, 20, 339}, {0, 1, 10, 170}},
                    {{1, 1, 20, 340}, {3, 5, 12, 175}}, {{0, 0, 20, 340}, {0, 0, 20, 340}}};
  for (const auto& k : kinds) {
    for (const auto& g : geometries) {
      SCOPED_TRACE(testing::Message() << k.srcDepth << " -> " << k.dstDepth << " mask " << k.maskDepth << ", to "
                                      << g.dst.left << "," << g.dst.top << "," << g.dst.right << "," << g.dst.bottom);
      const Rect bounds{0, 0, 20, 340};
      StWorld src(k.srcDepth, bounds), chosen(k.dstDepth, bounds), general(k.dstDepth, bounds);
      StWorld mask(k.maskDepth ? k.maskDepth : 16, bounds, k.maskDepth == 8 ? greyRamp.Get() : nullptr);
      src.Randomise(random);
      FillMaskRuns(mask, random);
      chosen.Randomise(random);
      general.SetBytes(chosen.Bytes());
      ExpectFastCopyMatches(src, k.maskDepth ? &mask : nullptr, chosen, general, g.src, g.dst);
    }
  }
}

TEST(QuickDrawFastPaths, LargeThirtyTwoBitDestinations) {
  // A destination far larger than the caches, which copies into it write past them, with rows
  // at every alignment (rows a multiple of 32 bytes long and not): 1:1, doubled, halved, scaled
  // by other factors, and through a mask.
  std::mt19937 random(22);
  const StGreyRamp greyRamp;
  const Rect srcBounds{0, 0, 300, 700};
  StWorld src(32, srcBounds), mask(8, srcBounds, greyRamp.Get());
  src.Randomise(random);
  FillMaskRuns(mask, random);
  const struct {
    Rect src, dst;
  } geometries[] = {{{0, 0, 300, 700}, {3, 1, 303, 701}},       {{0, 0, 300, 700}, {0, 3390, 300, 4090}},
                    {{0, 0, 150, 350}, {0, 5, 300, 705}},       {{1, 1, 150, 351}, {400, 7, 698, 707}},
                    {{0, 0, 300, 700}, {700, 2, 850, 352}},     {{0, 0, 300, 700}, {10, 900, 310, 3000}},
                    {{5, 3, 290, 690}, {300, 1000, 1030, 1777}}};
  for (SInt16 width : {4096, 4100}) {
    const Rect bounds{0, 0, 1040, width};
    StWorld chosen(32, bounds), general(32, bounds);
    chosen.Randomise(random);
    general.SetBytes(chosen.Bytes());
    for (const auto& g : geometries) {
      for (bool masked : {false, true}) {
        SCOPED_TRACE(testing::Message() << width << " wide, " << (masked ? "masked" : "plain") << ", to " << g.dst.left
                                        << "," << g.dst.top << "," << g.dst.right << "," << g.dst.bottom);
        // The mask's rectangle is the destination's size, within the mask's bounds.
        const Rect maskRect = {0, 0, static_cast<SInt16>(std::min(300, g.dst.bottom - g.dst.top)),
                               static_cast<SInt16>(std::min(700, g.dst.right - g.dst.left))};
        SInt32 fastBefore = QelFastCopyCount();
        for (const StWorld* dst : {&chosen, &general}) {
          QelForceGeneralCopyPath(dst == &general);
          if (masked) {
            CopyDeepMask(src.Bits(), mask.Bits(), dst->Bits(), &g.src, &maskRect, &g.dst, srcCopy, nullptr);
          } else {
            CopyBits(src.Bits(), dst->Bits(), &g.src, &g.dst, srcCopy, nullptr);
          }
        }
        QelForceGeneralCopyPath(false);
        EXPECT_EQ(QelFastCopyCount() - fastBefore, 1);
        EXPECT_TRUE(chosen.Bytes() == general.Bytes());
      }
    }
  }
}

TEST(QuickDrawFastPaths, EveryHighColourWidensAsOnTheGeneralPath) {
  // All 32768 colours of a 16-bit map (with and without the unused top bit) into a 32-bit one,
  // plainly and through a deep mask, so that every channel value takes the vector widening.
  std::mt19937 random(5);
  const Rect bounds{0, 0, 256, 256};
  StWorld src(16, bounds), mask(16, bounds);
  std::vector<uint8_t> bytes = src.Bytes();
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const uint32_t value = static_cast<uint32_t>(y * 256 + x);
      uint8_t* p = bytes.data() + src.RowBytes() * static_cast<std::size_t>(y) + 2 * static_cast<std::size_t>(x);
      p[0] = static_cast<uint8_t>(value >> 8);
      p[1] = static_cast<uint8_t>(value);
    }
  }
  src.SetBytes(bytes);
  FillMaskRuns(mask, random);
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "through a deep mask" : "plain");
    StWorld chosen(32, bounds), general(32, bounds);
    chosen.Randomise(random);
    general.SetBytes(chosen.Bytes());
    SInt32 fastBefore = QelFastCopyCount();
    for (StWorld* dst : {&chosen, &general}) {
      QelForceGeneralCopyPath(dst == &general);
      if (masked) {
        CopyDeepMask(src.Bits(), mask.Bits(), dst->Bits(), &bounds, &bounds, &bounds, srcCopy, nullptr);
      } else {
        CopyBits(src.Bits(), dst->Bits(), &bounds, &bounds, srcCopy, nullptr);
      }
    }
    QelForceGeneralCopyPath(false);
    EXPECT_EQ(QelFastCopyCount() - fastBefore, 1);
    EXPECT_EQ(chosen.Bytes(), general.Bytes());
  }
}

TEST(QuickDrawFastPaths, CountsTheFastCopiesOfEveryThread) {
  // Each thread counts its own copies; the count is the sum over every thread, those that have
  // ended (whose place a later thread takes over) included.
  const Rect bounds{0, 0, 8, 64};
  auto copies = [&bounds](int count) {
    StWorld src(32, bounds), dst(32, bounds);
    for (int i = 0; i < count; ++i) CopyBits(src.Bits(), dst.Bits(), &bounds, &bounds, srcCopy, nullptr);
  };
  const SInt32 before = QelFastCopyCount();
  copies(3);
  EXPECT_EQ(QelFastCopyCount() - before, 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(copies, 100 + t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(QelFastCopyCount() - before, 3 + 100 + 101 + 102 + 103);
  std::thread later(copies, 7);
  later.join();
  EXPECT_EQ(QelFastCopyCount() - before, 3 + 406 + 7);
}

}  // namespace
