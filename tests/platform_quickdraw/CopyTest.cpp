// CopyBits, CopyMask and CopyDeepMask held against the reference copy on every pair of depths,
// over scales, clipping and mask kinds, on both the chosen and the general path; and concrete
// values for the conversions, the blend and colourising.
#include "QuickDrawTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The sweeps nest this list inside itself, so a depth added here is tried as source and as
// destination with all the others, 36 pairs as it stands. Depths 1 to 8 hold table indices, 16 and
// 32 hold the colour itself.
const SInt16 kDepths[] = {1, 2, 4, 8, 16, 32};
// Rects run top, left, bottom, right: this is 17 rows of 23 columns. The origin is away from zero,
// so code that forgets to subtract the bounds' corner reads the wrong pixels, and 23 is no
// multiple of 8, so at depth 1 a row ends in the middle of a byte.
const Rect kSrcBounds{-3, 2, 14, 25};
// 19 rows of 31 columns, with a negative left edge. The rectangles in kGeometries are chosen
// against these bounds and kSrcBounds; changing either can turn a case that its name calls inside
// into a clipped one.
const Rect kDstBounds{5, -4, 24, 27};
// 12 rows of 18 columns. MakeMask repeats these two numbers in its loops, so they must change
// together.
const Rect kMaskBounds{0, 0, 12, 18};

struct Geometry {
  const char* name;
  Rect src, dst;
};

// Each entry stands for one relation between the rectangles and the two bounds. "enlarged", for
// example, takes 5 rows of 7 columns to 15 by 22, so the vertical factor is whole and the
// horizontal one is not. The wholly outside, empty and inverted entries go through the reference
// as well, which decides what is expected of them.
const Geometry kGeometries[] = {
    {"1:1 inside", {0, 4, 10, 20}, {7, 0, 17, 16}},
    {"enlarged", {0, 4, 5, 11}, {6, -2, 21, 20}},
    {"reduced", {-3, 2, 14, 25}, {8, 1, 15, 12}},
    {"source partly outside its map", {-10, -5, 5, 10}, {5, -4, 20, 11}},
    {"source past its right and bottom", {5, 15, 20, 30}, {5, 0, 20, 15}},
    {"destination partly outside its map", {0, 4, 10, 20}, {0, -10, 10, 6}},
    {"scaled and outside both", {-6, 0, 10, 30}, {2, -8, 30, 40}},
    {"destination wholly outside", {0, 4, 10, 20}, {30, 0, 40, 16}},
    {"source wholly outside", {20, 30, 30, 40}, {5, 0, 15, 10}},
    {"empty source", {3, 3, 3, 10}, {5, 0, 15, 10}},
    {"inverted destination", {0, 4, 10, 20}, {17, 16, 7, 0}},
};

// Runs a case twice, on the path the platform chooses and on the general path.
class PathSetting {
 public:
  // The setting is global to the platform, so it lasts until the destructor runs. That puts back
  // false and not the earlier value: two of these must not be nested, as the inner one would end
  // the forcing for the rest of the outer scope.
  explicit PathSetting(bool general) { QelForceGeneralCopyPath(general); }
  ~PathSetting() { QelForceGeneralCopyPath(false); }
};

// Fore and back colours for a case: the plain black and white, or colours that colourise.
struct Colours {
  const char* name;
  // Channels are 16 bits wide, as in RGBColor, while a 32-bit pixel holds 8 bits for each.
  RGBColor fore, back;
};
// With black in front and white behind, colourising changes nothing: a source of 0x123456 arrives
// as 0x123456.
const Colours kPlain{"plain", {0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}};
// Fore and back differ in all three channels, so a mix-up of channels or of the two colours alters
// the result.
const Colours kTinted{"tinted", {0xFFFF, 0x2000, 0x0000}, {0x1000, 0xFFFF, 0x8000}};

// The bytes differ from the reference: says where first.
testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                   std::size_t rowBytes) {
  // Must come first, since the loop uses one index for both vectors.
  if (actual.size() != expected.size()) return testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      // rowBytes serves the message only: with rows of 16 bytes, index 35 is reported as row 2
      // byte 3. The int casts make the bytes print as numbers and not as characters.
      return testing::AssertionFailure() << "first difference at row " << i / rowBytes << " byte " << i % rowBytes
                                         << ": " << int(actual[i]) << " instead of " << int(expected[i]);
    }
  }
  return testing::AssertionSuccess();
}

