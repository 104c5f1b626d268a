// The general writers: runs of indices, masks, raw values and packed rows at every depth,
// single pixels written and read, grey and 32-bit sample rows, and colour conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "PixelBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One row of rowBytes bytes preset to `initial`, at the given depth, 16 pixels wide for the limit.
struct Row {
  Row(UInt8 depth, Bytes initial) : fBuffer(1, 16, depth, static_cast<int>(initial.size())) {
    std::memcpy(fBuffer.Row(0), initial.data(), initial.size());
    fSize = static_cast<int>(initial.size());
  }
  Bytes Get() const { return fBuffer.RowBytes(0, fSize); }
  SetPixelRec& Record() { return fBuffer.Record(); }
  PixelBuffer fBuffer;
  int fSize;
};

const Rect kWide = {0, 0, 1, 64};

TEST(GeneralWriters, RowPixelsPackEveryDepth) {
  struct Case {
    const char* what;
    UInt8 depth;
    Bytes initial;
    SInt16 column;
    Bytes source;
    Bytes expected;
  };
  const Case cases[] = {
      // clang-format off
      {"depth 1 sets and clears", 1, {0x00}, 0, {1, 0, 1, 1, 0, 0, 0, 1}, {0xB1}},
      {"depth 1 clears on zero", 1, {0xFF, 0xFF}, 6, {0, 0, 7, 0}, {0xFC, 0xBF}},
      {"depth 2", 2, {0x00}, 0, {3, 0, 2, 1}, {0xC9}},
      {"depth 2 replaces bits", 2, {0xFF}, 1, {0, 1}, {0xC7}},
      {"depth 2 value not masked", 2, {0x00}, 1, {7}, {0x70}},
      {"depth 4 from column 1", 4, {0x12, 0x34}, 1, {0x0A, 0x05}, {0x1A, 0x54}},
      {"depth 4 value not masked", 4, {0x00}, 1, {0x1F}, {0x1F}},
      {"depth 8", 8, {0, 0, 0, 0}, 1, {9, 8, 7}, {0, 9, 8, 7}},
      {"depth 16 writes nothing", 16, {0, 0, 0, 0}, 0, {9, 8}, {0, 0, 0, 0}},
      {"depth 32 writes nothing", 32, {0, 0, 0, 0}, 0, {9}, {0, 0, 0, 0}},
      // clang-format on
  };
  for (const Case& c : cases) {
    Row row(c.depth, c.initial);
    SetPixMapRowPixels(&row.Record(), &kWide, Point{0, c.column}, static_cast<SInt16>(c.source.size()),
                       c.source.data());
    EXPECT_EQ(row.Get(), c.expected) << c.what;
  }
}

TEST(GeneralWriters, RunsAreWrittenWholeOrNotAtAll) {
  struct Case {
    const char* what;
    Rect limit;
    Point start;
    SInt16 count;
    SInt16 hOffset;
    SInt16 vOffset;
    bool writes;
  };
  const Case cases[] = {
      // clang-format off
      {"end on the right edge", {0, 0, 1, 4}, {0, 0}, 4, 0, 0, true},
      {"one pixel past the right edge", {0, 0, 1, 4}, {0, 1}, 4, 0, 0, false},
      {"row on the bottom edge", {0, 0, 1, 4}, {1, 0}, 2, 0, 0, false},
      {"row above the top", {1, 0, 2, 4}, {0, 0}, 2, 0, 1, false},
      {"column left of the limit", {0, 1, 1, 4}, {0, 0}, 2, 0, 0, false},
      {"offsets move a negative point in", {-1, -2, 0, 2}, {-1, -2}, 4, 2, 1, true},
      // clang-format on
      // Offsets that carry the run before the buffer's first column or row write nothing.
      // clang-format off
      {"column before the buffer", {0, 0, 1, 4}, {0, 0}, 2, -1, 0, false},
      {"row before the buffer", {0, 0, 1, 4}, {0, 0}, 2, 0, -1, false},
      {"empty run", {0, 0, 1, 4}, {0, 0}, 0, 0, 0, false},
      {"negative count", {0, 0, 1, 4}, {0, 0}, -3, 0, 0, false},
      // clang-format on
  };
  const UInt8 source[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    PixelBuffer buffer(1, 4, 8, 4);
    buffer.Record().hOffset = c.hOffset;
    buffer.Record().vOffset = c.vOffset;
    SetPixMapRowPixels(&buffer.Record(), &c.limit, c.start, c.count, source);
    if (c.writes) {
      EXPECT_EQ(buffer.RowBytes(0, 4), (Bytes{1, 2, 3, 4})) << c.what;
    } else {
      EXPECT_TRUE(buffer.Unchanged()) << c.what;
    }
  }
}

