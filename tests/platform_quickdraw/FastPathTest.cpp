// Every fast copy path held against the general path on seeded random cases: depths, bounds,
// rectangles in and out of the maps, scales and deep masks. Each case runs the same copy on
// two identical destinations, once as the platform chooses and once on the general path.
#include "QuickDrawTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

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
// (the top bit set or not), so that groups of pixels are all kept, all shown, or mixed.
void FillMaskRuns(const StWorld& mask, std::mt19937& random) {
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
        value = currentKind == 0 ? 0x7FFF : currentKind == 1 ? 0 : static_cast<uint32_t>(any(random)) & 0x7FFF;
      }
      uint32_t v = currentKind == 3 ? static_cast<uint32_t>(any(random)) : value;
      uint8_t* p = bytes.data() + mask.RowBytes() * static_cast<std::size_t>(y) + 2 * static_cast<std::size_t>(x);
      p[0] = static_cast<uint8_t>(v >> 8 | (any(random) & 0x8000) >> 8);  // the top bit carries nothing
      p[1] = static_cast<uint8_t>(v);
    }
  }
  mask.SetBytes(bytes);
}

template <class T>
const T& Pick(std::mt19937& random, std::initializer_list<T> values) {
  std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
  return values.begin()[index(random)];
}

TEST(QuickDrawFastPaths, MatchTheGeneralPathOnRandomCases) {
  std::mt19937 random(20240611);
  SInt32 fastBefore = QelFastCopyCount();
  int fastCases = 0;
  for (int i = 0; i < 3000; ++i) {
    SInt16 srcDepth = Pick<SInt16>(random, {8, 16, 16, 32, 32, 1, 4});
    SInt16 dstDepth = Pick<SInt16>(random, {16, 32, 32, 8});
    bool masked = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    SInt16 maskDepth = Pick<SInt16>(random, {16, 16, 16, 32});
    bool unitScale = std::uniform_int_distribution<int>(0, 1)(random) == 1;

    Rect srcBounds = RandomBounds(random), dstBounds = RandomBounds(random), maskBounds = RandomBounds(random);
    Rect srcRect = RandomRect(random, srcBounds, 100);
    Rect dstRect = RandomRect(random, dstBounds, 100);
    if (unitScale) {
      dstRect.bottom = static_cast<SInt16>(dstRect.top + (srcRect.bottom - srcRect.top));
      dstRect.right = static_cast<SInt16>(dstRect.left + (srcRect.right - srcRect.left));
    }
    Rect maskRect = RandomRect(random, maskBounds, 100);
    if (unitScale) {
      maskRect.bottom = static_cast<SInt16>(maskRect.top + (dstRect.bottom - dstRect.top));
      maskRect.right = static_cast<SInt16>(maskRect.left + (dstRect.right - dstRect.left));
    }
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << srcDepth << " -> " << dstDepth
                                    << (masked ? " through a deep mask of depth " + std::to_string(maskDepth) : "")
                                    << (unitScale ? ", 1:1" : ", scaled"));

    StWorld src(srcDepth, srcBounds), chosen(dstDepth, dstBounds), general(dstDepth, dstBounds);
    StWorld mask(maskDepth, maskBounds);
    src.Randomise(random);
    chosen.Randomise(random);
    general.SetBytes(chosen.Bytes());
    if (maskDepth == 16) {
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
    if (fastKind) ++fastCases;
  }
  // The cases that fast paths serve did take them (at least those that drew anything).
  EXPECT_GT(QelFastCopyCount() - fastBefore, fastCases / 2);
  EXPECT_LE(QelFastCopyCount() - fastBefore, fastCases);
}

TEST(QuickDrawFastPaths, LongRowsAndRepeatedRows) {
  // Rows long enough for vector loops and their tails, enlarged vertically so that rows repeat.
  std::mt19937 random(8);
  const struct {
    SInt16 srcDepth, dstDepth;
    bool masked;
  } kinds[] = {{16, 32, false}, {16, 16, false}, {32, 32, false}, {32, 16, false}, {8, 32, false},
               {8, 16, false},  {16, 32, true},  {16, 16, true},  {32, 32, true},  {32, 16, true}};
  const struct {
    Rect src, dst;
  } geometries[] = {
      {{0, 0, 3, 301}, {0, 0, 9, 301}}, {{0, 0, 5, 200}, {0, 0, 17, 333}}, {{0, 1, 4, 299}, {1, 0, 4, 297}}};
  for (const auto& k : kinds) {
    for (const auto& g : geometries) {
      SCOPED_TRACE(testing::Message() << k.srcDepth << " -> " << k.dstDepth << (k.masked ? " masked" : ""));
      const Rect bounds{0, 0, 20, 340};
      StWorld src(k.srcDepth, bounds), mask(16, bounds), chosen(k.dstDepth, bounds), general(k.dstDepth, bounds);
      src.Randomise(random);
      FillMaskRuns(mask, random);
      chosen.Randomise(random);
      general.SetBytes(chosen.Bytes());
      SInt32 fastBefore = QelFastCopyCount();
      for (StWorld* dst : {&chosen, &general}) {
        QelForceGeneralCopyPath(dst == &general);
        if (k.masked) {
          CopyDeepMask(src.Bits(), mask.Bits(), dst->Bits(), &g.src, &g.dst, &g.dst, srcCopy, nullptr);
        } else {
          CopyBits(src.Bits(), dst->Bits(), &g.src, &g.dst, srcCopy, nullptr);
        }
      }
      QelForceGeneralCopyPath(false);
      EXPECT_EQ(QelFastCopyCount() - fastBefore, 1);
      EXPECT_EQ(chosen.Bytes(), general.Bytes());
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

}  // namespace