// The kind picks the call as well as the mask: CheckCopy sends kBitMap and kBlack16 through
// CopyMask, the kDeep ones through CopyDeepMask, and kNone through CopyBits.
enum class MaskKind { kNone, kBitMap, kBlack16, kDeep1, kDeep8, kDeep16, kDeep32 };

// Owns the mask's pixels in one of two forms; MakeMask fills at most one of the pointers. With
// neither, Bits is null and Bytes is empty, which is how a copy without a mask is described to the
// reference. The pointer from Bits is good only while this object lives.
struct MaskSource {
  std::unique_ptr<StWorld> world;
  std::unique_ptr<TestBitMap> bitmap;
  const BitMap* Bits() const { return world ? world->Bits() : bitmap ? &bitmap->fBits : nullptr; }
  std::vector<uint8_t> Bytes() const {
    return world ? world->Bytes() : bitmap ? bitmap->fBytes : std::vector<uint8_t>();
  }
};

// How many random numbers are drawn depends on the kind, so the pixels of later cases depend on
// the masks made before them. Leaving out or reordering cases changes the data of those that
// follow.
MaskSource MakeMask(MaskKind kind, std::mt19937& random) {
  MaskSource mask;
  std::uniform_int_distribution<int> coin(0, 1), level(0, 31);
  switch (kind) {
    case MaskKind::kNone: break;
    case MaskKind::kBitMap:
      mask.bitmap = std::make_unique<TestBitMap>(kMaskBounds);
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 18; ++x) mask.bitmap->Set(x, y, coin(random));
      }
      break;
    case MaskKind::kBlack16:
    case MaskKind::kDeep16: {
      mask.world = std::make_unique<StWorld>(16, kMaskBounds);
      mask.world->Randomise(random);
      // A copy to edit: the loop works on these bytes, and the world sees the result only at
      // SetBytes.
      std::vector<uint8_t> bytes = mask.world->Bytes();
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 18; ++x) {
          // Greys of every level (a deep mask as the decoder makes it), black and white often,
          // and now and then a colour.
          uint32_t v = static_cast<uint32_t>(level(random));
          // The same 5-bit level in all three channels: v = 16 gives 0x4000 | 0x0200 | 0x0010 =
          // 0x4210.
          uint32_t value = v << 10 | v << 5 | v;
          // Two tosses: half the pixels stay grey, a quarter become black and a quarter white. The
          // extremes matter because a deep mask there shows the source alone or keeps the
          // destination alone.
          if (coin(random)) value = coin(random) ? 0 : 0x7FFF;
          // One pixel in 32 goes back to its random value, usually a colour with unequal channels.
          // This reads the pixel before the next line overwrites it, so the value is still the one
          // from Randomise.
          if (level(random) == 0) value = PixelAt(bytes.data(), mask.world->RowBytes(), 16, x, y);
          SetPixelAt(bytes.data(), mask.world->RowBytes(), 16, x, y, value);
        }
      }
      mask.world->SetBytes(bytes);
      break;
    }
    case MaskKind::kDeep1:
      mask.world = std::make_unique<StWorld>(1, kMaskBounds);
      mask.world->Randomise(random);
      break;
    case MaskKind::kDeep8:
      mask.world = std::make_unique<StWorld>(8, kMaskBounds);
      mask.world->Randomise(random);
      break;
    case MaskKind::kDeep32:
      mask.world = std::make_unique<StWorld>(32, kMaskBounds);
      mask.world->Randomise(random);
      break;
  }
  return mask;
}

