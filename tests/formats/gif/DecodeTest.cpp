// What the GIF plug-in stores for each image of a file: an 8-bit frame of the image's size
// whose pixels show the image's colours through the frame's table (local, else global, else
// black), a 1-bit mask exactly where a transparent index is named, and the comments.
// The expected colours come from the description the file was written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include <qelplatform/QelPlatformHost.h>

#include "GifHarness.h"

namespace {

// The colours an image must show: its indices through the table that applies to it, as the
// display shows them.
std::vector<TGifColor> ExpectedColors(const TGifDesc& desc, const TGifImageDesc& image) {
  std::vector<TGifColor> table = !image.localTable.empty() ? image.localTable : desc.globalTable;
  if (desc.dropGlobalTable && image.localTable.empty()) {
    table.clear();
    table.assign(256, TGifColor{0, 0, 0});
  }
  std::vector<TGifColor> colors;
  for (uint8_t index : image.pixels) colors.push_back(OnTheDisplay(table.at(index)));
  return colors;
}

TGifImageDesc Image(int left, int top, int width, int height, int colors, int seed = 0) {
  TGifImageDesc image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.pixels = PatternPixels(width, height, colors, seed);
  return image;
}

TGifDesc Still(int width, int height, int globalEntries) {
  TGifDesc desc;
  desc.width = width;
  desc.height = height;
  desc.globalTable = DistinctTable(globalEntries);
  desc.images.push_back(Image(0, 0, width, height, globalEntries));
  return desc;
}

struct TStoredCase {
  std::string what;
  TGifDesc desc;
};

std::vector<TStoredCase> StoredCases() {
  std::vector<TStoredCase> cases;
  for (int entries : {2, 4, 16, 128, 256}) {
    cases.push_back({"global table of " + std::to_string(entries), Still(13, 7, entries)});
    TGifDesc local = Still(13, 7, 16);
    local.images[0].localTable = DistinctTable(entries, 3);
    local.images[0].pixels = PatternPixels(13, 7, entries, 1);
    cases.push_back({"local table of " + std::to_string(entries) + " over a global one", local});
    TGifDesc onlyLocal = local;
    onlyLocal.globalTable.clear();
    cases.push_back({"local table of " + std::to_string(entries) + ", no global one", onlyLocal});
  }
  for (int height : {1, 2, 3, 5, 8, 9, 37}) {
    TGifDesc desc = Still(11, height, 16);
    desc.images[0].interlaced = true;
    cases.push_back({"interlaced, " + std::to_string(height) + " rows", desc});
  }
  {
    TGifDesc desc = Still(10, 6, 4);
    desc.dropGlobalTable = true;
    cases.push_back({"no colour table at all", desc});
  }
  {
    TGifDesc desc = Still(17, 9, 16);
    desc.images[0].hasControl = true;
    desc.images[0].transparent = 5;
    cases.push_back({"transparent index", desc});
    desc.images[0].interlaced = true;
    cases.push_back({"transparent index, interlaced", desc});
    desc.images[0].transparent = 15;
    desc.images[0].pixels = PatternPixels(17, 9, 8);
    cases.push_back({"transparent index no pixel uses", desc});
  }
  {
    // Noise over 256 colours codes poorly: the coder fills its 4096-entry table and clears it
    // again several times in one image.
    TGifDesc desc = Still(120, 90, 256);
    desc.images[0].pixels = NoisePixels(120, 90, 256, 7);
    cases.push_back({"LZW table filled and cleared", desc});
  }
  {
    // Several images of other sizes at offsets, two touching the screen's right and bottom
    // edges, one with no table of its own and one with a table of its own.
    TGifDesc desc;
    desc.width = 40;
    desc.height = 30;
    desc.globalTable = DistinctTable(16);
    desc.images.push_back(Image(0, 0, 40, 30, 16));
    desc.images.push_back(Image(5, 3, 10, 8, 16, 2));
    desc.images.push_back(Image(31, 21, 9, 9, 16, 4));
    desc.images.back().localTable = DistinctTable(16, 5);
    desc.images.push_back(Image(0, 29, 40, 1, 16, 6));
    desc.images.push_back(Image(39, 0, 1, 30, 16, 8));
    cases.push_back({"frames at offsets and edges", desc});
  }
  return cases;
}

TEST(GifStoredFrames, EachImageIsAnEightBitFrameShowingItsColoursThroughItsTable) {
  for (const TStoredCase& c : StoredCases()) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = WriteGif(c.desc);
    const TGifOutcome outcome = DecodeGifBytes(file);
    ASSERT_EQ(outcome.made, noErr);
    EXPECT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.renderingDone, std::vector<OSErr>{noErr});
    ASSERT_EQ(outcome.gotRects.size(), 1u);
    const Rect screen = outcome.gotRects[0];
    EXPECT_EQ(screen.right - screen.left, c.desc.width);
    EXPECT_EQ(screen.bottom - screen.top, c.desc.height);
    ASSERT_EQ(outcome.frames.size(), c.desc.images.size());
    for (size_t i = 0; i < c.desc.images.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const TGifImageDesc& image = c.desc.images[i];
      const TGifFrame& frame = outcome.frames[i];
      EXPECT_EQ(frame.width, image.width);
      EXPECT_EQ(frame.height, image.height);
      EXPECT_EQ(frame.depth, 8);
      EXPECT_TRUE(frame.pixels == ExpectedColors(c.desc, image)) << "the frame's colours differ";
      EXPECT_EQ(frame.hasMask, image.transparent >= 0);
      if (frame.hasMask) {
        std::vector<uint8_t> opaque;
        for (uint8_t index : image.pixels) opaque.push_back(index != image.transparent);
        EXPECT_EQ(frame.opaque, opaque);
      }
    }
  }
}

