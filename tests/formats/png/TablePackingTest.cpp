// The table-driven row writers against the per-pixel formula: palette indices of every depth
// and samples of every layout through a correction table, every column set, row lengths that
// end inside a byte of indices and inside a group of eight, and the guards.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "PixelBuffer.h"
#include "png/PngTablePacking.h"
#include "png/PngTablePackingWide.h"

namespace {

using qel::png::TColourTables;
using qel::png::TSampleKind;
using Bytes = std::vector<uint8_t>;

int Stored(const PixelBuffer& buffer, int column) {
  return buffer.At(0, 2 * column) << 8 | buffer.At(0, 2 * column + 1);
}

int Pixel(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// A correction that moves every level somewhere else, so that a missed lookup shows.
TColourTables ScrambledTables(uint8_t levels[256]) {
  for (int c = 0; c < 256; ++c) levels[c] = uint8_t(c * 167 + 89);
  TColourTables tables;
  qel::png::MakeColourTables(levels, tables);
  return tables;
}

// Row bytes on the heap, exactly as long as the row, so that a read past its end is caught.
std::unique_ptr<UInt8[]> Exact(const Bytes& bytes) {
  std::unique_ptr<UInt8[]> row(new UInt8[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::copy(bytes.begin(), bytes.end(), row.get());
  return row;
}

const UInt8 kColumnSets[] = {0xFF, 0x01, 0x10, 0x11, 0x44, 0x55, 0xAA, 0x00, 0x93};

TEST(TablePacking, IndicesOfEveryDepthBecomeTheirPaletteEntries) {
  std::mt19937 random(7);
  UInt16 palette[256];
  std::vector<int> pixels(256);
  for (int i = 0; i < 256; ++i) {
    pixels[size_t(i)] = int(random() & 0x7FFF);
    palette[i] = qel::png::StoredPixel(UInt16(pixels[size_t(i)]));
  }
  for (int depth : {1, 2, 4, 8})
    for (UInt8 columns : kColumnSets)
      for (SInt32 count : {0, 1, 3, 7, 8, 9, 15, 17, 64, 101}) {
        Bytes row((size_t(count) * depth + 7) / 8);
        for (uint8_t& b : row) b = uint8_t(random());
        const auto indices = Exact(row);
        PixelBuffer image(1, count, 16, 2 * count + 2);
        ASSERT_TRUE(qel::png::WritePaletteRow(&image.Record(), indices.get(), count, 0, depth, palette, columns));
        for (int i = 0; i < count; ++i) {
          const int bit = i * depth;
          const int index = (row[size_t(bit / 8)] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
          if (columns & (1 << (i % 8)))
            ASSERT_EQ(Stored(image, i), pixels[size_t(index)]) << "depth " << depth << " column " << i;
          else
            ASSERT_EQ(Stored(image, i), PixelBuffer::kPattern << 8 | PixelBuffer::kPattern) << "column " << i;
        }
        // Nothing past the row's last pixel.
        ASSERT_EQ(image.At(0, 2 * count), PixelBuffer::kPattern);
      }
}

TEST(TablePacking, SamplesOfEveryLayoutAreCorrectedThenPackedAlphaUncorrected) {
  uint8_t levels[256];
  const TColourTables tables = ScrambledTables(levels);
  std::mt19937 random(11);
  for (TSampleKind kind : {TSampleKind::kGrey, TSampleKind::kGreyAlpha, TSampleKind::kRGB, TSampleKind::kRGBA})
    for (bool withMask : {true, false})
      for (UInt8 columns : kColumnSets)
        for (SInt32 count : {0, 1, 8, 13, 40}) {
          const int step = qel::png::SampleStep(kind);
          Bytes row(size_t(count * step));
          for (uint8_t& b : row) b = uint8_t(random());
          const auto samples = Exact(row);
          PixelBuffer image(1, count, 16, 2 * count + 2), mask(1, count, 16, 2 * count + 2);
          ASSERT_TRUE(qel::png::WriteSampleRow(&image.Record(), withMask ? &mask.Record() : nullptr, samples.get(),
                                               count, 0, kind, tables, columns));
          const bool grey = kind == TSampleKind::kGrey || kind == TSampleKind::kGreyAlpha;
          const bool writesMask = withMask && qel::png::SampleHasAlpha(kind);
          for (int i = 0; i < count; ++i) {
            const uint8_t* s = &row[size_t(i * step)];
            const bool selected = columns & (1 << (i % 8));
            const int untouched = PixelBuffer::kPattern << 8 | PixelBuffer::kPattern;
            const int colour = grey ? Pixel(levels[s[0]], levels[s[0]], levels[s[0]])
                                    : Pixel(levels[s[0]], levels[s[1]], levels[s[2]]);
            ASSERT_EQ(Stored(image, i), selected ? colour : untouched) << int(kind) << " column " << i;
            const int inverted = 255 - s[step - 1];
            ASSERT_EQ(Stored(mask, i), writesMask && selected ? Pixel(inverted, inverted, inverted) : untouched)
                << int(kind) << " mask column " << i;
          }
          ASSERT_EQ(image.At(0, 2 * count), PixelBuffer::kPattern);
        }
}

// Whole rows of every length around the kernels' blocks, on exact-length rows: the vector
// path stores what the plain path stores, to the byte, and nothing past the row.
TEST(TablePacking, VectorPathStoresWhatThePlainLoopStores) {
  using qel::pixels::TPackPath;
  RecordProperty("wide kernels", qel::png::WideIndexKernel() != nullptr ? "AVX-512" : "none on this processor");
  uint8_t levels[256];
  const TColourTables tables = ScrambledTables(levels);
  std::mt19937 random(13);
  UInt16 palette[256];
  for (UInt16& entry : palette) entry = UInt16(random());
  std::vector<SInt32> counts;
  for (SInt32 c = 0; c <= 70; ++c) counts.push_back(c);
  for (SInt32 c : {127, 128, 129, 1000, 3839, 3840}) counts.push_back(c);
  constexpr size_t kGuard = 64;
  const TSampleKind kinds[] = {TSampleKind::kGrey, TSampleKind::kGreyAlpha, TSampleKind::kRGB, TSampleKind::kRGBA};
  for (int layout = -1; layout < 4; ++layout)  // -1: 8-bit palette indices
    for (bool withMask : {true, false})
      for (SInt32 count : counts) {
        const int step = layout < 0 ? 1 : qel::png::SampleStep(kinds[layout]);
        Bytes row(size_t(count * step));
        for (uint8_t& b : row) b = uint8_t(random());
        const auto samples = Exact(row);
        auto run = [&](TPackPath path) {
          std::pair<Bytes, Bytes> out{Bytes(2 * kGuard + 2 * size_t(count), 0xA5),
                                      Bytes(2 * kGuard + 2 * size_t(count), 0xA5)};
          if (layout < 0)
            qel::png::PackIndexRow(path, out.first.data() + kGuard, samples.get(), count, 8, palette, 0xFF);
          else
            qel::png::PackSampleRow(path, out.first.data() + kGuard, withMask ? out.second.data() + kGuard : nullptr,
                                    samples.get(), count, kinds[layout], tables, 0xFF);
          return out;
        };
        const auto plain = run(TPackPath::kPlain);
        const auto vector = run(TPackPath::kVector);
        ASSERT_EQ(vector.first, plain.first) << "layout " << layout << " count " << count;
        ASSERT_EQ(vector.second, plain.second) << "layout " << layout << " count " << count;
      }
}

// The alpha kernel on rows of every length around its block of 16 pixels: each pixel's fourth
// byte becomes its table entry, the other bytes and the pixels it leaves to the plain loop stay.
TEST(TablePacking, FourthByteKernelLooksUpOnlyTheAlphaOfWholeBlocks) {
  const qel::png::TWideByteKernel kernel = qel::png::WideFourthByteKernel();
  if (kernel == nullptr) GTEST_SKIP() << "no AVX-512 on this processor";
  uint8_t table[256];
  for (int c = 0; c < 256; ++c) table[c] = uint8_t(c * 101 + 7);
  std::mt19937 random(29);
  for (SInt32 count : {0, 1, 15, 16, 17, 31, 32, 33, 300}) {
    Bytes row(4 * size_t(count));
    for (uint8_t& b : row) b = uint8_t(random());
    const auto pixels = Exact(row);
    const SInt32 done = kernel(pixels.get(), count, table);
    ASSERT_EQ(done, count / 16 * 16) << "count " << count;
    for (size_t i = 0; i < row.size(); ++i) {
      const bool looked = i % 4 == 3 && SInt32(i / 4) < done;
      ASSERT_EQ(pixels[i], looked ? table[row[i]] : row[i]) << "count " << count << " byte " << i;
    }
  }
}

// The bit kernel on rows of every length around its block of 16 pixels: pixel k's bit is set
// exactly when the table's entry for its fourth byte is not 0, and the bitmap bytes past the
// blocks it did stay as they were.
TEST(TablePacking, FourthByteBitKernelNotesTheTableOfWholeBlocks) {
  const qel::png::TWideBitKernel kernel = qel::png::WideFourthByteBitKernel();
  if (kernel == nullptr) GTEST_SKIP() << "no AVX-512 on this processor";
  uint8_t table[256];
  for (int c = 0; c < 256; ++c) table[c] = uint8_t(c % 3 == 0 ? 0 : c);
  std::mt19937 random(31);
  for (SInt32 count : {0, 1, 15, 16, 17, 31, 32, 33, 300}) {
    Bytes row(4 * size_t(count));
    for (uint8_t& b : row) b = uint8_t(random());
    const auto pixels = Exact(row);
    Bytes bits(size_t(count) / 8 + 2, 0xA5);
    const SInt32 done = kernel(pixels.get(), count, table, bits.data());
    ASSERT_EQ(done, count / 16 * 16) << "count " << count;
    for (SInt32 k = 0; k < done; ++k)
      ASSERT_EQ((bits[size_t(k) >> 3] >> (k & 7)) & 1, table[row[4 * size_t(k) + 3]] != 0 ? 1 : 0)
          << "count " << count << " pixel " << k;
    for (size_t b = size_t(done) / 8; b < bits.size(); ++b) ASSERT_EQ(bits[b], 0xA5) << "count " << count;
  }
}

TEST(TablePacking, RowsThatDoNotFitAreSkippedWhole) {
  uint8_t levels[256];
  const TColourTables tables = ScrambledTables(levels);
  UInt16 palette[256] = {};
  const Bytes row(64, 0x5A);
  struct Case {
    const char* what;
    SInt32 count, row;
    UInt8 depth;
    int indexDepth;
  };
  const Case cases[] = {
      {"count past the right edge", 9, 0, 16, 8},
      {"row at the bottom edge", 8, 2, 16, 8},
      {"negative row", 8, -1, 16, 8},
      {"depth 32", 8, 0, 32, 8},
      {"index depth 3", 8, 0, 16, 3},
  };
  for (const Case& c : cases) {
    PixelBuffer image(2, 8, c.depth, 40), mask(2, 8, 16, 40);
    EXPECT_FALSE(qel::png::WritePaletteRow(&image.Record(), row.data(), c.count, c.row, c.indexDepth, palette, 0xFF))
        << c.what;
    if (c.indexDepth == 8) {
      EXPECT_FALSE(qel::png::WriteSampleRow(&image.Record(), &mask.Record(), row.data(), c.count, c.row,
                                            TSampleKind::kRGBA, tables, 0xFF))
          << c.what;
    }
    EXPECT_TRUE(image.Unchanged()) << c.what;
    EXPECT_TRUE(mask.Unchanged()) << c.what;
  }
}

}  // namespace