// One copy from a random source onto a random destination, checked against the reference.
void CheckCopy(SInt16 srcDepth, SInt16 dstDepth, const Rect& srcRect, const Rect& dstRect, MaskKind maskKind,
               const Rect& maskRect, const Colours& colours, std::mt19937& random) {
  // New worlds for each case, so nothing drawn by one case reaches the next.
  StWorld src(srcDepth, kSrcBounds), dst(dstDepth, kDstBounds);
  src.Randomise(random);
  dst.Randomise(random);
  MaskSource mask = MakeMask(maskKind, random);
  RefCopy ref;
  ref.src = src.Bits();
  ref.mask = mask.Bits();
  ref.srcRect = srcRect;
  ref.maskRect = maskRect;
  ref.dstRect = dstRect;
  // Must agree with the switch below, which chooses the call by this value: the reference and the
  // platform have to be asked for the same kind of copy.
  ref.maskKind = maskKind == MaskKind::kNone                                       ? RefMask::kNone
                 : maskKind == MaskKind::kBitMap || maskKind == MaskKind::kBlack16 ? RefMask::kBlack
                                                                                   : RefMask::kDeep;
  ref.fore = colours.fore;
  ref.back = colours.back;
  // Has to be worked out before the platform draws, because it starts from the destination's bytes
  // as they are now.
  std::vector<uint8_t> expected = ReferenceCopy(ref, dst.Bits(), dst.Bytes(), src.Bytes(), mask.Bytes());

  // RGBForeColor and RGBBackColor act on the current port, so the destination's port comes first.
  // Set the other way round, the colours would go to another port and the tinted cases would not
  // match.
  StPort current(dst.World());
  RGBForeColor(&colours.fore);
  RGBBackColor(&colours.back);
  switch (ref.maskKind) {
    case RefMask::kNone: CopyBits(src.Bits(), dst.Bits(), &srcRect, &dstRect, ditherCopy, nullptr); break;
    case RefMask::kBlack: CopyMask(src.Bits(), mask.Bits(), dst.Bits(), &srcRect, &maskRect, &dstRect); break;
    case RefMask::kDeep:
      CopyDeepMask(src.Bits(), mask.Bits(), dst.Bits(), &srcRect, &maskRect, &dstRect, ditherCopy, nullptr);
      break;
  }
  // Compares the whole map and not just dstRect, so a pixel written outside the rectangle or the
  // clip fails as well.
  EXPECT_TRUE(SameBytes(dst.Bytes(), expected, dst.RowBytes()));
}

TEST(QuickDrawCopy, EveryDepthPairScaleAndClipMatchesTheReference) {
  // One generator serves both passes, so the general path gets other pixels than the chosen path.
  // Each is held against the reference, not against the other.
  std::mt19937 random(1234);
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (const Colours* colours : {&kPlain, &kTinted}) {
      for (SInt16 srcDepth : kDepths) {
        for (SInt16 dstDepth : kDepths) {
          for (const Geometry& g : kGeometries) {
            SCOPED_TRACE(testing::Message() << (general ? "general path, " : "chosen path, ") << colours->name << ", "
                                            << srcDepth << " -> " << dstDepth << ", " << g.name);
            // The mask rectangle is a filler: with kNone the call is CopyBits, which takes none.
            CheckCopy(srcDepth, dstDepth, g.src, g.dst, MaskKind::kNone, Rect{}, *colours, random);
          }
        }
      }
    }
  }
}