TEST(GeneralWriters, OneBitRunsOfEveryStartAndLengthTouchOnlyTheirOwnBits) {
  // Runs that begin and end inside bytes or on their edges, over a row whose bits alternate,
  // written as pixels and as a mask: each bit of the run takes its pixel, every other keeps.
  const Rect limit = {0, 0, 1, 48};
  for (SInt16 start = 0; start < 17; ++start) {
    for (SInt16 count = 1; start + count <= 48; ++count) {
      SCOPED_TRACE(::testing::Message() << "from " << start << ", " << count << " pixels");
      Bytes pixels(static_cast<size_t>(count));
      for (SInt16 k = 0; k < count; ++k) pixels[k] = static_cast<uint8_t>((k * 7 + start) % 3);
      Bytes expected(6, 0x5A);
      for (SInt16 k = 0; k < count; ++k) {
        const int c = start + k;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (c & 7));
        expected[c >> 3] = pixels[k] != 0 ? (expected[c >> 3] | bit) : (expected[c >> 3] & ~bit);
      }
      Row asPixels(1, Bytes(6, 0x5A));
      SetPixMapRowPixels(&asPixels.Record(), &limit, Point{0, start}, count, pixels.data());
      EXPECT_EQ(asPixels.Get(), expected);
      // As a mask with transparent index 0: the same bits, since 1 and 2 are opaque.
      Row asMask(1, Bytes(6, 0x5A));
      SetMaskPixMapRowPixels(&asMask.Record(), &limit, Point{0, start}, count, 0, pixels.data());
      EXPECT_EQ(asMask.Get(), expected);
    }
  }
}

TEST(GeneralWriters, OffsetsMoveTheRunInTheBuffer) {
  PixelBuffer buffer(3, 16, 8, 16);
  buffer.Record().hOffset = 8;
  buffer.Record().vOffset = 2;
  const UInt8 source[1] = {0x42};
  SetPixMapRowPixels(&buffer.Record(), &kWide, Point{0, 0}, 1, source);
  EXPECT_EQ(buffer.Changed(), (std::vector<int>{2 * 16 + 8}));
  EXPECT_EQ(buffer.At(2, 8), 0x42);
}

TEST(GeneralWriters, MaskRowClearsTransparentIndexAtAnyDepth) {
  struct Case {
    UInt8 depth;
    SInt16 transparent;
    Bytes expected;
  };
  const Case cases[] = {{1, 5, {0x50}}, {1, -1, {0xF0}}, {1, 256, {0xF0}}, {8, 7, {0xE0}}, {16, 0, {0xB0}}};
  const UInt8 source[] = {5, 0, 5, 7};
  for (const Case& c : cases) {
    Row row(c.depth, {0x00});
    SetMaskPixMapRowPixels(&row.Record(), &kWide, Point{0, 0}, 4, c.transparent, source);
    EXPECT_EQ(row.Get(), c.expected) << "depth " << int(c.depth) << " index " << c.transparent;
  }
  // Bits outside the run stay as they were.
  Row row(1, {0xFF});
  SetMaskPixMapRowPixels(&row.Record(), &kWide, Point{0, 2}, 2, 5, source);
  EXPECT_EQ(row.Get(), (Bytes{0xDF}));
}

