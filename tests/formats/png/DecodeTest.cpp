// The PNG decoder's edge cases, through the built bundle: the signature check, the row layout
// of every colour type, gamma, chunked reading, early and damaged data, oversized images,
// failures inside libpng's callbacks and out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "PngBundleHarness.h"
#include "PngFixtures.h"
#include "TestData.h"

namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

std::vector<uint8_t> SuiteFile(const std::string& name) { return ReadFile(TestDataPath("pngsuite/" + name + ".png")); }

// A 0x0 .. 0xFF grey ramp without a gAMA chunk unless asked.
std::vector<uint8_t> GreyRamp(double gamma = 0) {
  TPngFixture fixture;
  fixture.width = 256;
  fixture.colorType = 0;
  fixture.gamma = gamma;
  fixture.sample = [](uint32_t x, uint32_t, int) { return uint16_t(x); };
  return MakePng(fixture);
}

// An RGB image of noise that compresses badly, so that it spans many 4096-byte chunks.
std::vector<uint8_t> NoiseImage(uint32_t width, uint32_t height, int compression = 6) {
  TPngFixture fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.colorType = 2;
  fixture.compression = compression;
  fixture.sample = [](uint32_t x, uint32_t y, int c) { return uint16_t(NoiseByte(x, y, c, 7)); };
  return MakePng(fixture);
}

// The first row of the frame that differs from the reference, and whether every row from
// there on is still white.
void ExpectTopRowsThenWhite(const TPackedImage& frame, const TPackedImage& expected, int minRows, int maxRows) {
  ASSERT_EQ(frame.width, expected.width);
  ASSERT_EQ(frame.height, expected.height);
  int y = 0;
  auto rowEquals = [&](int row) {
    for (int x = 0; x < frame.width; ++x)
      if (frame.Pixel(x, row) != expected.Pixel(x, row)) return false;
    return true;
  };
  while (y < frame.height && rowEquals(y)) ++y;
  EXPECT_GE(y, minRows);
  EXPECT_LE(y, maxRows);
  for (int row = y; row < frame.height; ++row)
    for (int x = 0; x < frame.width; ++x) ASSERT_EQ(frame.Pixel(x, row), kWhite16) << "row " << row << " col " << x;
}

// ---- The signature check ----

struct TSignatureCase {
  const char* what;
  std::vector<uint8_t> data;
  const char* text1;
  const char* text2;
  bool expected;
};

std::vector<TSignatureCase> SignatureCases() {
  std::vector<uint8_t> exact(kSignature, kSignature + 8);
  std::vector<TSignatureCase> cases = {
      // clang-format off
      {"the 8 signature bytes alone", exact, "", "", true},
      {"a whole PNG file, strings naming another type", SuiteFile("basn2c08"), "image/gif", "photo.jpg", true},
      {"null strings", exact, nullptr, nullptr, true},
      {"7 bytes of the signature", std::vector<uint8_t>(kSignature, kSignature + 7), "image/png", "a.png", false},
      {"no data", {}, "image/png", "a.png", false},
      // clang-format on
  };
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> changed = exact;
    changed[i] ^= 0x20;
    cases.push_back({"one byte differs", changed, "image/png", "a.png", false});
  }
  return cases;
}

TEST(PngSignature, CanHandleDataAnswersForTheSignatureAlone) {
  PluginBundle& bundle = PngBundle();
  const TLiveCounts before = LiveCounts();
  for (const TSignatureCase& c : SignatureCases()) {
    EXPECT_EQ(bundle.CanHandleData(bundle.bundle, c.data.data(), SInt32(c.data.size()), c.text1, c.text2) != 0,
              c.expected)
        << c.what;
  }
  EXPECT_EQ(LiveCounts(), before);
}

