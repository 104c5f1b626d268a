// The four 16-bit row writers of the PNG decode: colour and mask conversion, the sample step,
// the interlace column selection, and the count and row limits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PixelBuffer.h"
#include "pixels/Pixels.h"

namespace {

enum class Writer { kRGB, kRGBAlpha, kInterlacedRGB, kInterlacedRGBAlpha };

const Writer kAllWriters[] = {Writer::kRGB, Writer::kRGBAlpha, Writer::kInterlacedRGB, Writer::kInterlacedRGBAlpha};

bool HasMask(Writer w) { return w == Writer::kRGBAlpha || w == Writer::kInterlacedRGBAlpha; }

std::string Name(Writer w) {
  switch (w) {
    case Writer::kRGB: return "RGBSampleTo16bitGWorld";
    case Writer::kRGBAlpha: return "RGBAlphaTo16bitGWorld";
    case Writer::kInterlacedRGB: return "InterlacedRGBTo16bitGWorld";
    case Writer::kInterlacedRGBAlpha: return "InterlacedRGBAlphaTo16bitGWorld";
  }
  return "?";
}

void Write(Writer w, const SetPixelRec& image, const SetPixelRec& mask, const UInt8* samples, SInt32 count, SInt32 row,
           Boolean fourBytePixels, UInt8 columnBits = 0xFF) {
  switch (w) {
    case Writer::kRGB: RGBSampleTo16bitGWorld(&image, samples, count, row, fourBytePixels); break;
    case Writer::kRGBAlpha: RGBAlphaTo16bitGWorld(&image, &mask, samples, count, row); break;
    case Writer::kInterlacedRGB:
      InterlacedRGBTo16bitGWorld(&image, samples, count, row, columnBits, fourBytePixels);
      break;
    case Writer::kInterlacedRGBAlpha:
      InterlacedRGBAlphaTo16bitGWorld(&image, &mask, samples, count, row, columnBits);
      break;
  }
}

// Samples on the heap, exactly as long as given, so that a read past the end is caught.
std::unique_ptr<UInt8[]> ExactSamples(const std::vector<UInt8>& bytes) {
  std::unique_ptr<UInt8[]> samples(new UInt8[bytes.size()]);
  if (!bytes.empty()) std::memcpy(samples.get(), bytes.data(), bytes.size());
  return samples;
}

using Bytes = std::vector<uint8_t>;

TEST(PngRowWriters, ColourKeepsFiveHighBitsOfEachChannelHighByteFirst) {
  struct Case {
    UInt8 r, g, b;
    Bytes stored;
  };
  const Case cases[] = {
      // clang-format off
      {255, 0, 0, {0x7C, 0x00}},   {0, 255, 0, {0x03, 0xE0}},   {0, 0, 255, {0x00, 0x1F}},
      {255, 255, 255, {0x7F, 0xFF}}, {200, 100, 50, {0x65, 0x86}}, {8, 8, 8, {0x04, 0x21}},
      {7, 7, 7, {0x00, 0x00}},
      // clang-format on
  };
  for (Writer w : kAllWriters) {
    for (Boolean four : {0, 1}) {
      if (HasMask(w) && !four) continue;  // the alpha writers always take four bytes
      for (const Case& c : cases) {
        PixelBuffer image(1, 1, 16, 2), mask(1, 1, 16, 2);
        const auto samples = ExactSamples(four ? Bytes{c.r, c.g, c.b, 0} : Bytes{c.r, c.g, c.b});
        Write(w, image.Record(), mask.Record(), samples.get(), 1, 0, four, 0x01);
        EXPECT_EQ(image.RowBytes(0, 2), c.stored)
            << Name(w) << " four=" << int(four) << " rgb=" << int(c.r) << "," << int(c.g) << "," << int(c.b);
      }
    }
  }
}

TEST(PngRowWriters, MaskIsTheGreyOfTheInvertedAlphaByte) {
  struct Case {
    UInt8 alpha;
    Bytes stored;
  };
  const Case cases[] = {{0, {0x00, 0x00}}, {128, {0x42, 0x10}}, {127, {0x3D, 0xEF}}, {255, {0x7F, 0xFF}}};
  for (Writer w : {Writer::kRGBAlpha, Writer::kInterlacedRGBAlpha}) {
    for (const Case& c : cases) {
      PixelBuffer image(1, 1, 16, 2), mask(1, 1, 16, 2);
      const UInt8 samples[] = {255, 0, 0, c.alpha};
      Write(w, image.Record(), mask.Record(), samples, 1, 0, 1, 0x01);
      EXPECT_EQ(mask.RowBytes(0, 2), c.stored) << Name(w) << " alpha=" << int(c.alpha);
      EXPECT_EQ(image.RowBytes(0, 2), (Bytes{0x7C, 0x00})) << Name(w);
    }
  }
}

TEST(PngRowWriters, SampleStepIsThreeOrFourBytes) {
  // Sample byte k is 8k, so after the shift each channel shows its byte's position.
  Bytes bytes;
  for (int k = 0; k < 12; ++k) bytes.push_back(static_cast<UInt8>(8 * k));
  for (Writer w : {Writer::kRGB, Writer::kInterlacedRGB}) {
    {
      PixelBuffer image(1, 3, 16, 6), unused(1, 3, 16, 6);
      const auto samples = ExactSamples(Bytes(bytes.begin(), bytes.begin() + 9));  // 3 pixels of 3 bytes
      Write(w, image.Record(), unused.Record(), samples.get(), 3, 0, 0);
      EXPECT_EQ(image.RowBytes(0, 6)[2] << 8 | image.RowBytes(0, 6)[3], 3 << 10 | 4 << 5 | 5) << Name(w);
      EXPECT_EQ(image.RowBytes(0, 6)[4] << 8 | image.RowBytes(0, 6)[5], 6 << 10 | 7 << 5 | 8) << Name(w);
    }
    {
      PixelBuffer image(1, 3, 16, 6), unused(1, 3, 16, 6);
      const auto samples = ExactSamples(bytes);  // 3 pixels of 4 bytes
      Write(w, image.Record(), unused.Record(), samples.get(), 3, 0, 1);
      EXPECT_EQ(image.RowBytes(0, 6)[2] << 8 | image.RowBytes(0, 6)[3], 4 << 10 | 5 << 5 | 6) << Name(w);
      EXPECT_EQ(image.RowBytes(0, 6)[4] << 8 | image.RowBytes(0, 6)[5], 8 << 10 | 9 << 5 | 10) << Name(w);
    }
  }
  // The alpha writers step four bytes and take the fourth as the mask.
  PixelBuffer image(1, 3, 16, 6), mask(1, 3, 16, 6);
  RGBAlphaTo16bitGWorld(&image.Record(), &mask.Record(), bytes.data(), 3, 0);
  EXPECT_EQ(image.RowBytes(0, 6)[2] << 8 | image.RowBytes(0, 6)[3], 4 << 10 | 5 << 5 | 6);
  EXPECT_EQ(mask.RowBytes(0, 6)[2] << 8 | mask.RowBytes(0, 6)[3], 7 << 10 | 7 << 5 | 7);
}

TEST(PngRowWriters, InterlacedWritersWriteOnlySelectedColumns) {
  const SInt32 kCount = 20;
  Bytes bytes(4 * kCount);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<UInt8>(255 - k);  // never the pattern
  for (Writer w : {Writer::kInterlacedRGB, Writer::kInterlacedRGBAlpha}) {
    for (UInt8 bits : {UInt8{0x01}, UInt8{0xAA}, UInt8{0x00}, UInt8{0x81}, UInt8{0xFF}, UInt8{0x10}}) {
      PixelBuffer image(1, kCount, 16, 2 * kCount), mask(1, kCount, 16, 2 * kCount);
      Write(w, image.Record(), mask.Record(), bytes.data(), kCount, 0, 1, bits);
      std::vector<int> expected;
      for (int i = 0; i < kCount; ++i)
        if (bits & (1 << (i % 8))) expected.insert(expected.end(), {2 * i, 2 * i + 1});
      EXPECT_EQ(image.Changed(), expected) << Name(w) << " bits=" << int(bits);
      if (HasMask(w)) {
        EXPECT_EQ(mask.Changed(), expected) << Name(w) << " bits=" << int(bits);
      }
      // Each written pixel comes from its own sample, not from the first selected one.
      for (int i = 0; i < kCount; ++i) {
        if (!(bits & (1 << (i % 8)))) continue;
        const UInt8* s = &bytes[static_cast<size_t>(4 * i)];
        const int pixel = (s[0] >> 3) << 10 | (s[1] >> 3) << 5 | (s[2] >> 3);
        EXPECT_EQ(image.At(0, 2 * i) << 8 | image.At(0, 2 * i + 1), pixel) << Name(w) << " column " << i;
      }
    }
  }
  // Columns 0, 8 and 16 of a three-byte row.
  PixelBuffer image(1, kCount, 16, 2 * kCount), unused(1, 1, 16, 2);
  InterlacedRGBTo16bitGWorld(&image.Record(), bytes.data(), kCount, 0, 0x01, 0);
  EXPECT_EQ(image.Changed(), (std::vector<int>{0, 1, 16, 17, 32, 33}));
}

TEST(PngRowWriters, RowsThatDoNotFitAreSkippedWhole) {
  struct Case {
    const char* what;
    SInt32 count;
    SInt32 row;
    UInt8 pixelSize;
    bool writes;
  };
  // A 4-pixel wide, 3-row image.
  const Case cases[] = {
      // clang-format off
      {"count equal to the right edge", 4, 1, 16, true},
      {"count one beyond the right edge", 5, 1, 16, false},
      {"last row", 4, 2, 16, true},
      {"row equal to the bottom edge", 4, 3, 16, false},
      {"negative row", 4, -1, 16, false},
      {"a 32-bit record", 4, 1, 32, false},
      {"an 8-bit record", 4, 1, 8, false},
      // clang-format on
  };
  const Bytes bytes(16, 0x40);
  for (Writer w : kAllWriters) {
    for (const Case& c : cases) {
      PixelBuffer image(3, 4, 16, 8), mask(3, 4, 16, 8);
      image.Record().pixelSize = c.pixelSize;
      Write(w, image.Record(), mask.Record(), bytes.data(), c.count, c.row, 1);
      if (!c.writes) {
        EXPECT_TRUE(image.Unchanged()) << Name(w) << ": " << c.what;
        EXPECT_TRUE(mask.Unchanged()) << Name(w) << ": " << c.what;
        continue;
      }
      std::vector<int> expected;
      for (int i = 0; i < 8; ++i) expected.push_back(c.row * 8 + i);
      EXPECT_EQ(image.Changed(), expected) << Name(w) << ": " << c.what;
      if (HasMask(w)) {
        EXPECT_EQ(mask.Changed(), expected) << Name(w) << ": " << c.what;
      }
    }
  }
}

TEST(PngRowWriters, AddressFromFirstRowAndColumnIgnoringOffsetsAndMaskShape) {
  // The offsets and the bounds' top and left play no part, nor the mask record's depth and
  // bounds: only its base address and row bytes.
  PixelBuffer image(3, 2, 16, 4), mask(3, 2, 16, 4);
  image.Record().vOffset = 1;
  image.Record().hOffset = 1;
  image.Record().bounds = Rect{1, 1, 3, 2};
  mask.Record().pixelSize = 1;
  mask.Record().bounds = Rect{0, 0, 0, 0};
  const UInt8 samples[] = {255, 255, 255, 255, 255, 255, 255, 255};
  RGBAlphaTo16bitGWorld(&image.Record(), &mask.Record(), samples, 2, 2);
  EXPECT_EQ(image.Changed(), (std::vector<int>{8, 9, 10, 11}));
  EXPECT_EQ(mask.Changed(), (std::vector<int>{8, 9, 10, 11}));
}

TEST(PngRowWriters, NullArgumentsWriteNothing) {
  PixelBuffer image(1, 2, 16, 4), mask(1, 2, 16, 4);
  const UInt8 samples[8] = {};
  RGBSampleTo16bitGWorld(nullptr, samples, 2, 0, 1);
  RGBSampleTo16bitGWorld(&image.Record(), nullptr, 2, 0, 1);
  RGBAlphaTo16bitGWorld(&image.Record(), nullptr, samples, 2, 0);
  InterlacedRGBAlphaTo16bitGWorld(&image.Record(), nullptr, samples, 2, 0, 0xFF);
  EXPECT_TRUE(image.Unchanged());
  EXPECT_TRUE(mask.Unchanged());
}

// The vector path must store exactly what the plain loop stores, and nothing else, for every
// sample step, column set and count: around the multiples of eight where the kernels hand over
// to the loop, and long rows. Samples sit in exactly sized heap blocks, so that a read past the
// row is caught by the sanitizer build; outputs are compared with their guard bytes.
TEST(PngRowWriters, VectorPathStoresWhatThePlainLoopStores) {
  using qel::pixels::TPackPath;
  std::mt19937 random(20240611);
  std::vector<SInt32> counts;
  for (SInt32 c = 0; c <= 41; ++c) counts.push_back(c);
  for (SInt32 c : {63, 64, 65, 127, 1000, 3839, 3840}) counts.push_back(c);
  constexpr size_t kGuard = 32;
  struct Output {
    Bytes image, mask;
  };
  for (int step : {3, 4, 0}) {  // 0: four bytes with the mask
    for (unsigned bits = 0; bits < 256; ++bits) {
      // Every column set on short rows; the ones the passes use on all rows.
      const bool passSet =
          bits == 0xFF || bits == 0x01 || bits == 0x10 || bits == 0x11 || bits == 0x44 || bits == 0x55 || bits == 0xAA;
      for (SInt32 count : counts) {
        if (!passSet && count > 41) continue;
        const size_t stride = step == 3 ? 3 : 4;
        Bytes bytes(stride * static_cast<size_t>(count));
        for (UInt8& b : bytes) b = static_cast<UInt8>(random());
        const auto samples = ExactSamples(bytes);
        auto run = [&](TPackPath path) {
          Output out{Bytes(2 * kGuard + 2 * static_cast<size_t>(count), PixelBuffer::kPattern),
                     Bytes(2 * kGuard + 2 * static_cast<size_t>(count), PixelBuffer::kPattern)};
          if (step == 0)
            qel::pixels::PackColourAndMaskRow(path, out.image.data() + kGuard, out.mask.data() + kGuard, samples.get(),
                                              count, static_cast<UInt8>(bits));
          else
            qel::pixels::PackColourRow(path, out.image.data() + kGuard, samples.get(), count, step,
                                       static_cast<UInt8>(bits));
          return out;
        };
        const Output plain = run(TPackPath::kPlain);
        const Output vector = run(TPackPath::kVector);
        ASSERT_EQ(vector.image, plain.image) << "step " << step << " bits " << bits << " count " << count;
        ASSERT_EQ(vector.mask, plain.mask) << "step " << step << " bits " << bits << " count " << count;
      }
    }
  }
}

// The exported writers take the vector path on whole rows: a long row of known samples
// comes out as the per-pixel formula says, in both the image and the mask.
TEST(PngRowWriters, LongRowsMatchThePixelFormula) {
  const SInt32 kCount = 77;
  Bytes bytes(4 * kCount);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<UInt8>(k * 37 + 11);
  for (Writer w : kAllWriters) {
    for (Boolean four : {0, 1}) {
      if (HasMask(w) && !four) continue;
      PixelBuffer image(1, kCount, 16, 2 * kCount), mask(1, kCount, 16, 2 * kCount);
      const auto samples = ExactSamples(four ? bytes : Bytes(bytes.begin(), bytes.begin() + 3 * kCount));
      Write(w, image.Record(), mask.Record(), samples.get(), kCount, 0, four, 0xFF);
      for (int i = 0; i < kCount; ++i) {
        const UInt8* s = &bytes[static_cast<size_t>((four ? 4 : 3) * i)];
        const int pixel = (s[0] >> 3) << 10 | (s[1] >> 3) << 5 | (s[2] >> 3);
        ASSERT_EQ(image.At(0, 2 * i) << 8 | image.At(0, 2 * i + 1), pixel) << Name(w) << " column " << i;
        if (HasMask(w)) {
          const int grey = (s[3] >> 3) * 0x421;
          ASSERT_EQ(mask.At(0, 2 * i) << 8 | mask.At(0, 2 * i + 1), grey) << Name(w) << " column " << i;
        }
      }
    }
  }
}

}  // namespace