// GIF colours are sRGB content: on an sRGB screen (2.2) the frame keeps the file's colours
// exactly; for other display gammas every colour goes through the bundle's correction table
// (held against libpng's correction in the PNG gamma-table test).
TEST(GifDisplayGamma, ColoursAreCorrectedAsSRGBContentForTheDisplay) {
  TGifDesc desc = Still(16, 16, 256);
  for (int i = 0; i < 256; ++i) desc.images[0].pixels[size_t(i)] = uint8_t(i);
  desc.globalTable.clear();
  for (int i = 0; i < 256; ++i) desc.globalTable.push_back(TGifColor{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  const std::vector<uint8_t> file = WriteGif(desc);
  for (double gamma : {2.2, kQelDefaultDisplayGamma, 1.0, 2.6}) {
    SCOPED_TRACE("display gamma " + std::to_string(gamma));
    ASSERT_EQ(QelSetDisplayGamma(gamma), noErr);
    const TGifOutcome outcome = DecodeGifBytes(file);
    ASSERT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frames.size(), 1u);
    const std::vector<TGifColor>& shown = outcome.frames[0].pixels;
    int changed = 0;
    for (int i = 0; i < 256; ++i) {
      const TGifColor stored = desc.globalTable[size_t(i)];
      EXPECT_EQ(shown[size_t(i)], OnTheDisplay(stored)) << "entry " << i;
      changed += shown[size_t(i)] == stored ? 0 : 1;
    }
    if (gamma == 2.2) {
      EXPECT_EQ(changed, 0);
    } else {
      EXPECT_GT(changed, 200);
      // Black and white stay; a mid grey moves the way the screen needs.
      EXPECT_EQ(shown[0].r, 0);
      EXPECT_EQ(shown[255].r, 255);
      EXPECT_EQ(shown[128].r < 128, gamma < 2.2);
    }
  }
  QelSetDisplayGamma(kQelDefaultDisplayGamma);
}

TEST(GifStoredFrames, TheFilledCodeTableCaseCodesMoreThanOneTableHolds) {
  // The case above is only a test of clearing when its data need more codes than 4096
  // entries of at most 12 bits give before the table is full.
  TGifDesc desc = Still(120, 90, 256);
  desc.images[0].pixels = NoisePixels(120, 90, 256, 7);
  const std::vector<uint8_t> file = WriteGif(desc);
  const size_t data = ImageDataOffset(file, ImageDescriptorOffsets(file).at(0));
  EXPECT_GT(file.size() - data, 4096u * 12 / 8);
}

// Image data written code by code, in every shape an encoder may give them: the decoder must
// give exactly the colours the codes stand for.
TEST(GifLzwData, CodesOfEveryLegalShapeGiveTheirColours) {
  struct TCase {
    const char* what;
    int colors;  // of the global table, so the minimum code size is its bits (at least 2)
    std::vector<uint8_t> pixels;
    std::vector<int> codes;
  };
  auto literals = [](const std::vector<uint8_t>& pixels, int clearCode, int clearEvery) {
    std::vector<int> codes;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (clearEvery > 0 && i % clearEvery == 0) codes.push_back(clearCode);
      codes.push_back(pixels[i]);
    }
    return codes;
  };
  const std::vector<uint8_t> noise256 = NoisePixels(120, 90, 256, 5);
  const std::vector<uint8_t> noise4 = NoisePixels(120, 90, 4, 6);
  std::vector<TCase> cases;
  {
    // Past 4096 entries the table stays as it is and the codes stay 12 bits wide.
    std::vector<int> codes = literals(noise256, 256, 0);
    codes.insert(codes.begin(), 256);
    codes.push_back(257);
    cases.push_back({"one colour a code, never cleared past the full table, 8 bits", 256, noise256, codes});
  }
  {
    std::vector<int> codes = literals(noise4, 4, 0);
    codes.insert(codes.begin(), 4);
    codes.push_back(5);
    cases.push_back({"one colour a code, never cleared past the full table, 2 bits", 4, noise4, codes});
  }
  {
    std::vector<int> codes = literals(noise4, 4, 1);
    codes.push_back(5);
    cases.push_back({"a clear code before every colour", 4, noise4, codes});
  }
  {
    // No clear code first, no end code after the last pixel.
    cases.push_back({"neither clear nor end code", 4, noise4, literals(noise4, 4, 0)});
  }
  {
    // Codes after the last pixel are never read.
    std::vector<int> codes = literals(noise4, 4, 0);
    codes.insert(codes.end(), {1, 2, 3, 4, 0, 5});
    cases.push_back({"codes after the last pixel", 4, noise4, codes});
  }
  {
    // 6, 7 and 8 each name the entry being made: the string before and its first colour
    // (1 1, 1 1 1, 1 1 1 1; 8 is the first code of 4 bits); 2 3 end the 12 pixels.
    const std::vector<uint8_t> pixels = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3};
    cases.push_back({"a code for the entry being made", 4, pixels, {4, 1, 6, 7, 8, 2, 3, 5}});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int width = c.pixels.size() == 12 ? 4 : 120;
    const int height = static_cast<int>(c.pixels.size()) / width;
    TGifDesc desc = Still(width, height, c.colors);
    desc.images[0].pixels = c.pixels;
    std::vector<uint8_t> file = WriteGif(desc);
    ReplaceImageData(file, ImageDescriptorOffsets(file).at(0), LzwSubBlocks(c.codes, c.colors == 256 ? 8 : 2));
    const TGifOutcome outcome = DecodeGifBytes(file);
    EXPECT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_TRUE(outcome.frames[0].pixels == ExpectedColors(desc, desc.images[0])) << "the frame's colours differ";
  }
}