TEST(QuickDrawCopy, EveryMaskKindAndDepthPairMatchesTheReference) {
  // Together with the depths, colours, paths and geometries below this makes 2 * 2 * 6 * 36 * 3 =
  // 2592 copies.
  const struct {
    MaskKind kind;
    const char* name;
  } kinds[] = {{MaskKind::kBitMap, "CopyMask, 1-bit bit map"}, {MaskKind::kBlack16, "CopyMask, 16-bit"},
               {MaskKind::kDeep1, "CopyDeepMask, 1-bit"},      {MaskKind::kDeep8, "CopyDeepMask, 8-bit"},
               {MaskKind::kDeep16, "CopyDeepMask, 16-bit"},    {MaskKind::kDeep32, "CopyDeepMask, 32-bit"}};
  // The mask rectangle is scaled onto the destination on its own, like the source's.
  const struct {
    const char* name;
    // In the last entry the mask rectangle sticks out of kMaskBounds by 4 rows at the top and 7
    // columns at the right, while the destination rectangle passes its own bounds on all four
    // sides, so both clips apply to one copy.
    Rect src, mask, dst;
  } geometries[] = {
      {"all 1:1", {0, 4, 10, 16}, {1, 2, 11, 14}, {7, 0, 17, 12}},
      {"mask enlarged", {0, 4, 10, 16}, {0, 0, 5, 6}, {7, 0, 17, 12}},
      {"scaled, clipped by the mask's bounds", {-3, 2, 14, 25}, {-4, 5, 10, 25}, {2, -8, 30, 40}},
  };
  std::mt19937 random(99);
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (const Colours* colours : {&kPlain, &kTinted}) {
      for (const auto& kind : kinds) {
        for (SInt16 srcDepth : kDepths) {
          for (SInt16 dstDepth : kDepths) {
            for (const auto& g : geometries) {
              SCOPED_TRACE(testing::Message() << (general ? "general path, " : "chosen path, ") << colours->name << ", "
                                              << kind.name << ", " << srcDepth << " -> " << dstDepth << ", " << g.name);
              CheckCopy(srcDepth, dstDepth, g.src, g.dst, kind.kind, g.mask, *colours, random);
            }
          }
        }
      }
    }
  }
}

TEST(QuickDrawCopy, IndexedMapsWithTheirOwnTables) {
  // An 8-bit world whose table has 16 entries: values beyond them are black, and stores pick
  // among the 16 only.
  CTabHandle table = GetCTable(4);
  // Leaves the test at once on failure, as the next line dereferences the handle.
  ASSERT_NE(table, nullptr);
  (*table)->ctTable[3].rgb = RGBColor{0x0101, 0xFEFE, 0x7777};
  std::mt19937 random(5);
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (SInt16 other : kDepths) {
      SCOPED_TRACE(testing::Message() << "with depth " << other << (general ? ", general path" : ""));
      // Only the small world gets the altered table; the other is built without one.
      StWorld small(8, kSrcBounds, table), deep(other, kDstBounds);
      small.Randomise(random);
      deep.Randomise(random);
      // 10 rows of 16 columns against 15 of 22: the copy out of the small world enlarges, and the
      // copy back reduces.
      const Rect srcRect{0, 4, 10, 20}, dstRect{6, -2, 21, 20};
      // The order matters to the data: the first round draws small into deep, and the second reads
      // that drawn area back. The reference is therefore computed anew inside the loop from the
      // bytes of the moment.
      for (bool intoSmall : {false, true}) {
        StWorld& from = intoSmall ? deep : small;
        StWorld& to = intoSmall ? small : deep;
        const Rect& fromRect = intoSmall ? dstRect : srcRect;
        const Rect& toRect = intoSmall ? srcRect : dstRect;
        RefCopy ref;
        ref.src = from.Bits();
        ref.srcRect = fromRect;
        ref.dstRect = toRect;
        std::vector<uint8_t> expected = ReferenceCopy(ref, to.Bits(), to.Bytes(), from.Bytes(), {});
        CopyBits(from.Bits(), to.Bits(), &fromRect, &toRect, srcCopy, nullptr);
        EXPECT_TRUE(SameBytes(to.Bytes(), expected, to.RowBytes()));
      }
    }
  }
  // The worlds that were given the table live inside the loop body, so they are gone by now.
  DisposeCTable(table);
}

TEST(QuickDrawCopy, WithinOneMapReadsTheSourceAsItWas) {
  const struct {
    const char* name;
    // Source and destination overlap in each case. Shifted down by 2, source row 0 lands on row 2,
    // which is itself still to be read; a copy working from the top in place would read rows it
    // had already overwritten.
    Rect src, dst;
  } cases[] = {
      {"shifted down and right", {0, 4, 10, 20}, {2, 7, 12, 23}},
      {"shifted up and left", {2, 7, 12, 23}, {0, 4, 10, 20}},
      {"enlarged over itself", {0, 4, 6, 12}, {0, 4, 12, 24}},
      {"onto itself", {-3, 2, 14, 25}, {-3, 2, 14, 25}},
  };
  std::mt19937 random(77);
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (SInt16 depth : kDepths) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << c.name << (general ? ", general path" : ""));
        StWorld world(depth, kSrcBounds);
        world.Randomise(random);
        RefCopy ref;
        ref.src = world.Bits();
        ref.srcRect = c.src;
        ref.dstRect = c.dst;
        // The reference gets this saved copy as both source and destination, so its reads cannot
        // see its own writes. The platform has to produce the same from a single map.
        std::vector<uint8_t> before = world.Bytes();
        std::vector<uint8_t> expected = ReferenceCopy(ref, world.Bits(), before, before, {});
        CopyBits(world.Bits(), world.Bits(), &c.src, &c.dst, ditherCopy, nullptr);
        EXPECT_TRUE(SameBytes(world.Bytes(), expected, world.RowBytes()));
      }
    }
  }
}