TEST(GeneralWriters, RowValuesStoreLowBitsOrStoredForm) {
  struct Case {
    const char* what;
    UInt8 depth;
    Bytes initial;
    SInt16 column;
    std::vector<UInt32> values;
    Bytes expected;
  };
  const Case cases[] = {
      // clang-format off
      {"depth 1 any nonzero sets", 1, {0x00}, 0, {0x100, 0, 1}, {0xA0}},
      {"depth 2", 2, {0xFF}, 0, {0, 1, 2}, {0x1B}},
      {"depth 4 drops bits beyond the byte", 4, {0x00}, 0, {0x123, 0x4}, {0x34}},
      {"depth 8 low byte", 8, {0, 0}, 1, {0x1FF}, {0, 0xFF}},
      {"depth 24 nothing", 24, {0, 0}, 0, {0x1FF}, {0, 0}},
      // clang-format on
  };
  for (const Case& c : cases) {
    Row row(c.depth, c.initial);
    SetPixMapRowValues(&row.Record(), &kWide, Point{0, c.column}, static_cast<SInt16>(c.values.size()),
                       c.values.data());
    EXPECT_EQ(row.Get(), c.expected) << c.what;
  }
  // Depths 16 and 32 store the values' own bytes, so the stored form of RGBToDirectPixel comes
  // out as the buffer's pixel bytes.
  const RGBColor red = {0xFFFF, 0, 0};
  Row row16(16, {0, 0, 0, 0});
  const UInt32 values16[] = {RGBToDirectPixel(&red, 16), 0xABCD1234};
  SetPixMapRowValues(&row16.Record(), &kWide, Point{0, 0}, 2, values16);
  const UInt16 native = 0x1234;
  Bytes nativeBytes(2);
  std::memcpy(nativeBytes.data(), &native, 2);
  EXPECT_EQ(row16.Get(), (Bytes{0x7C, 0x00, nativeBytes[0], nativeBytes[1]}));
  Row row32(32, Bytes(8, 0));
  const UInt32 values32[] = {0, RGBToDirectPixel(&red, 32)};
  SetPixMapRowValues(&row32.Record(), &kWide, Point{0, 0}, 2, values32);
  EXPECT_EQ(row32.Get(), (Bytes{0, 0, 0, 0, 0x00, 0xFF, 0x00, 0x00}));
}

TEST(GeneralWriters, RowIndicesCopyWholeBytes) {
  struct Case {
    UInt8 depth;
    SInt16 column;
    SInt16 count;
    Bytes expected;  // from an initial row of 0xEE bytes, source bytes 1, 2, 3, 4
  };
  const Case cases[] = {
      // clang-format off
      {4, 0, 3, {1, 2, 0xEE, 0xEE}},     // (3 + 1) / 2 bytes
      {4, 2, 1, {0xEE, 1, 0xEE, 0xEE}},  // from byte c / 2
      {1, 0, 9, {1, 2, 0xEE, 0xEE}},     {1, 8, 8, {0xEE, 1, 0xEE, 0xEE}},
      {2, 0, 5, {1, 2, 0xEE, 0xEE}},     {8, 1, 3, {0xEE, 1, 2, 3}},
      {16, 0, 1, {0xEE, 0xEE, 0xEE, 0xEE}},
      {1, 0, -16, {0xEE, 0xEE, 0xEE, 0xEE}},  // a negative count copies nothing
      // clang-format on
  };
  const UInt8 source[] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    Row row(c.depth, Bytes(4, 0xEE));
    SetPixMapRowIndices(&row.Record(), &kWide, Point{0, c.column}, c.count, source);
    EXPECT_EQ(row.Get(), c.expected) << "depth " << int(c.depth) << " count " << c.count;
  }
}

TEST(GeneralWriters, ByteIndexReplacesTheByteHoldingTheColumn) {
  struct Case {
    UInt8 depth;
    SInt16 column;
    int byte;  // -1: nothing written
  };
  const Case cases[] = {{1, 9, 1}, {2, 5, 1}, {4, 3, 1}, {8, 3, 3}, {16, 1, -1}, {8, 16, -1} /* right edge */};
  const Rect limit = {0, 0, 1, 16};
  for (const Case& c : cases) {
    PixelBuffer buffer(1, 16, c.depth, 16);
    SetPixMapByteIndex(&buffer.Record(), &limit, Point{0, c.column}, 0x3C);
    if (c.byte < 0) {
      EXPECT_TRUE(buffer.Unchanged()) << "depth " << int(c.depth);
    } else {
      EXPECT_EQ(buffer.Changed(), std::vector<int>{c.byte}) << "depth " << int(c.depth);
      EXPECT_EQ(buffer.At(0, c.byte), 0x3C);
    }
  }
}