// Repetitive images give strings of hundreds of indices, longer than a row: they are written
// whole, across row ends and in interlaced row order, with every index in its place.
TEST(GifLzwData, LongStringsAcrossRowsGiveTheirColours) {
  struct TCase {
    const char* what;
    int width, height, colors;
    bool interlaced;
    uint8_t (*pixel)(int x, int y);
  };
  const TCase cases[] = {
      {"a diagonal pattern of period 7, rows of 37", 37, 300, 16, false,
       [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 7); }},
      {"the same, interlaced", 37, 300, 16, true, [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 7); }},
      {"one colour for half the image, then a staircase, rows of 1001", 1001, 40, 256, false,
       [](int x, int y) { return static_cast<uint8_t>(y < 20 ? 200 : (x / 3 + y) % 5); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TGifDesc desc = Still(c.width, c.height, c.colors);
    desc.images[0].interlaced = c.interlaced;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) desc.images[0].pixels[static_cast<size_t>(y * c.width + x)] = c.pixel(x, y);
    const std::vector<uint8_t> file = WriteGif(desc);
    // The fixture is what it claims: its codes stand for more than ten indices on average.
    const size_t data = file.size() - ImageDataOffset(file, ImageDescriptorOffsets(file).at(0));
    EXPECT_LT(data * 10, desc.images[0].pixels.size());
    const TGifOutcome outcome = DecodeGifBytes(file);
    EXPECT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_TRUE(outcome.frames[0].pixels == ExpectedColors(desc, desc.images[0])) << "the frame's colours differ";
  }
}

