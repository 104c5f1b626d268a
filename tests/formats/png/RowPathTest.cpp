// The decoder's own row writers (palette tables, gamma tables) against libpng's
// transformations, through the bundle: every corpus image in every delivery, and generated
// images of every colour type and index depth, plain and interlaced, with and without tRNS,
// over gammas on both sides of where libpng stops correcting and more distinct gammas than
// the shared tables hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ApngBuilder.h"
#include "ApngFiles.h"
#include "PngBundleHarness.h"
#include "PngFixtures.h"
#include "TestData.h"

namespace {

// The corpus kept in the repository, and the larger one beside it when it is there (each
// file name once).
std::vector<std::string> CorpusFiles() {
  std::map<std::string, std::string> files;
  for (const std::string& dir : {TestDataPath("corpus"), std::string(QEL_SOURCE_DIR) + "/../shared/testdata/corpus"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
      if (entry.path().extension() == ".png") files.emplace(entry.path().filename().string(), entry.path().string());
  }
  std::vector<std::string> paths;
  for (const auto& [name, path] : files) paths.push_back(path);
  return paths;
}

TEST(PngRowPaths, EveryCorpusImageEqualsTheReferenceInEveryDelivery) {
  const std::vector<std::string> files = CorpusFiles();
  ASSERT_FALSE(files.empty());
  RecordProperty("files", int(files.size()));
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> file = ReadFile(path);
    const TPackedImage expected = ReferenceImage(file);
    // Byte by byte only for the small images: the large ones take every other size.
    std::vector<SInt32> pieces = {0, 7, 4096, 5000};
    if (file.size() < 200000) pieces.push_back(1);
    for (SInt32 pieceSize : pieces) {
      SCOPED_TRACE("piece size " + std::to_string(pieceSize));
      const TDecodeOutcome outcome = DecodeThroughBundle(file, pieceSize);
      ASSERT_EQ(outcome.decoded, noErr);
      ASSERT_TRUE(outcome.frame.exists);
      EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
    }
  }
}

struct TKind {
  const char* what;
  int colorType;
  int bitDepth;
  bool trns;
};

// Every level of every channel occurs, and neighbouring pixels differ, so that a wrong
// table entry, channel order, index unpacking or column shows.
TPngFixture Generated(const TKind& kind, bool interlaced, double gamma) {
  TPngFixture fixture;
  fixture.width = 67;
  fixture.height = 19;
  fixture.colorType = kind.colorType;
  fixture.bitDepth = kind.bitDepth;
  fixture.interlaced = interlaced;
  fixture.gamma = gamma;
  const int levels = kind.colorType == 3 ? (1 << kind.bitDepth) : 256;
  fixture.sample = [levels](uint32_t x, uint32_t y, int c) {
    return uint16_t((x * 7 + y * 67 * 5 + uint32_t(c) * 91 + NoiseByte(x, y, c, 3) % 2) % uint32_t(levels));
  };
  if (kind.colorType == 3) {
    for (int i = 0; i < levels; ++i)
      for (int c = 0; c < 3; ++c) fixture.palette.push_back(uint8_t(NoiseByte(uint32_t(i), 0, c, 11)));
    if (kind.trns) fixture.paletteAlpha = {0, 128};
  } else if (kind.trns) {
    fixture.transparentColor = true;
    fixture.transparent[0] = fixture.transparent[1] = fixture.transparent[2] = 7;
  }
  return fixture;
}

TEST(PngRowPaths, GeneratedImagesEqualTheReferenceForEveryKindAndGamma) {
  const TKind kinds[] = {
      // clang-format off
      {"palette 1", 3, 1, false}, {"palette 2", 3, 2, true},    {"palette 4", 3, 4, false},
      {"palette 8", 3, 8, true},  {"palette 8 opaque", 3, 8, false}, {"grey 8", 0, 8, false},
      {"grey 8 tRNS", 0, 8, true}, {"grey+alpha 8", 4, 8, false}, {"RGB 8", 2, 8, false},
      {"RGB 8 tRNS", 2, 8, true},  {"RGBA 8", 6, 8, false},       {"grey 4", 0, 4, false},
      {"RGBA 16", 6, 16, false},
      // clang-format on
  };
  // No gAMA, the common ones, both edges of libpng's 5 % limit for this screen gamma (0.62613,
  // 0.62771; 0.69204, 0.69376), and more distinct values than the shared tables hold.
  const double gammas[] = {0,       0.45455, 1.0,     0.62612, 0.62614, 0.6277, 0.62772, 0.69203,
                           0.69205, 0.69375, 0.69377, 0.22,    2.5,     0.1,    200.0};
  for (const TKind& kind : kinds)
    for (bool interlaced : {false, true})
      for (double gamma : gammas) {
        SCOPED_TRACE(std::string(kind.what) + (interlaced ? " interlaced" : "") + " gamma " + std::to_string(gamma));
        const std::vector<uint8_t> file = MakePng(Generated(kind, interlaced, gamma));
        const TPackedImage expected = ReferenceImage(file);
        const TDecodeOutcome outcome = DecodeThroughBundle(file, 1000);
        ASSERT_EQ(outcome.decoded, noErr);
        EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
      }
}

// The file with its PLTE chunk cut to the first `entries` colours, which the encoder refuses
// to write when the pixels use higher indices.
std::vector<uint8_t> WithShortPalette(const std::vector<uint8_t>& png, const std::vector<uint8_t>& palette,
                                      int entries) {
  std::vector<uint8_t> file = png;
  for (const TChunk& chunk : ListChunks(file))
    if (chunk.type == "PLTE") {
      file.erase(file.begin() + ptrdiff_t(chunk.offset), file.begin() + ptrdiff_t(chunk.offset + 12 + chunk.length));
      break;
    }
  return InsertChunk(file, "PLTE", std::vector<uint8_t>(palette.begin(), palette.begin() + 3 * entries), "IDAT");
}

// Indices past a palette shorter than the depth allows, with tRNS shorter or longer than the
// palette (libpng drops a longer one), are the black libpng expands them to.
TEST(PngRowPaths, IndicesPastAShortPaletteEqualTheReference) {
  struct TCase {
    int bitDepth;
    int entries;
    int alphas;  // tRNS entries, 0: none
  };
  const TCase cases[] = {{1, 1, 0}, {2, 3, 2}, {4, 5, 9}, {8, 1, 0}, {8, 100, 40}, {8, 200, 255}};
  for (const TCase& c : cases)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE("depth " + std::to_string(c.bitDepth) + " entries " + std::to_string(c.entries) + " tRNS " +
                   std::to_string(c.alphas) + (interlaced ? " interlaced" : ""));
      TPngFixture fixture = Generated({"palette", 3, c.bitDepth, false}, interlaced, 0.45455);
      std::vector<uint8_t> file = WithShortPalette(MakePng(fixture), fixture.palette, c.entries);
      if (c.alphas > 0) {
        std::vector<uint8_t> alphas;
        for (int i = 0; i < c.alphas; ++i) alphas.push_back(uint8_t(255 - 37 * i));
        file = InsertChunk(file, "tRNS", alphas, "IDAT");
      }
      const TPackedImage expected = ReferenceImage(file);
      for (SInt32 pieceSize : {1, 4096}) {
        const TDecodeOutcome outcome = DecodeThroughBundle(file, pieceSize);
        ASSERT_EQ(outcome.decoded, noErr);
        EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
      }
    }
}