// Pixel values in, pixel bytes out, for one copy of a single pixel.
std::vector<uint8_t> CopyOnePixel(SInt16 srcDepth, uint32_t srcValue, SInt16 dstDepth, uint32_t dstValue) {
  const Rect one{0, 0, 1, 1};
  StWorld src(srcDepth, one), dst(dstDepth, one);
  SetPixelAt(src.Row(0), src.RowBytes(), srcDepth, 0, 0, srcValue);
  SetPixelAt(dst.Row(0), dst.RowBytes(), dstDepth, 0, 0, dstValue);
  CopyBits(src.Bits(), dst.Bits(), &one, &one, ditherCopy, nullptr);
  // The bytes the one pixel touches: 2 at depth 16, 4 at depth 32, and 1 for depth 8 and below,
  // where the pixel fills only part of the byte if the depth is under 8.
  std::size_t bytes = dstDepth >= 8 ? static_cast<std::size_t>(dstDepth / 8) : 1;
  return std::vector<uint8_t>(dst.Row(0), dst.Row(0) + bytes);
}

TEST(QuickDrawCopy, ConvertsBetweenDepths) {
  // Widening repeats the top bits: level 16 becomes 16 << 3 | 16 >> 2 = 132 = 0x84. Narrowing
  // drops the low three: 0xC8, 0x64, 0x32 give 25, 12, 6, which pack into 0x6586. Expected 32-bit
  // pixels begin with the unused byte, which a copy leaves at 0. For depth 1 the two greys lie
  // just either side of the middle.
  const struct {
    const char* name;
    SInt16 srcDepth;
    uint32_t srcValue;
    SInt16 dstDepth;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"16 red to 32", 16, 0x7C00, 32, {0x00, 0xFF, 0x00, 0x00}},
      {"16 grey 16 to 32 by bit replication", 16, 0x4210, 32, {0x00, 0x84, 0x84, 0x84}},
      {"16 with its top bit set", 16, 0x801F, 32, {0x00, 0x00, 0x00, 0xFF}},
      {"32 to 16 by truncation", 32, 0xC86432, 16, {0x65, 0x86}},
      {"32 (7,7,7) to 16", 32, 0x070707, 16, {0x00, 0x00}},
      {"16 to 16 clears the top bit", 16, 0xFFFF, 16, {0x7F, 0xFF}},
      {"8 index 35 to 32", 8, 35, 32, {0x00, 0xFF, 0x00, 0x00}},
      {"8 index 214 to 16", 8, 214, 16, {0x00, 0x06}},
      {"16 red to 8", 16, 0x7C00, 8, {35}},
      {"32 light grey to 1 is white", 32, 0x848484, 1, {0x00}},
      {"32 dark grey to 1 is black", 32, 0x7B7B7B, 1, {0x80}},
      {"1 black to 32", 1, 1, 32, {0x00, 0x00, 0x00, 0x00}},
      {"4 index 3 to 32", 4, 3, 32, {0x00, 0xDD, 0x08, 0x06}},
  };
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (general ? ", general path" : ""));
      std::vector<uint8_t> got = CopyOnePixel(c.srcDepth, c.srcValue, c.dstDepth, 0x5A5A5A);
      // At depth 1 the first pixel is the top bit; the other seven bits are not part of the
      // one-pixel map and are dropped before comparing.
      if (c.dstDepth == 1) got[0] &= 0x80;
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(QuickDrawCopy, NearestSampleScaling) {
  // Three pixels across seven: destination column x takes source column floor(x * 3 / 7).
  StWorld src(16, Rect{0, 0, 1, 3}), dst(32, Rect{0, 0, 2, 7});
  const uint32_t colours[3] = {0x7C00, 0x03E0, 0x001F};
  for (int x = 0; x < 3; ++x) SetPixelAt(src.Row(0), src.RowBytes(), 16, x, 0, colours[x]);
  const Rect from{0, 0, 1, 3}, to{0, 0, 2, 7};
  // Three, two and two columns: x = 2 gives 6 / 7, so column 0; x = 3 gives 9 / 7, so column 1; x
  // = 5 gives 15 / 7, so column 2. Rounding to nearest would move the borders.
  const uint32_t expected[7] = {0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF};
  for (bool general : {false, true}) {
    PathSetting path(general);
    CopyBits(src.Bits(), dst.Bits(), &from, &to, ditherCopy, nullptr);
    // The single source row has to fill both destination rows.
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(PixelAt(dst.Row(0), dst.RowBytes(), 32, x, y), expected[x]) << x << "," << y;
    }
  }
}