// IsPngImage reads at the data source's read offset and leaves it where it was.
TEST(PngSignature, ReadsAtTheReadOffsetWithoutMovingIt) {
  PluginBundle& bundle = PngBundle();
  auto isPng = reinterpret_cast<Boolean (*)(QelPluginRef)>(bundle.Symbol("IsPngImage"));
  auto getOffset = reinterpret_cast<SInt32 (*)(QelPluginRef)>(bundle.Symbol("GetReadOffset"));
  auto skipTo = reinterpret_cast<void (*)(QelPluginRef, SInt32)>(bundle.Symbol("SkipToOffset"));
  ASSERT_TRUE(isPng && getOffset && skipTo);

  std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> png = SuiteFile("basn0g01");
  data.insert(data.end(), png.begin(), png.end());
  TestHost host(data);
  QelPluginRef object = nullptr;
  ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
  host.Attach(object);
  struct TCase {
    SInt32 offset;
    bool expected;
  };
  for (const TCase& c : {TCase{0, false}, TCase{5, true}, TCase{3, false}, TCase{6, false}}) {
    skipTo(object, c.offset);
    EXPECT_EQ(isPng(object) != 0, c.expected) << "at offset " << c.offset;
    EXPECT_EQ(getOffset(object), c.offset);
  }
  // The decode starts at the read offset too: the five bytes in front are skipped.
  skipTo(object, 5);
  EXPECT_EQ(bundle.DecodeObject(object), noErr);
  const TFrameSnapshot frame = SnapshotFrame(object);
  EXPECT_TRUE(frame.frame == ReferenceImage(png));
  bundle.FreeObject(object);
}

// ---- Rows per colour type: what libpng's transformations deliver and how it is stored ----

struct TLayoutCase {
  const char* what;
  TPngFixture fixture;
  std::vector<uint16_t> image;  // expected frame pixels, row 0
  std::vector<uint16_t> mask;   // expected mask pixels; empty: no mask world
};

TPngFixture Fixture(int colorType, int bitDepth, std::vector<std::vector<uint16_t>> pixels) {
  TPngFixture fixture;
  fixture.width = uint32_t(pixels.size());
  fixture.colorType = colorType;
  fixture.bitDepth = bitDepth;
  fixture.sample = [pixels](uint32_t x, uint32_t, int c) { return pixels[x][size_t(c)]; };
  return fixture;
}

std::vector<TLayoutCase> LayoutCases() {
  // Black, white and the extremes of each channel are fixed points of every gamma, so the
  // stored values follow from the samples alone.
  std::vector<TLayoutCase> cases;
  cases.push_back(
      {"grey 8, three bytes per pixel", Fixture(0, 8, {{255}, {0}, {255}, {0}}), {0x7FFF, 0, 0x7FFF, 0}, {}});
  cases.push_back({"grey 1, expanded", Fixture(0, 1, {{1}, {0}, {1}}), {0x7FFF, 0, 0x7FFF}, {}});
  cases.push_back({"grey 16, stripped", Fixture(0, 16, {{65535}, {0}, {65535}}), {0x7FFF, 0, 0x7FFF}, {}});
  cases.push_back(
      {"RGB 8 with filler", Fixture(2, 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}), {0x7C00, 0x03E0, 0x001F}, {}});
  cases.push_back({"RGB 16", Fixture(2, 16, {{0, 65535, 0}, {65535, 65535, 65535}}), {0x03E0, 0x7FFF}, {}});
  TLayoutCase palette = {"palette", Fixture(3, 8, {{0}, {1}, {0}}), {0x7C00, 0x001F, 0x7C00}, {}};
  palette.fixture.palette = {255, 0, 0, 0, 0, 255};
  cases.push_back(palette);
  // Transparency from tRNS gives four bytes per pixel but no mask: those pixels keep their colour.
  TLayoutCase paletteTrns = palette;
  paletteTrns.what = "palette with tRNS";
  paletteTrns.fixture.paletteAlpha = {255, 0};
  cases.push_back(paletteTrns);
  TLayoutCase greyTrns = {
      "grey with tRNS, four bytes per pixel", Fixture(0, 8, {{255}, {0}, {255}, {0}}), {0x7FFF, 0, 0x7FFF, 0}, {}};
  greyTrns.fixture.transparentColor = true;
  cases.push_back(greyTrns);
  TLayoutCase rgbTrns = {"RGB with tRNS", Fixture(2, 8, {{255, 0, 0}, {0, 0, 255}}), {0x7C00, 0x001F}, {}};
  rgbTrns.fixture.transparentColor = true;
  rgbTrns.fixture.transparent[2] = 255;
  cases.push_back(rgbTrns);
  // Alpha arrives inverted: opaque as 0 (mask black), transparent as 255 (mask white).
  cases.push_back({"grey with alpha",
                   Fixture(4, 8, {{255, 255}, {0, 0}, {255, 128}}),
                   {0x7FFF, 0, 0x7FFF},
                   {0x0000, 0x7FFF, 0x3DEF}});
  cases.push_back({"RGBA 8",
                   Fixture(6, 8, {{255, 0, 0, 255}, {0, 0, 255, 0}, {0, 255, 0, 128}}),
                   {0x7C00, 0x001F, 0x03E0},
                   {0x0000, 0x7FFF, 0x3DEF}});
  cases.push_back(
      {"RGBA 16", Fixture(6, 16, {{65535, 0, 0, 65535}, {0, 0, 0, 0}}), {0x7C00, 0x0000}, {0x0000, 0x7FFF}});
  return cases;
}