TEST(GifComments, CommentsAreJoinedByLineBreaksAndCutToWhatTheObjectKeeps) {
  struct TCase {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> atEnd;
    std::string expected;
  };
  const std::string longText(300, 'x');
  const TCase cases[] = {
      // clang-format off
      {"none", {}, {}, ""},
      {"one", {"made by a test"}, {}, "made by a test"},
      {"before the image and after it", {"first", "second"}, {"third"}, "first\nsecond\nthird"},
      {"longer than the object keeps", {longText}, {"never seen"}, longText.substr(0, 255)},
      // clang-format on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TGifDesc desc = Still(4, 4, 4);
    desc.images[0].commentsBefore = c.before;
    desc.commentsAtEnd = c.atEnd;
    const TGifOutcome outcome = DecodeGifBytes(WriteGif(desc));
    EXPECT_EQ(outcome.decoded, noErr);
    EXPECT_EQ(outcome.comment, c.expected);
  }
}

TEST(GifDataCheck, AcceptsBothSignaturesWhateverTheNameAndNothingElse) {
  PluginBundle& bundle = GifBundle();
  const std::vector<uint8_t> file = WriteGif(Still(3, 3, 2));
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name;
    bool accepted;
  };
  std::vector<uint8_t> gif87 = file;
  gif87[4] = '7';
  std::vector<uint8_t> gif88 = file;
  gif88[4] = '8';
  const TCase cases[] = {
      // clang-format off
      {"GIF89a", file, "picture.gif", true},
      {"GIF87a", gif87, "picture.gif", true},
      {"GIF89a under a PNG name", file, "picture.png", true},
      {"GIF88a", gif88, "picture.gif", false},
      {"five bytes", std::vector<uint8_t>(file.begin(), file.begin() + 5), "picture.gif", false},
      {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "picture.gif", false},
      // clang-format on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bundle.CanHandleData(bundle.bundle, c.bytes.data(), static_cast<SInt32>(c.bytes.size()), "", c.name) != 0,
              c.accepted);
  }
}

}  // namespace