TEST(GeneralWriters, SinglePixelsRoundTripHighByteFirst) {
  struct Case {
    UInt8 depth;
    SInt16 column;
    UInt32 pixel;
    Bytes expected;  // the row from an initial row of zeros
    UInt32 readBack;
  };
  const Case cases[] = {
      // clang-format off
      {16, 1, 0x7C00, {0, 0, 0x7C, 0x00}, 0x7C00},
      {32, 0, 0x00FF8040, {0x00, 0xFF, 0x80, 0x40}, 0x00FF8040},
      {8, 2, 200, {0, 0, 200, 0}, 200},
      {8, 0, 0x1C8, {0xC8, 0, 0, 0}, 0xC8},
      {1, 0, 1, {0x80, 0, 0, 0}, 1},
      {1, 9, 0x100, {0, 0x40, 0, 0}, 1},
      {2, 2, 3, {0x0C, 0, 0, 0}, 3},
      {4, 1, 9, {0x09, 0, 0, 0}, 9},
      {4, 2, 0xA, {0, 0xA0, 0, 0}, 0xA},
      // clang-format on
  };
  const Rect limit = {0, 0, 1, 32};
  for (const Case& c : cases) {
    Row row(c.depth, Bytes(4, 0));
    SetPixMapPixel(&row.Record(), &limit, Point{0, c.column}, c.pixel);
    EXPECT_EQ(row.Get(), c.expected) << "depth " << int(c.depth) << " column " << c.column;
    EXPECT_EQ(GetPixMapPixel(&row.Record(), Point{0, c.column}), c.readBack) << "depth " << int(c.depth);
  }
  Row bits(1, {0x80});
  EXPECT_EQ(GetPixMapPixel(&bits.Record(), Point{0, 0}), 1u);
  EXPECT_EQ(GetPixMapPixel(&bits.Record(), Point{0, 7}), 0u);
  // Writing 0 at depth 1 clears the bit.
  SetPixMapPixel(&bits.Record(), &limit, Point{0, 0}, 0);
  EXPECT_EQ(bits.Get(), (Bytes{0x00}));
}

TEST(GeneralWriters, SinglePixelsOutsideTheLimitOrAtOtherDepths) {
  const Rect limit = {0, 0, 1, 2};
  PixelBuffer buffer(1, 4, 8, 4);
  SetPixMapPixel(&buffer.Record(), &limit, Point{0, 2}, 7);   // on the right edge
  SetPixMapPixel(&buffer.Record(), &limit, Point{1, 0}, 7);   // on the bottom edge
  SetPixMapPixel(&buffer.Record(), &limit, Point{0, -1}, 7);  // left of the limit
  EXPECT_TRUE(buffer.Unchanged());
  buffer.Record().pixelSize = 24;
  SetPixMapPixel(&buffer.Record(), &limit, Point{0, 0}, 7);
  EXPECT_TRUE(buffer.Unchanged());
  EXPECT_EQ(GetPixMapPixel(&buffer.Record(), Point{0, 0}), 0u);
  // A point the offsets put before the buffer reads as 0 instead of reading outside it.
  buffer.Record().pixelSize = 8;
  buffer.Record().hOffset = -1;
  EXPECT_EQ(GetPixMapPixel(&buffer.Record(), Point{0, 0}), 0u);
  EXPECT_EQ(GetPixMapPixel(&buffer.Record(), Point{0, 1}), PixelBuffer::kPattern);
}