// Every frame of an animation, in its own world, equals libpng's decode of the same pixels as a
// still file, at a gamma that corrects: frames of each colour type go through the table writers
// as the still image does (frames with alpha blended over what lies under them keep a mask).
// Frame 0 covers the whole image and, when it can be transparent, is flattened over white as
// the animation's first frame, so it is held to the reference only when opaque. A later
// frame's mask is its transparency rounded to the nearest 5-bit level.
TEST(PngRowPaths, AnimationFramesEqualTheReferenceOfTheirPixels) {
  const int kinds[][2] = {{6, 8}, {2, 8}, {3, 8}, {4, 8}, {0, 8}, {3, 2}, {6, 16}};
  for (const auto& kind : kinds)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE("colour type " + std::to_string(kind[0]) + " depth " + std::to_string(kind[1]) +
                   (interlaced ? " interlaced" : ""));
      TApng apng;
      apng.image = CaseImage(kind[0], kind[1], interlaced, false);
      apng.image.gamma = 0.45455;
      if (kind[0] == 3 && kind[1] < 8) apng.image.palette.resize(3u << kind[1]);
      apng.frames = {MakeFrame(apng.image, 1, apng.image.width, apng.image.height, 0, 0, 0, 1),
                     MakeFrame(apng.image, 2, 8, 6, 3, 2, 0, 1), MakeFrame(apng.image, 3, 9, 7, 7, 5, 1, 1)};
      TestHost host(MakeApng(apng));
      PluginBundle& bundle = PngBundle();
      QelPluginRef object = nullptr;
      ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
      host.Attach(object);
      ASSERT_EQ(bundle.DecodeObject(object), noErr);
      const bool alpha = kind[0] == 4 || kind[0] == 6;
      for (size_t k = alpha ? 1 : 0; k < apng.frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        TPngFixture still = apng.image;
        still.width = apng.frames[k].width;
        still.height = apng.frames[k].height;
        still.sample = apng.frames[k].sample;
        const TPackedImage expected = ReferenceImage(MakePng(still), k > 0);
        const TFrameSnapshot frame = SnapshotFrame(object, SInt16(k));
        ASSERT_TRUE(frame.exists);
        EXPECT_TRUE(frame.frame == expected) << FirstDifference(frame.frame, expected);
      }
      bundle.FreeObject(object);
    }
}

}  // namespace