namespace {

// Delays play as browsers play them (Chromium, Firefox, WebKit): 10 ms or less, or no control
// extension at all, is 100 ms (6 ticks); others are rounded to the nearest tick. Disposal 4
// is "restore to previous", as Chromium, Firefox and Wuffs read it.
TEST(GifFrameSettings, PlaceDelayDisposalAndInputComeFromEachImagesControlExtension) {
  struct TFrameCase {
    int left, top, width, height;
    bool hasControl;
    int delay, disposal;
    bool userInput;
    UInt32 ticks;
    SInt16 storedDisposal;
  };
  const TFrameCase frames[] = {
      // clang-format off
      {0, 0, 20, 16, false, 0, 0, false, 6, kDisposeNone},
      {3, 2, 5, 4, true, 0, 0, false, 6, kDisposeNone},
      {15, 12, 5, 4, true, 1, 1, true, 6, kDisposeNone},
      {0, 15, 20, 1, true, 7, 2, false, 4, kDisposeToBackground},
      {0, 0, 3, 3, true, 3, 0, false, 2, kDisposeNone},  // 1.8 ticks: 2, not 1
      {19, 0, 1, 16, true, 100, 3, true, 60, kDisposeToPrevious},
      {2, 2, 3, 3, true, 2, 4, false, 1, kDisposeToPrevious},
      {1, 1, 2, 2, true, 65535, 0, false, 39321, kDisposeNone},
      // clang-format on
  };
  TGifDesc desc;
  desc.width = 20;
  desc.height = 16;
  desc.globalTable = DistinctTable(4);
  for (const TFrameCase& f : frames) {
    TGifImageDesc image = Image(f.left, f.top, f.width, f.height, 4);
    image.hasControl = f.hasControl;
    image.delay = f.delay;
    image.disposal = f.disposal;
    image.userInput = f.userInput;
    desc.images.push_back(image);
  }
  const TGifOutcome outcome = DecodeGifBytes(WriteGif(desc));
  ASSERT_EQ(outcome.decoded, noErr);
  ASSERT_EQ(outcome.frames.size(), std::size(frames));
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const TFrameCase& f = frames[i];
    const TGifFrame& frame = outcome.frames[i];
    const Rect place = {SInt16(f.top), SInt16(f.left), SInt16(f.top + f.height), SInt16(f.left + f.width)};
    EXPECT_TRUE(frame.bounds == place);
    EXPECT_EQ(frame.delayTicks, f.ticks);
    EXPECT_EQ(frame.disposal, f.storedDisposal);
    EXPECT_EQ(frame.userInput, f.userInput);
  }
}

TEST(GifLooping, OneImageIsStillAndAnimationsPlayAsBrowsersPlayThem) {
  struct TCase {
    const char* what;
    int images;
    int loopCount;  // -1: no NETSCAPE2.0 extension
    bool looping;
    SInt16 passes;  // the image layer's loop count: passes before the animation stops
  };
  const TCase cases[] = {
      // clang-format off
      {"one image", 1, -1, false, 0},
      {"one image with a loop count", 1, 3, false, 0},
      {"no loop count: once", 2, -1, true, 1},
      {"loop count 0: endless", 2, 0, true, 0},
      {"loop count 1: two passes", 3, 1, true, 2},
      {"loop count 3: four passes", 2, 3, true, 4},
      // clang-format on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TGifDesc desc = Still(6, 5, 4);
    desc.loopCount = c.loopCount;
    desc.images.assign(static_cast<size_t>(c.images), desc.images[0]);
    const TGifOutcome outcome = DecodeGifBytes(WriteGif(desc));
    ASSERT_EQ(outcome.decoded, noErr);
    EXPECT_EQ(outcome.frames.size(), static_cast<size_t>(c.images));
    EXPECT_EQ(outcome.looping, c.looping);
    EXPECT_EQ(outcome.loopCount, c.passes);
  }
}

}  // namespace

