// The WebP decode against libwebp's own tools: every still pixel equals dwebp's, every frame of
// an animation lands where the demuxer puts it with its delay, disposal and loop count, and EXIF
// orientation turns the picture as the tag says.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "TestData.h"
#include "WebPFixtures.h"
#include "WebPHarness.h"

namespace {

// One still fixture by name. `alpha` says whether its frame must come with a mask, and also turns
// on the check for partly transparent pixels.
struct TStillCase {
  const char* fixture;
  bool alpha;
};

class WebPStill : public ::testing::TestWithParam<TStillCase> {};

// Both decoders get the same file: Fixture makes it on first use and hands back the same path
// afterwards. An ASSERT leaves the test at once where an EXPECT carries on, so the counts are
// asserted before element 0 of either list is read.
TEST_P(WebPStill, EveryPixelEqualsDwebp) {
  const TStillCase c = GetParam();
  const TRgba reference = DwebpDecode(Fixture(c.fixture), FixtureFolder());
  const TWebPOutcome outcome = DecodeWebPBytes(FixtureBytes(c.fixture));
  ASSERT_EQ(outcome.decoded, noErr);
  EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{noErr});
  ASSERT_EQ(outcome.gotRects.size(), 1u);
  EXPECT_EQ(outcome.gotRects[0].right, reference.width);
  EXPECT_EQ(outcome.gotRects[0].bottom, reference.height);
  EXPECT_FALSE(outcome.looping);
  ASSERT_EQ(outcome.frames.size(), 1u);
  const TWebPFrame& frame = outcome.frames[0];
  EXPECT_EQ(frame.depth, 32);
  EXPECT_EQ(frame.hasMask, c.alpha);
  // One index walks both sample buffers below, so the dimensions have to agree before the loop
  // starts.
  ASSERT_EQ(frame.width, reference.width);
  ASSERT_EQ(frame.height, reference.height);
  size_t differing = 0;
  for (size_t i = 0; i < frame.rgba.size(); ++i) differing += frame.rgba[i] != reference.rgba[i];
  EXPECT_EQ(differing, 0u) << "samples that differ from dwebp's";
  if (c.alpha) {
    size_t partial = 0;
    // Alpha is every fourth sample, starting at 3. Values strictly between 0 and 255 prove that
    // the comparison above covered real partial alpha and not just a cut-out shape.
    for (size_t i = 3; i < frame.rgba.size(); i += 4) partial += frame.rgba[i] != 0 && frame.rgba[i] != 255;
    EXPECT_GT(partial, 0u) << "the fixture has partial alpha";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebPStill,
                         ::testing::Values(TStillCase{"photo-lossy", false}, TStillCase{"photo-lossless", false},
                                           TStillCase{"alpha-lossy", true}, TStillCase{"alpha-lossless", true},
                                           TStillCase{"small-lossy", false}),
                         [](const auto& info) {
                           // gtest accepts only letters, digits and underscores in a parameter's
                           // name, so "photo-lossy" becomes "photo_lossy".
                           std::string name = info.param.fixture;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// The expected values follow the webpmux arguments that build anim-blend, so the two must change
// together. For frame 1, "+70+10+6+1+b" gives left 10, top 6, 4 ticks and a blended frame, and
// webpmux's dispose flag 1 comes out as disposal 2.
TEST(WebPAnimation, FramesAtTheirPlacesWithDelaysDisposalBlendingAndLoopCount) {
  const TWebPOutcome outcome = DecodeWebPBytes(FixtureBytes("anim-blend"));
  ASSERT_EQ(outcome.decoded, noErr);
  ASSERT_EQ(outcome.gotRects.size(), 1u);
  EXPECT_EQ(outcome.gotRects[0].right, 96);
  EXPECT_EQ(outcome.gotRects[0].bottom, 64);
  EXPECT_TRUE(outcome.looping);
  EXPECT_EQ(outcome.loopCount, 3) << "the loop count is the number of passes";
  // Ticks are sixtieths of a second: 70 ms is 4.2 and gives 4, 30 ms is 1.8 and gives 2. A mask is
  // expected just for the blended frames that have alpha, numbers 1, 3 and 5.
  struct TExpected {
    SInt16 top, left;
    UInt32 ticks;
    SInt16 disposal;
    bool mask;
  };
  // Durations 100, 70, 50, 30, 20, 40 ms; a frame with alpha that is not blended is flattened
  // (no mask), the opaque one needs none.
  const TExpected expected[] = {{0, 0, 6, 0, false},  {6, 10, 4, 2, true},  {20, 40, 3, 0, false},
                                {20, 44, 2, 0, true}, {40, 2, 1, 2, false}, {30, 50, 2, 0, true}};
  ASSERT_EQ(outcome.frames.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const TWebPFrame& frame = outcome.frames[i];
    EXPECT_EQ(frame.bounds.top, expected[i].top);
    EXPECT_EQ(frame.bounds.left, expected[i].left);
    EXPECT_EQ(frame.delayTicks, expected[i].ticks);
    EXPECT_EQ(frame.disposal, expected[i].disposal);
    EXPECT_EQ(frame.hasMask, expected[i].mask);
  }
  // The unblended frame with alpha shows white where it is transparent.
  const TWebPFrame& flat = outcome.frames[2];
  // Counts pixels by their three colour samples. One is enough here, as
  // EachFrameIsWhatTheAnimationDecoderShowsAtItsPlace compares this fixture pixel by pixel.
  size_t white = 0;
  for (size_t i = 0; i < flat.rgba.size(); i += 4)
    white += flat.rgba[i] == 255 && flat.rgba[i + 1] == 255 && flat.rgba[i + 2] == 255;
  EXPECT_GT(white, 0u);
}

// The border lies between 10 and 11 ms: 10 ms is replaced by 100 ms and gives 6 ticks, while 11 ms
// keeps its own time and rounds up to 1 tick.
TEST(WebPAnimation, DelaysRoundToTheNearestTickAndTenMillisecondsOrLessPlayAsAHundred) {
  const TWebPOutcome outcome = DecodeWebPBytes(FixtureBytes("anim-delays"));
  ASSERT_EQ(outcome.decoded, noErr);
  // Counted and endless animations both report looping as true; the loop count alone tells them
  // apart, 3 for anim-blend and 0 here.
  EXPECT_TRUE(outcome.looping);
  EXPECT_EQ(outcome.loopCount, 0) << "loop count 0 plays on without end";
  ASSERT_EQ(outcome.frames.size(), 5u);
  // 0 and 10 ms: 100 ms; 11 ms: 0.66 ticks; 83 ms: 4.98 ticks; 1000 ms: 60 ticks.
  const UInt32 ticks[] = {6, 6, 1, 5, 60};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(outcome.frames[i].delayTicks, ticks[i]) << "frame " << i;
}

TEST(WebPAnimation, EachFrameIsWhatTheAnimationDecoderShowsAtItsPlace) {
  // Within each frame's rectangle of the animation decoder's canvas after that frame: a frame
  // with a mask shows its own pixels where it is opaque; a frame without one (opaque, or not
  // blended and flattened) is the canvas over white.
  for (const char* name : {"anim-gif", "anim-blend"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = FixtureBytes(name);
    const TWebPOutcome outcome = DecodeWebPBytes(file);
    ASSERT_EQ(outcome.decoded, noErr);
    const std::vector<TRgba> canvases = AnimDecode(file);
    // Canvas i is paired with frame i, so a frame dropped or merged by either decoder has to stop
    // the test before the indexing starts.
    ASSERT_EQ(outcome.frames.size(), canvases.size());
    for (size_t i = 0; i < canvases.size(); ++i) {
      const TWebPFrame& frame = outcome.frames[i];
      const TRgba& canvas = canvases[i];
      size_t checked = 0, differing = 0;
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
          // `p` is a pixel of the frame alone and `q` the same spot on the whole canvas, moved by
          // the frame's bounds. In anim-blend's frame 1, pixel (0, 0) is compared with canvas
          // pixel (10, 6).
          const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
          const uint8_t* q =
              &canvas.rgba[(static_cast<size_t>(y + frame.bounds.top) * canvas.width + x + frame.bounds.left) * 4];
          // Where a masked frame is not fully opaque, the canvas already holds a mix with the
          // frames below, which the frame alone cannot match.
          if (frame.hasMask && p[3] != 255) continue;
          ++checked;
          for (int k = 0; k < 3; ++k) {
            // Puts the canvas pixel over white, rounded to the nearest value by the 127. Colour
            // 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 255 gives the colour
            // itself and alpha 0 gives 255.
            const unsigned shown = frame.hasMask ? q[k] : (q[k] * q[3] + 255 * (255 - q[3]) + 127) / 255;
            differing += p[k] != shown;
          }
        }
      // Without this, a frame whose pixels were all skipped would pass with nothing compared.
      EXPECT_GT(checked, 0u) << "frame " << i;
      EXPECT_EQ(differing, 0u) << "frame " << i;
    }
  }
}

// A minimal TIFF directory holding only the Orientation tag, little- or big-endian.
std::vector<uint8_t> ExifWithOrientation(int orientation, bool bigEndian, bool exifPrefix) {
  // The result is 26 bytes: an 8-byte header, a 2-byte entry count, one 12-byte entry and a 4-byte
  // link to the next directory. The Exif prefix adds 6 in front.
  std::vector<uint8_t> tiff;
  if (exifPrefix) tiff = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](unsigned v) {
    if (bigEndian)
      tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  // Built from two put16 calls, so the order of the halves has to follow the byte order too: 8 is
  // written 08 00 00 00 little-endian and 00 00 00 08 big-endian.
  auto put32 = [&](unsigned v) {
    if (bigEndian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  // The directory's offset counts from the byte order mark, not from the start of the buffer, so
  // it stays 8 with the Exif prefix in front.
  put32(8);
  put16(1);       // one entry
  put16(0x0112);  // Orientation
  put16(3);       // SHORT
  put32(1);
  // A SHORT sits in the first two bytes of the 4-byte value field in either byte order, so the
  // padding comes after it: big-endian 6 is 00 06 00 00.
  put16(static_cast<unsigned>(orientation));
  put16(0);
  put32(0);  // no next directory
  return tiff;
}

TEST(WebPOrientation, EachOfTheEightTurnsAndMirrorsThePicture) {
  const ScratchFolder& folder = FixtureFolder();
  const std::string plain = Fixture("small-alpha");
  const TRgba stored = DwebpDecode(plain, folder);
  const int w = stored.width, h = stored.height;
  // Gives the four samples of a pixel in the picture as stored, before any turning.
  auto at = [&](int x, int y) { return &stored.rgba[(static_cast<size_t>(y) * w + x) * 4]; };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::string exif = folder.PathOf("o" + std::to_string(orientation) + ".exif");
    // The eight files share out the header variants: even orientations are big-endian, odd ones
    // little-endian, and number 3 carries the Exif prefix.
    const std::vector<uint8_t> tiff = ExifWithOrientation(orientation, orientation % 2 == 0, orientation == 3);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // webpmux reads the file.
    std::ofstream(exif, std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), tiff.size());
    const std::string turned = folder.PathOf("o" + std::to_string(orientation) + ".webp");
    RunTool("webpmux -set exif '" + exif + "' '" + plain + "' -o '" + turned + "'");
    const TWebPOutcome outcome = DecodeWebPBytes(ReadFile(turned));
    ASSERT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frames.size(), 1u);
    const TWebPFrame& frame = outcome.frames[0];
    // Orientations 5 to 8 exchange the axes. The fixture is 37 x 29, so a missing exchange shows
    // up in the size.
    const bool swapped = orientation >= 5;
    ASSERT_EQ(frame.width, swapped ? h : w);
    ASSERT_EQ(frame.height, swapped ? w : h);
    ASSERT_EQ(outcome.gotRects.size(), 1u);
    EXPECT_EQ(outcome.gotRects[0].right, frame.width);
    // Where the stored picture's pixel (x, y) is shown, by the EXIF definitions.
    auto shownAt = [&](int x, int y) {
      // For orientation 6 with w = 37 and h = 29, the stored top left pixel (0, 0) is shown at
      // (28, 0), the top right, and the stored bottom right (36, 28) at (0, 36), the bottom left.
      switch (orientation) {
        case 2: return std::pair{w - 1 - x, y};
        case 3: return std::pair{w - 1 - x, h - 1 - y};
        case 4: return std::pair{x, h - 1 - y};
        case 5: return std::pair{y, x};
        case 6: return std::pair{h - 1 - y, x};
        case 7: return std::pair{h - 1 - y, w - 1 - x};
        case 8: return std::pair{y, w - 1 - x};
        default: return std::pair{x, y};
      }
    };
    size_t differing = 0;
    // The loop runs over stored pixels. Each orientation sends them to different places in a frame
    // of equal area, so the whole frame gets compared, alpha included.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto [sx, sy] = shownAt(x, y);
        differing += std::memcmp(at(x, y), &frame.rgba[(static_cast<size_t>(sy) * frame.width + sx) * 4], 4) != 0;
      }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(WebPOrientation, AMissingOrUnreadableTagLeavesThePictureAsStored) {
  const ScratchFolder& folder = FixtureFolder();
  const std::string plain = Fixture("small-lossy");
  // The reference is this decoder's own result for the file without EXIF, so a difference can come
  // from nothing but the added tag.
  const TWebPOutcome reference = DecodeWebPBytes(ReadFile(plain));
  // Orientation 6 would turn the picture if it were read. The first 12 bytes keep the header, the
  // entry count and the tag number, but not the entry's type, count or value.
  const std::vector<uint8_t> turned = ExifWithOrientation(6, false, false);
  // Not TIFF; a value outside 1..8; the directory cut before its entry.
  const std::vector<std::vector<uint8_t>> cases = {
      {'n', 'o', 't', ' ', 't', 'i', 'f', 'f', 0, 0, 0, 0},
      ExifWithOrientation(9, false, false),
      std::vector<uint8_t>(turned.begin(), turned.begin() + 12),
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string exif = folder.PathOf("bad" + std::to_string(i) + ".exif");
    std::ofstream(exif, std::ios::binary).write(reinterpret_cast<const char*>(cases[i].data()), cases[i].size());
    const std::string file = folder.PathOf("bad" + std::to_string(i) + ".webp");
    RunTool("webpmux -set exif '" + exif + "' '" + plain + "' -o '" + file + "'");
    const TWebPOutcome outcome = DecodeWebPBytes(ReadFile(file));
    ASSERT_EQ(outcome.decoded, noErr);
    ASSERT_EQ(outcome.frames.size(), 1u);
    EXPECT_TRUE(outcome.frames[0] == reference.frames[0]);
  }
}

TEST(WebPSignature, TheBundlePicksRiffWebPDataAndNothingElse) {
  PluginBundle& bundle = WebPBundle();
  // The WAVE case has a RIFF container of another kind, and the last case stops after 11 bytes,
  // one short of the full "WEBP" mark at offset 8.
  const std::vector<std::pair<std::vector<uint8_t>, bool>> cases = {
      {FixtureBytes("small-lossy"), true},
      {ReadFile(TestDataPath("corpus/kodim23.png")), false},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}, false},
  };
  for (const auto& [bytes, accepted] : cases)
    EXPECT_EQ(bundle.CanHandleData(bundle.bundle, bytes.data(), static_cast<SInt32>(bytes.size()), "", "") != 0,
              accepted);
}

}  // namespace