TEST(PngRowLayout, EveryColourTypeIsStoredAt16BitsWithAMaskOnlyForAlpha) {
  for (const TLayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.what);
    for (bool interlaced : {false, true}) {
      TPngFixture fixture = c.fixture;
      fixture.interlaced = interlaced;
      const TDecodeOutcome outcome = DecodeThroughBundle(MakePng(fixture));
      ASSERT_EQ(outcome.decoded, noErr);
      ASSERT_TRUE(outcome.frame.exists);
      EXPECT_EQ(outcome.frame.frame.image, c.image) << (interlaced ? "interlaced" : "plain");
      EXPECT_EQ(outcome.frame.frame.hasMask, !c.mask.empty());
      EXPECT_EQ(outcome.frame.frame.mask, c.mask);
    }
  }
}

// ---- Gamma ----

TEST(PngGamma, FileGammaDefaultsTo045455AndTheScreenGammaIs2Point2Over1Point45) {
  const TPackedImage withoutGama = DecodeThroughBundle(GreyRamp()).frame.frame;
  const TPackedImage withDefault = DecodeThroughBundle(GreyRamp(0.45455)).frame.frame;
  const TPackedImage linear = DecodeThroughBundle(GreyRamp(1.0)).frame.frame;
  EXPECT_TRUE(withoutGama == withDefault) << FirstDifference(withoutGama, withDefault);
  EXPECT_FALSE(withoutGama == linear);

  // A file gamma of 1.45 / 2.2 cancels the screen gamma: the samples are stored unchanged.
  const TPackedImage cancelled = DecodeThroughBundle(GreyRamp(1.45 / 2.2)).frame.frame;
  ASSERT_EQ(cancelled.width, 256);
  for (int x = 0; x < 256; ++x) {
    const uint16_t v = uint16_t(x >> 3);
    EXPECT_EQ(cancelled.Pixel(x, 0), uint16_t(v << 10 | v << 5 | v)) << "grey " << x;
  }
}

// ---- Reading in chunks ----

TEST(PngChunks, DataOfExactly8192BytesAreReadAs4096And4096AndNothing) {
  std::vector<uint8_t> file = NoiseImage(40, 40);
  ASSERT_LT(file.size() + 12 + 8, 8192u);
  std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  text.resize(8192 - file.size() - 12, 'x');
  file = InsertChunk(file, "tEXt", text, "IEND");
  ASSERT_EQ(file.size(), 8192u);

  const TDecodeOutcome outcome = DecodeThroughBundle(file);
  EXPECT_EQ(outcome.decoded, noErr);
  EXPECT_TRUE(outcome.frame.frame == ReferenceImage(file));
  ASSERT_EQ(outcome.dataCalls.size(), 3u);
  const SInt32 offsets[] = {0, 4096, 8192};
  const SInt32 delivered[] = {4096, 4096, 0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(outcome.dataCalls[i].offset, offsets[i]);
    EXPECT_EQ(outcome.dataCalls[i].asked, 4096);
    EXPECT_EQ(outcome.dataCalls[i].delivered, delivered[i]);
  }
}

TEST(PngChunks, BytesAfterTheEndOfTheImageAreIgnored) {
  std::vector<uint8_t> file = SuiteFile("basn6a08");
  const TPackedImage expected = ReferenceImage(file);
  file.resize(file.size() + 9000, 0xAB);
  const TDecodeOutcome outcome = DecodeThroughBundle(file);
  EXPECT_EQ(outcome.decoded, noErr);
  EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{noErr});
  EXPECT_TRUE(outcome.frame.frame == expected);
}