namespace {

// Images that do not fit the logical screen, as Chromium shows them (many encoders write such
// files): the image's rectangle is the union of the screen and the first image, so the first
// frame is whole; a later image is clipped to the image's rectangle; an image of no width or
// height, or wholly outside, is an empty frame (no pixels) that is still shown for its delay.
TEST(GifScreen, TheFirstImageGrowsTheImageAndLaterOnesAreClippedToIt) {
  struct TCase {
    const char* what;
    int screenWidth, screenHeight;
    std::vector<std::array<int, 4>> images;  // left, top, width, height
    Rect image;                              // the rectangle reported
    std::vector<Rect> frames;                // each frame's place; empty: an empty frame
  };
  const TCase cases[] = {
      // clang-format off
      {"a first image larger than the screen", 10, 8, {{0, 0, 14, 9}}, {0, 0, 9, 14}, {{0, 0, 9, 14}}},
      {"a first image at an offset past the corner", 10, 8, {{6, 4, 8, 6}, {0, 0, 3, 3}}, {0, 0, 10, 14},
       {{4, 6, 10, 14}, {0, 0, 3, 3}}},
      {"a later image past the right and bottom edges", 10, 8, {{0, 0, 10, 8}, {6, 5, 8, 6}}, {0, 0, 8, 10},
       {{0, 0, 8, 10}, {5, 6, 8, 10}}},
      {"a later image wholly outside", 10, 8, {{0, 0, 10, 8}, {12, 1, 4, 4}, {1, 1, 2, 2}}, {0, 0, 8, 10},
       {{0, 0, 8, 10}, {}, {1, 1, 3, 3}}},
      {"a later image past what a position holds", 10, 8, {{0, 0, 10, 8}, {40000, 50000, 4, 4}}, {0, 0, 8, 10},
       {{0, 0, 8, 10}, {}}},
      {"a first image larger than 32767 pixels can hold", 10, 8, {{32760, 0, 10, 2}}, {0, 0, 8, 32767},
       {{0, 32760, 2, 32767}}},
      // clang-format on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TGifDesc desc;
    desc.width = c.screenWidth;
    desc.height = c.screenHeight;
    desc.globalTable = DistinctTable(16);
    for (size_t i = 0; i < c.images.size(); ++i) {
      const std::array<int, 4>& at = c.images[i];
      desc.images.push_back(Image(at[0], at[1], at[2], at[3], 16, static_cast<int>(i)));
      desc.images.back().hasControl = true;
      desc.images.back().delay = 20 + static_cast<int>(i);
    }
    const TGifOutcome outcome = DecodeGifBytes(WriteGif(desc));
    ASSERT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.gotRects.size(), 1u);
    EXPECT_TRUE(outcome.gotRects[0] == c.image);
    ASSERT_EQ(outcome.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const TGifFrame& frame = outcome.frames[i];
      const TGifImageDesc& image = desc.images[i];
      EXPECT_EQ(frame.delayTicks, UInt32((20 + i) * 60 + 50) / 100) << "shown for its delay";
      const Rect& place = c.frames[i];
      if (place.right == 0) {
        EXPECT_EQ(frame.width, 0) << "an empty frame";
        EXPECT_EQ(frame.bounds.top, std::min(image.top, 32767));
        EXPECT_EQ(frame.bounds.left, std::min(image.left, 32767));
        continue;
      }
      EXPECT_TRUE(frame.bounds == place);
      ASSERT_EQ(frame.width, place.right - place.left);
      ASSERT_EQ(frame.height, place.bottom - place.top);
      // The visible part shows the image's own pixels, from its top-left corner.
      const std::vector<TGifColor> colors = ExpectedColors(desc, image);
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
          ASSERT_EQ(frame.pixels[size_t(y * frame.width + x)], colors[size_t(y * image.width + x)]) << x << ", " << y;
    }
  }
}

// An image of no width: an empty frame between two others, its delay kept (the writer cannot
// write one; the descriptor is edited).
TEST(GifScreen, AnImageOfNoSizeIsAnEmptyFrameShownForItsDelay) {
  TGifDesc desc;
  desc.width = 12;
  desc.height = 9;
  desc.globalTable = DistinctTable(4);
  for (int i = 0; i < 3; ++i) {
    desc.images.push_back(Image(0, 0, 12, 9, 4, i));
    desc.images.back().hasControl = true;
    desc.images.back().delay = 50;
  }
  std::vector<uint8_t> file = WriteGif(desc);
  const std::vector<size_t> images = ImageDescriptorOffsets(file);
  PutWord(file, images[1] + kImageWidth, 0);
  const TGifOutcome outcome = DecodeGifBytes(file);
  EXPECT_EQ(outcome.decoded, noErr);
  ASSERT_EQ(outcome.frames.size(), 3u);
  EXPECT_EQ(outcome.frames[1].width, 0);
  EXPECT_EQ(outcome.frames[1].delayTicks, 30u);
  EXPECT_EQ(outcome.frames[2].pixels, ExpectedColors(desc, desc.images[2]));
  EXPECT_TRUE(outcome.looping);
}

}  // namespace