TEST(GeneralWriters, GreyAndRGBSampleRows) {
  struct Case {
    const char* what;
    UInt8 depth;
    int writer;  // 0 grey 16, 1 grey 32, 2 RGB 32 three-byte, 3 RGB 32 four-byte
    Bytes samples;
    Bytes expected;
  };
  const Case cases[] = {
      // clang-format off
      {"grey 255 at 16", 16, 0, {255}, {0x7F, 0xFF}},
      {"grey 128 at 16", 16, 0, {128}, {0x42, 0x10}},
      {"grey 200 at 32", 32, 1, {200}, {0x01, 0xC8, 0xC8, 0xC8}},
      {"RGB four-byte", 32, 3, {10, 20, 30, 40}, {0xFF, 0x0A, 0x14, 0x1E}},
      {"RGB three-byte", 32, 2, {10, 20, 30}, {0xFF, 0x0A, 0x14, 0x1E}},
      // clang-format on
  };
  for (const Case& c : cases) {
    PixelBuffer buffer(1, 1, c.depth, c.depth / 8);
    // Exactly as many sample bytes as one pixel needs, on the heap, so an overread is caught.
    std::unique_ptr<UInt8[]> samples(new UInt8[c.samples.size()]);
    std::memcpy(samples.get(), c.samples.data(), c.samples.size());
    switch (c.writer) {
      case 0: GrayscaleSampleTo16bitGWorld(&buffer.Record(), samples.get(), 1, 0); break;
      case 1: GrayscaleSampleTo32bitGWorld(&buffer.Record(), samples.get(), 1, 0); break;
      case 2: RGBSampleTo32bitGWorld(&buffer.Record(), samples.get(), 1, 0, 0); break;
      case 3: RGBSampleTo32bitGWorld(&buffer.Record(), samples.get(), 1, 0, 1); break;
    }
    EXPECT_EQ(buffer.RowBytes(0, c.depth / 8), c.expected) << c.what;
  }
  // Two three-byte pixels: the second begins at sample byte 3.
  PixelBuffer wide(1, 2, 32, 8);
  const UInt8 rgb[] = {1, 2, 3, 4, 5, 6};
  RGBSampleTo32bitGWorld(&wide.Record(), rgb, 2, 0, 0);
  EXPECT_EQ(wide.RowBytes(0, 8), (Bytes{0xFF, 1, 2, 3, 0xFF, 4, 5, 6}));
}

TEST(GeneralWriters, SampleRowsKeepTheirGuards) {
  const UInt8 samples[16] = {};
  PixelBuffer at16(2, 2, 16, 4);
  RGBSampleTo32bitGWorld(&at16.Record(), samples, 2, 0, 1);  // wrong depth
  GrayscaleSampleTo32bitGWorld(&at16.Record(), samples, 2, 0);
  GrayscaleSampleTo16bitGWorld(&at16.Record(), samples, 3, 0);  // beyond the right edge
  GrayscaleSampleTo16bitGWorld(&at16.Record(), samples, 2, 2);  // the bottom edge
  EXPECT_TRUE(at16.Unchanged());
  PixelBuffer at32(2, 2, 32, 8);
  GrayscaleSampleTo16bitGWorld(&at32.Record(), samples, 2, 0);
  RGBSampleTo32bitGWorld(&at32.Record(), samples, 2, -1, 1);
  EXPECT_TRUE(at32.Unchanged());
}

TEST(GeneralWriters, ColourToDirectPixel) {
  auto storedBytes = [](UInt32 value, size_t n) {
    Bytes bytes(n);
    std::memcpy(bytes.data(), &value, n);
    return bytes;
  };
  const RGBColor red = {0xFFFF, 0, 0};
  EXPECT_EQ(storedBytes(RGBToDirectPixel(&red, 16), 2), (Bytes{0x7C, 0x00}));
  EXPECT_EQ(storedBytes(RGBToDirectPixel(&red, 32), 4), (Bytes{0x00, 0xFF, 0x00, 0x00}));
  const RGBColor mixed = {0x8000, 0x4321, 0xFFFF};
  EXPECT_EQ(storedBytes(RGBToDirectPixel(&mixed, 16), 2), (Bytes{0x41, 0x1F}));
  EXPECT_EQ(storedBytes(RGBToDirectPixel(&mixed, 32), 4), (Bytes{0x00, 0x80, 0x43, 0xFF}));

  struct Case {
    UInt16 red;
    UInt32 expected;
  };
  for (const Case& c : {Case{0xFFFF, 0}, Case{0x7FFE, 1}, Case{0x7FFF, 0}, Case{0, 1}}) {
    const RGBColor colour = {c.red, 0xFFFF, 0xFFFF};  // green and blue play no part
    EXPECT_EQ(RGBToDirectPixel(&colour, 1), c.expected) << std::hex << c.red;
  }
  EXPECT_EQ(RGBToDirectPixel(&red, 24), 0u);
  EXPECT_EQ(RGBToDirectPixel(nullptr, 16), 0u);
}

TEST(GeneralWriters, IndexedDepthsAskTheCurrentDevice) {
  // The standard 8-bit table has white first and black last.
  const SInt16 savedDepth = QelGetMainScreenDepth();
  ASSERT_EQ(QelSetMainScreenDepth(8), noErr);
  const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
  const RGBColor black = {0, 0, 0};
  EXPECT_EQ(RGBToDirectPixel(&white, 8), 0u);
  EXPECT_EQ(RGBToDirectPixel(&black, 8), 255u);
  QelSetMainScreenDepth(savedDepth);
}

}  // namespace