// ---- Data that end early, and damaged data ----

TEST(PngEarlyEnd, DataEndingBeforeTheLastRowFailWithTheRowsThatArrived) {
  const std::vector<uint8_t> file = NoiseImage(64, 96, 0);  // stored: every row's bytes are in the file
  const TPackedImage expected = ReferenceImage(file);
  const size_t rowBytes = 1 + 64 * 3;
  const size_t idat = FirstIdatData(file);
  const size_t iend = ListChunks(file).back().offset;
  const TLiveCounts before = LiveCounts();
  struct TCase {
    const char* what;
    size_t length;
    OSErr reported;
    OSErr returned;
    int minRows;
    int maxRows;
  };
  const TCase cases[] = {
      // clang-format off
      {"no data", 0, 1208, 1206, -1, -1},
      {"the header only", 33, 1208, 1206, -1, -1},
      {"cut after row 40", StoredDataOffset(file, 41 * rowBytes), 1207, 1207, 40, 41},
      {"cut inside the first row", idat + 20, 1207, 1207, 0, 0},
      // clang-format on
      // Every pixel has arrived: a file that lacks only its end chunk is whole.
      // clang-format off
      {"every row but no IEND", iend, 0, 0, 96, 96},
      {"every row and a part of IEND", iend + 5, 0, 0, 96, 96},
      // clang-format on
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + c.length);
    const TDecodeOutcome outcome = DecodeThroughBundle(cut);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{c.reported});
    EXPECT_EQ(outcome.decoded, c.returned);
    EXPECT_EQ(outcome.frame.exists, c.minRows >= 0);
    if (c.minRows >= 0) ExpectTopRowsThenWhite(outcome.frame.frame, expected, c.minRows, c.maxRows);
  }
  EXPECT_EQ(LiveCounts(), before);
}

TEST(PngDamage, DamagedImageDataFailWith1202AndKeepTheRowsBefore) {
  std::vector<uint8_t> file = NoiseImage(64, 96, 0);
  const TPackedImage expected = ReferenceImage(file);
  const size_t rowBytes = 1 + 64 * 3;
  file[StoredDataOffset(file, 50 * rowBytes)] = 7;  // row 50's filter type: no such filter
  FixChecksums(file);
  const TLiveCounts before = LiveCounts();
  const TDecodeOutcome outcome = DecodeThroughBundle(file);
  EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{1202});
  EXPECT_EQ(outcome.decoded, 1202);
  ASSERT_TRUE(outcome.frame.exists);
  ExpectTopRowsThenWhite(outcome.frame.frame, expected, 50, 50);
  EXPECT_EQ(LiveCounts(), before);
}

// The image data's Adler-32 checksum comes after the last row's bytes: a wrong one (the
// chunks' CRCs right) must not cost the last row, which libpng used to drop while the decode
// still succeeded.
TEST(PngDamage, AWrongImageDataChecksumKeepsEveryRow) {
  for (const bool compressed : {false, true}) {
    std::vector<uint8_t> file = compressed ? MakePng([] {
      TPngFixture f;
      f.width = 40;
      f.height = 30;
      f.sample = [](uint32_t x, uint32_t y, int c) { return uint16_t((x * 7 + y * 3 + c * 50) & 0xFF); };
      return f;
    }())
                                           : NoiseImage(64, 96, 0);
    const TPackedImage expected = ReferenceImage(file);
    TChunk lastIdat{};
    for (const TChunk& chunk : ListChunks(file))
      if (chunk.type == "IDAT") lastIdat = chunk;
    ASSERT_GE(lastIdat.length, 4u);
    file[lastIdat.offset + 8 + lastIdat.length - 1] ^= 0x5A;  // the checksum's last byte
    FixChecksums(file);
    for (const size_t piece : {size_t(0), size_t(7), size_t(4096)}) {
      SCOPED_TRACE(std::string(compressed ? "compressed" : "stored") + ", pieces of " + std::to_string(piece));
      const TDecodeOutcome outcome = DecodeThroughBundle(file, SInt32(piece));
      EXPECT_EQ(outcome.decoded, noErr);
      ASSERT_TRUE(outcome.frame.exists);
      EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
    }
  }
}

// ---- Sizes a 16-bit rectangle cannot hold ----