TEST(QuickDrawCopy, DeepMaskBlendsByTheMaskLevel) {
  const Rect one{0, 0, 1, 1};
  // Each channel is (source * (31 - level) + destination * level + 15) / 31, rounded down, with
  // the level from the same channel of the mask. Level 1 gives red (255 * 30 + 15) / 31 = 247 =
  // 0xF7 and blue (255 + 15) / 31 = 8. At depth 16 the same sum runs on 5-bit values.
  const struct {
    const char* name;
    uint32_t mask;
    SInt16 dstDepth;
    uint32_t expected;
  } cases[] = {
      {"black shows the source", 0x0000, 32, 0xFF0000},
      {"white keeps the destination", 0x7FFF, 32, 0x0000FF},
      {"grey 16 of 31", 0x4210, 32, 0x7B0084},  // (255*15 + 15) / 31, (255*16 + 15) / 31
      {"grey 1 of 31", 0x0421, 32, 0xF70008},
      {"grey 16 of 31 at depth 16", 0x4210, 16, 0x3C10},  // 15 and 16 of 31
      {"per channel", 0x001F, 32, 0xFF00FF},              // red level 0, blue level 31
  };
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (general ? ", general path" : ""));
      StWorld src(16, one), mask(16, one), dst(c.dstDepth, one);
      SetPixelAt(src.Row(0), src.RowBytes(), 16, 0, 0, 0x7C00);  // red
      SetPixelAt(mask.Row(0), mask.RowBytes(), 16, 0, 0, c.mask);
      // Full blue in either layout, so red in the result can come only from the source and blue
      // only from the destination.
      SetPixelAt(dst.Row(0), dst.RowBytes(), c.dstDepth, 0, 0, c.dstDepth == 32 ? 0x0000FF : 0x001F);  // blue
      CopyDeepMask(src.Bits(), mask.Bits(), dst.Bits(), &one, &one, &one, ditherCopy, nullptr);
      EXPECT_EQ(PixelAt(dst.Row(0), dst.RowBytes(), c.dstDepth, 0, 0), c.expected);
    }
  }
}

TEST(QuickDrawCopy, DeepMaskWhiteLeavesTheDestinationBytesAlone) {
  // Also the bits that carry no colour, and an index whose colour another entry repeats.
  const Rect row{0, 0, 1, 19};  // more than one group of eight pixels
  CTabHandle table = GetCTable(8);
  ASSERT_NE(table, nullptr);
  (*table)->ctTable[7].rgb = (*table)->ctTable[255].rgb;  // a second black
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (SInt16 depth : {16, 32, 8}) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << (general ? ", general path" : ""));
      StWorld src(16, row), mask(16, row), dst(depth, row, depth == 8 ? table : nullptr);
      std::vector<uint8_t> white(mask.RowBytes(), 0);
      // Stepping by two with i + 1 in the condition fills whole 16-bit pixels and stays inside the
      // vector.
      for (std::size_t i = 0; i + 1 < white.size(); i += 2) white[i] = 0xFF, white[i + 1] = 0xFF;  // top bit too
      mask.SetBytes(white);
      // 0xEE sets the top bit of a 16-bit pixel and the unused byte of a 32-bit one. A copy that
      // rewrote the pixel with its own colour would clear them, so the comparison tells keeping
      // from rewriting.
      std::vector<uint8_t> before(dst.RowBytes(), 0xEE);
      // Entry 7 now has the colour of entry 255. A path that turned the index into a colour and
      // looked it up again could store 255, which is why the index itself is compared.
      if (depth == 8) std::fill(before.begin(), before.end(), 7);
      dst.SetBytes(before);
      CopyDeepMask(src.Bits(), mask.Bits(), dst.Bits(), &row, &row, &row, ditherCopy, nullptr);
      EXPECT_EQ(dst.Bytes(), before);
    }
  }
  DisposeCTable(table);
}