namespace {

// A table of 2^depth distinct colours in an order of its own, unlike any standard table.
CTabHandle OwnTable(int depth) {
  const int entries = 1 << depth;
  Handle handle = NewHandle(static_cast<Size>(8 + 8 * entries));
  if (handle == nullptr) return nullptr;
  CTabHandle table = reinterpret_cast<CTabHandle>(handle);
  (*table)->ctSeed = GetCTSeed();
  (*table)->ctFlags = 0;
  (*table)->ctSize = static_cast<SInt16>(entries - 1);
  ColorSpec* colors = (*table)->ctTable;
  for (int i = 0; i < entries; ++i) {
    colors[i].value = static_cast<SInt16>(i);
    colors[i].rgb = RGBColor{static_cast<UInt16>(((i * 167 + 13) & 255) * 257), static_cast<UInt16>((255 - i) * 257),
                             static_cast<UInt16>(((i * 29) & 255) * 257)};
  }
  return table;
}

// With the screen at 32 bits, an indexed world that is current takes colours to indices of
// its own table: each of its colours, converted and written by the general writers, reads back
// through the platform's copy as that colour.
TEST(GeneralWriters, IndexedWorldsTakeColoursToTheirOwnTablesWhileCurrent) {
  const SInt16 savedDepth = QelGetMainScreenDepth();
  ASSERT_EQ(QelSetMainScreenDepth(32), noErr);
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  for (int depth : {1, 2, 4, 8}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    const int entries = 1 << depth;
    const Rect bounds = {0, 0, 1, static_cast<SInt16>(entries)};
    CTabHandle table = OwnTable(depth);
    ASSERT_NE(table, nullptr);
    GWorldPtr world = nullptr, direct = nullptr;
    ASSERT_EQ(MakeGWorld(&bounds, static_cast<SInt16>(depth), table, 0, &world), noErr);
    ASSERT_EQ(MakeGWorld(&bounds, 32, nullptr, 0, &direct), noErr);
    PixMapHandle pixels = GetGWorldPixMap(world), directPixels = GetGWorldPixMap(direct);
    ASSERT_TRUE(LockPixels(pixels));
    ASSERT_TRUE(LockPixels(directPixels));

    SetGWorld(world, nullptr);
    std::vector<UInt32> values(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
      const RGBColor& colour = (*table)->ctTable[i].rgb;
      // At depth 1 the conversion follows the red channel alone; the lookup is the device's.
      values[static_cast<size_t>(i)] =
          depth == 1 ? static_cast<UInt32>(Color2Index(&colour)) : RGBToDirectPixel(&colour, static_cast<UInt8>(depth));
      EXPECT_EQ(values[static_cast<size_t>(i)], static_cast<UInt32>(i)) << "colour " << i;
    }
    SetPixelRec record;
    PrepareSetPixel(pixels, &record);
    SetPixMapRowValues(&record, &bounds, Point{0, 0}, static_cast<SInt16>(entries), values.data());
    EXPECT_EQ(GetPixMapPixel(&record, Point{0, static_cast<SInt16>(entries - 1)}), static_cast<UInt32>(entries - 1));

    SetGWorld(direct, nullptr);
    ForeColor(blackColor);
    BackColor(whiteColor);
    CopyBits(reinterpret_cast<const BitMap*>(*pixels), reinterpret_cast<const BitMap*>(*directPixels), &bounds, &bounds,
             ditherCopy, nullptr);
    const uint8_t* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(directPixels));
    for (int i = 0; i < entries; ++i) {
      const RGBColor& colour = (*table)->ctTable[i].rgb;
      const uint8_t* p = row + 4 * i;
      EXPECT_EQ((Bytes{p[1], p[2], p[3]}),
                (Bytes{static_cast<uint8_t>(colour.red >> 8), static_cast<uint8_t>(colour.green >> 8),
                       static_cast<uint8_t>(colour.blue >> 8)}))
          << "pixel " << i;
    }
    SetGWorld(savedPort, savedDevice);
    UnlockPixels(pixels);
    UnlockPixels(directPixels);
    DisposeGWorld(world);
    DisposeGWorld(direct);
    DisposeHandle(reinterpret_cast<Handle>(table));
  }
  QelSetMainScreenDepth(savedDepth);
}

}  // namespace