TEST(PngSize, WidthOrHeightAbove32767FailsBeforeAnyFrameIsMade) {
  struct TCase {
    uint32_t width;
    uint32_t height;
    bool fits;
  };
  for (const TCase& c : {TCase{32766, 2, true}, TCase{2, 32767, true}, TCase{32768, 1, false}, TCase{1, 32768, false},
                         TCase{65537, 1, false}, TCase{1, 65537, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TPngFixture fixture;
    fixture.width = c.width;
    fixture.height = c.height;
    fixture.colorType = 0;
    fixture.bitDepth = 1;
    fixture.compression = 9;
    fixture.sample = [](uint32_t x, uint32_t y, int) { return uint16_t((x + y) % 3 == 0); };
    const std::vector<uint8_t> file = MakePng(fixture);
    const TDecodeOutcome outcome = DecodeThroughBundle(file);
    if (c.fits) {
      EXPECT_EQ(outcome.decoded, noErr);
      EXPECT_TRUE(outcome.frame.frame == ReferenceImage(file))
          << FirstDifference(outcome.frame.frame, ReferenceImage(file));
    } else {
      EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{1206});
      EXPECT_EQ(outcome.decoded, 1206);
      EXPECT_TRUE(outcome.gotRects.empty());
      EXPECT_FALSE(outcome.frame.exists);
    }
  }
}

// 32767 pixels fit a rectangle, but at 16 bits the rows take 65534 bytes, more once the
// platform pads them: rows the writers' 16-bit row distance cannot address end the decode
// with 1202 rather than being written over one another.
TEST(PngSize, RowsTooLongForTheWritersFailInsteadOfOverwritingEachOther) {
  TPngFixture fixture;
  fixture.width = 32767;
  fixture.height = 3;
  fixture.colorType = 0;
  fixture.bitDepth = 1;
  fixture.compression = 9;
  fixture.sample = [](uint32_t x, uint32_t y, int) { return uint16_t((x + y) % 3 == 0); };
  const std::vector<uint8_t> file = MakePng(fixture);

  PluginBundle& bundle = PngBundle();
  TestHost host(file);
  QelPluginRef object = nullptr;
  ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
  host.Attach(object);
  const OSErr result = bundle.DecodeObject(object);
  GWorldPtr world = FrameServices().GetFrameGWorld(object, 0);
  ASSERT_NE(world, nullptr);
  const SInt32 rowBytes = GetPixRowBytes(GetGWorldPixMap(world));
  const TFrameSnapshot frame = SnapshotFrame(object);
  bundle.FreeObject(object);
  if (rowBytes > 65535) {
    EXPECT_EQ(result, 1202);
    EXPECT_TRUE(
        std::all_of(frame.frame.image.begin(), frame.frame.image.end(), [](uint16_t p) { return p == kWhite16; }));
  } else {
    EXPECT_EQ(result, noErr);
    EXPECT_TRUE(frame.frame == ReferenceImage(file));
  }
}

// ---- Failures inside libpng's callbacks ----

OSErr ThrowingGotRect(QelPluginRef, const Rect*) { throw OSErr{-4242}; }

// A host whose gotRect throws: the exception must not unwind through libpng (that would end
// the process); the info callback ends the decode through libpng's error path instead.
TEST(PngCallbacks, AnExceptionInsideACallbackEndsTheDecodeWith1202) {
  PluginBundle& bundle = PngBundle();
  PluginHostCalls calls = *TestHost::Calls();
  calls.gotRect = ThrowingGotRect;
  TestHost host(SuiteFile("basn2c08"));
  const TLiveCounts before = LiveCounts();
  QelPluginRef object = nullptr;
  ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, &calls, 0, 0, "", "", &object), noErr);
  host.Attach(object);
  EXPECT_EQ(bundle.DecodeObject(object), 1206);
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{1206});
  EXPECT_FALSE(SnapshotFrame(object).exists);
  bundle.FreeObject(object);
  EXPECT_EQ(LiveCounts(), before);
}