TEST(QuickDrawCopy, ColourisesByThePortColours) {
  const Rect one{0, 0, 1, 1};
  // Black maps to the fore colour, white to the back colour, and values between are mixed channel
  // by channel. For grey 0x80 between red and white, red is full at both ends and stays 0xFF,
  // while green and blue run from 0 to 255 and come to 0x80.
  const struct {
    const char* name;
    RGBColor fore, back;
    uint32_t src, expected;
  } cases[] = {
      {"black becomes the fore colour", {0xFFFF, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, 0x000000, 0xFF0000},
      {"white becomes the back colour", {0xFFFF, 0, 0}, {0x0000, 0x0000, 0xFFFF}, 0xFFFFFF, 0x0000FF},
      {"grey falls in between", {0xFFFF, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, 0x808080, 0xFF8080},
      {"mask colourised for a disposal", {0x1000, 0x2000, 0x3000}, {0xFFFF, 0xFFFF, 0xFFFF}, 0x000000, 0x102030},
      {"plain black and white copy", {0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, 0x123456, 0x123456},
  };
  for (bool general : {false, true}) {
    PathSetting path(general);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (general ? ", general path" : ""));
      StWorld src(32, one), dst(32, one);
      SetPixelAt(src.Row(0), src.RowBytes(), 32, 0, 0, c.src);
      StPort current(dst.World());
      RGBForeColor(&c.fore);
      RGBBackColor(&c.back);
      CopyBits(src.Bits(), dst.Bits(), &one, &one, ditherCopy, nullptr);
      EXPECT_EQ(PixelAt(dst.Row(0), dst.RowBytes(), 32, 0, 0), c.expected);
    }
  }
  // Without a current port the copy is plain.
  SetGWorld(nullptr, nullptr);
  // CopyOnePixel makes no port current itself, so black must arrive as black here.
  EXPECT_EQ(CopyOnePixel(32, 0x000000, 32, 0x777777), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(QuickDrawCopy, CopyMaskCopiesWhereTheBitMapIsBlack) {
  const Rect bounds{0, 0, 2, 10};
  StWorld src(32, bounds), dst(32, bounds);
  // Ten columns need more than one mask byte per row, so the test also covers the step from one
  // byte to the next.
  TestBitMap mask(bounds);
  for (int x = 0; x < 10; ++x) {
    SetPixelAt(src.Row(0), src.RowBytes(), 32, x, 0, 0xFF0000);
    SetPixelAt(src.Row(0), src.RowBytes(), 32, x, 1, 0xFF0000);
    SetPixelAt(dst.Row(0), dst.RowBytes(), 32, x, 0, 0x00FF00);
    SetPixelAt(dst.Row(0), dst.RowBytes(), 32, x, 1, 0x00FF00);
    mask.Set(x, x % 2, true);  // row 0: even columns; row 1: odd ones
  }
  CopyMask(src.Bits(), &mask.fBits, dst.Bits(), &bounds, &bounds, &bounds);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) {
      // The mirror of the Set call above: column x is black in row x % 2, so the source shows
      // exactly where the two agree, in a chequered pattern.
      EXPECT_EQ(PixelAt(dst.Row(0), dst.RowBytes(), 32, x, y), x % 2 == y ? 0xFF0000u : 0x00FF00u) << x << "," << y;
    }
  }
}

TEST(QuickDrawCopy, RefusedArgumentsDrawNothing) {
  const Rect r{0, 0, 4, 4};
  StWorld src(16, r), mask(16, r), dst(32, r);
  // Different random pixels on both sides, so that a copy that did go through would show.
  std::mt19937 random(3);
  src.Randomise(random);
  dst.Randomise(random);
  std::vector<uint8_t> before = dst.Bytes();

  // A pixel map of a depth the copies do not know, and one whose rows are too short.
  PixMap odd = src.Map();
  // Only the description is changed; the map still refers to src's pixels.
  odd.pixelSize = 24;
  PixMap shortRows = src.Map();
  // Four pixels of 16 bits need 8 bytes a row, so 4 covers only half of the width.
  shortRows.qelRowBytes = 4;
  const BitMap* oddBits = reinterpret_cast<const BitMap*>(&odd);
  const BitMap* shortBits = reinterpret_cast<const BitMap*>(&shortRows);

  CopyBits(nullptr, dst.Bits(), &r, &r, srcCopy, nullptr);
  CopyBits(src.Bits(), nullptr, &r, &r, srcCopy, nullptr);
  CopyBits(src.Bits(), dst.Bits(), nullptr, &r, srcCopy, nullptr);
  CopyBits(src.Bits(), dst.Bits(), &r, nullptr, srcCopy, nullptr);
  CopyBits(src.Bits(), dst.Bits(), &r, &r, 1, nullptr);  // srcOr: not a mode copies here know
  CopyBits(oddBits, dst.Bits(), &r, &r, srcCopy, nullptr);
  CopyBits(shortBits, dst.Bits(), &r, &r, srcCopy, nullptr);
  CopyMask(src.Bits(), nullptr, dst.Bits(), &r, &r, &r);
  CopyMask(src.Bits(), mask.Bits(), dst.Bits(), &r, nullptr, &r);
  CopyDeepMask(src.Bits(), mask.Bits(), dst.Bits(), &r, &r, &r, 1, nullptr);
  CopyDeepMask(src.Bits(), oddBits, dst.Bits(), &r, &r, &r, ditherCopy, nullptr);
  // No height and no width: there is nothing to scale onto the destination, even though the other
  // two rectangles are good.
  const Rect empty{2, 2, 2, 2};
  CopyDeepMask(src.Bits(), mask.Bits(), dst.Bits(), &r, &empty, &r, ditherCopy, nullptr);
  // One comparison stands for all the calls above; not one of them may change a byte.
  EXPECT_EQ(dst.Bytes(), before);
}

TEST(QuickDrawCopy, OntoAWindowPortPartlyOutsideIt) {
  CGrafPtr window = nullptr;
  // The window is 7 wide and 5 high, as the loops below have it.
  ASSERT_EQ(QelNewWindowPort(7, 5, 32, Point{0, 0}, &window), noErr);
  StWorld src(16, Rect{0, 0, 4, 4});
  std::vector<uint8_t> pixels(src.RowBytes() * 4, 0);  // all black
  src.SetBytes(pixels);
  const BitMap* windowBits = reinterpret_cast<const BitMap*>(*GetPortPixMap(window));
  // The target covers rows 3 to 6 and columns 5 to 8, of which the window has only rows 3 and 4
  // and columns 5 and 6. Four pixels are drawn, and the other twelve must be clipped and not
  // written past the rows or the end of the map.
  const Rect from{0, 0, 4, 4}, to{3, 5, 7, 9};
  CopyBits(src.Bits(), windowBits, &from, &to, ditherCopy, nullptr);
  const PixMap& pm = **GetPortPixMap(window);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // The lower and right limits come from the loops, which stay inside the window. Pixels
      // outside the copied corner are expected to be white, the state of a new window port.
      bool copied = y >= 3 && x >= 5;
      EXPECT_EQ(PixelAt(reinterpret_cast<const uint8_t*>(pm.baseAddr), pm.qelRowBytes, 32, x, y),
                copied ? 0u : 0xFFFFFFu)
          << x << "," << y;
    }
  }
  // Reached even when pixels differ, as EXPECT_EQ records a failure and goes on.
  QelDisposeWindowPort(window);
}

}  // namespace