// A frame the platform refuses (too large for memory) ends the decode with its code.
TEST(PngCallbacks, AFrameThatCannotBeMadeEndsTheDecodeWithItsCode) {
  const SInt64 limit = QelGetGWorldByteLimit();
  QelSetGWorldByteLimit(1000);
  const TLiveCounts before = LiveCounts();
  const TDecodeOutcome outcome = DecodeThroughBundle(SuiteFile("basn6a08"));
  QelSetGWorldByteLimit(limit);
  EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{memFullErr});
  EXPECT_EQ(outcome.decoded, memFullErr);
  EXPECT_EQ(outcome.gotRects.size(), 1u);
  EXPECT_FALSE(outcome.frame.exists);
  EXPECT_EQ(LiveCounts(), before);
}

// A host failure during a read leaves the read loop (outside libpng) and reaches the host as
// the decode's outcome.
TEST(PngCallbacks, AHostFailureDuringAReadIsTheOutcome) {
  PluginBundle& bundle = PngBundle();
  TestHost host(NoiseImage(64, 96));
  host.failAtCall = 3;
  host.failCode = ioErr;
  const TLiveCounts before = LiveCounts();
  QelPluginRef object = nullptr;
  ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
  host.Attach(object);
  EXPECT_EQ(bundle.DecodeObject(object), ioErr);
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{ioErr});
  bundle.FreeObject(object);
  EXPECT_EQ(LiveCounts(), before);
}

// The picture export hands over a picture or says why there is none; a null handle with 0
// would leave a host that checks the code with nothing to show.
TEST(PngExport, ObjectDataIsAPictureOrTheReasonThereIsNone) {
  PluginBundle& bundle = PngBundle();
  std::vector<uint8_t> header = SuiteFile("basn6a08");
  header.resize(20);  // the signature and part of the header: no frame can exist
  struct TCase {
    const char* what;
    std::vector<uint8_t> data;
    bool decode;
    OSErr answer;
  };
  const TCase cases[] = {
      // clang-format off
      {"before any decode", SuiteFile("basn6a08"), false, kQelErrNotFinished},
      {"decoded", SuiteFile("basn6a08"), true, noErr},
      {"ended before any frame", header, true, kQelErrDataEndedNoFrame},
      // clang-format on
  };
  const TLiveCounts before = LiveCounts();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host(c.data);
    QelPluginRef object = nullptr;
    ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
    host.Attach(object);
    if (c.decode) (void)bundle.DecodeObject(object);
    UInt32 type = 0;
    Handle sentinel = reinterpret_cast<Handle>(&type);
    Handle picture = sentinel;
    EXPECT_EQ(bundle.GetObjectData(object, &type, &picture), c.answer);
    if (c.answer == noErr) {
      ASSERT_NE(picture, nullptr);
      EXPECT_GT(GetHandleSize(picture), 10);
      KillPicture(reinterpret_cast<PicHandle>(picture));
    } else {
      EXPECT_EQ(picture, sentinel) << "the output is written only on success";
    }
    EXPECT_EQ(bundle.GetObjectData(object, &type, nullptr), paramErr);
    EXPECT_EQ(bundle.GetObjectData(object, nullptr, &picture), paramErr);
    bundle.FreeObject(object);
  }
  EXPECT_EQ(LiveCounts(), before);
}

// ---- Out of memory ----

// Every counted allocation of a decode made to fail in turn: the decode ends cleanly (a
// failed cache only makes reading slower) and leaves nothing behind.
TEST(PngMemory, EveryAllocationOfADecodeMayFail) {
  PluginBundle& bundle = PngBundle();
  for (const char* name : {"basn6a08", "basi0g08"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = SuiteFile(name);
    const TPackedImage expected = ReferenceImage(file);
    SInt32 allocations = 0;
    for (SInt32 n = 0; n == 0 || n <= allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      TestHost host(file);
      const TLiveCounts before = LiveCounts();
      QelPluginRef object = nullptr;
      ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
      host.Attach(object);
      QelResetAllocationCount();
      if (n > 0) QelFailAllocationAfter(n);
      const OSErr result = bundle.DecodeObject(object);
      QelClearAllocationFailure();
      if (n == 0) allocations = QelAllocationCount();
      if (result == noErr) {
        EXPECT_TRUE(SnapshotFrame(object).frame == expected);
      } else {
        EXPECT_EQ(result, memFullErr);
      }
      bundle.FreeObject(object);
      EXPECT_EQ(LiveCounts(), before);
    }
    EXPECT_GE(allocations, 3);  // cache, read buffer, image world at least
  }
}

}  // namespace
