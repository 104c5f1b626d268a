// Data that stop early, arrive in pieces, or fail, through the shared delivery checks
// (DeliveryChecks.h) with the PNG's own on top: every prefix of every PngSuite file and a
// spread of prefixes of a corpus photo end with the outcome for data that end early and a frame
// holding exactly the pixels that libpng delivered from those bytes (the rest white); a host
// error at any data call is the decode's result; every piece size gives the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "DeliveryChecks.h"
#include "LibpngProgress.h"
#include "PngFixtures.h"
#include "ReliabilityHarness.h"

namespace {

std::atomic<long> sPrefixesTried{0};
std::atomic<long> sHostErrorsTried{0};

// Prints the totals of the run for the README's table.
class TDeliveryFigures : public testing::Environment {
 public:
  void TearDown() override {
    ReportFigure("prefixes decoded: " + std::to_string(sPrefixesTried.load()));
    ReportFigure("host errors injected: " + std::to_string(sHostErrorsTried.load()));
  }
};
const testing::Environment* const sFigures = testing::AddGlobalTestEnvironment(new TDeliveryFigures);

// Frame 0 of a delivered decode as the reference decoder packs it.
TPackedImage Packed(const TStoredFrame& frame) {
  TPackedImage packed;
  packed.width = frame.width;
  packed.height = frame.height;
  packed.hasMask = frame.maskDepth != 0;
  auto words = [](const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return out;
  };
  packed.image = words(frame.pixels);
  if (packed.hasMask) packed.mask = words(frame.mask);
  return packed;
}

// Holds the decode of the first `length` bytes of the file (outcome and frame) against what
// libpng alone makes of the same bytes.
void CheckAgainstLibpng(const std::vector<uint8_t>& file, const TPackedImage& full, size_t length,
                        const TDelivered& outcome) {
  SCOPED_TRACE("first " + std::to_string(length) + " of " + std::to_string(file.size()) + " bytes");
  const TLibpngProgress progress = PushIntoLibpng(file.data(), length);
  ASSERT_FALSE(progress.failed) << "libpng rejects a prefix of a valid file";
  ++sPrefixesTried;
  ASSERT_EQ(outcome.made, noErr);
  // A decode succeeds once every pixel has arrived, whether or not the end chunk follows.
  const bool complete = progress.sawHeader && std::all_of(progress.delivered.begin(), progress.delivered.end(),
                                                          [](bool delivered) { return delivered; });
  // Over ISA-L a cut in the last bytes of the compressed data can end either way: its last
  // rows come out a few symbols later than zlib's, or out of bytes after which zlib still
  // waits. A decode that succeeds has then shown the whole image.
  const bool eitherWay = InflaterReadsAhead() && progress.sawHeader && !progress.reachedEnd;
  if (eitherWay && outcome.decoded == noErr) {
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{noErr});
    ASSERT_FALSE(outcome.frames.empty());
    const TPackedImage frame = Packed(outcome.frames[0]);
    EXPECT_TRUE(frame == full) << FirstDifference(frame, full);
  } else if (eitherWay) {
    EXPECT_EQ(outcome.decoded, kQelErrDataEnded);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{kQelErrDataEnded});
  } else if (progress.reachedEnd || complete) {
    EXPECT_EQ(outcome.decoded, noErr);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{noErr});
  } else if (progress.sawHeader) {
    EXPECT_EQ(outcome.decoded, kQelErrDataEnded);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{kQelErrDataEnded});
  } else {
    // Ended before any frame existed: reported as 1208, returned converted again as 1206.
    EXPECT_EQ(outcome.decoded, kQelErrDecodeFailedNoFrame);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{kQelErrDataEndedNoFrame});
  }
  EXPECT_EQ(outcome.renderingError, outcome.renderingDone.empty() ? OSErr(0) : outcome.renderingDone[0]);
  ASSERT_EQ(!outcome.frames.empty(), progress.sawHeader);
  if (!outcome.frames.empty()) {
    EXPECT_EQ(FrameBeyondProgress(Packed(outcome.frames[0]), full, progress), "");
  }
}

// The decode of the first `length` bytes, with the leak check of the delivery helper's.
void CheckPrefix(const std::vector<uint8_t>& file, const TPackedImage& full, size_t length) {
  const TAllCounts before = AllLiveCounts();
  const std::vector<uint8_t> prefix(file.begin(), file.begin() + ptrdiff_t(length));
  CheckAgainstLibpng(file, full, length, DecodeDelivered(PngBundle(), prefix));
  EXPECT_EQ(AllLiveCounts(), before);
}

class EveryPrefix : public testing::TestWithParam<std::string> {};

TEST_P(EveryPrefix, EndsAsDataEndingEarlyWithExactlyTheDeliveredPixels) {
  const std::vector<uint8_t> file = SuiteFile(GetParam());
  const TPackedImage full = ReferenceImage(file);
  const TDelivered whole = DecodeDelivered(PngBundle(), file);
  TDeliveryChecks checks;
  checks.onPrefix = [&](size_t length, const TDelivered& cut, const TDelivered&) {
    CheckAgainstLibpng(file, full, length, cut);
  };
  CheckEveryPrefix(PngBundle(), file, whole, checks);
  CheckAgainstLibpng(file, full, file.size(), whole);  // and the whole file
}

INSTANTIATE_TEST_SUITE_P(PngSuite, EveryPrefix, testing::ValuesIn(ValidSuiteNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The photo is cut at a hundred even steps, and around every chunk boundary, where a cut
// leaves a header, a length or a checksum in part.
TEST(CorpusPrefixes, EndAsDataEndingEarlyWithExactlyTheDeliveredPixels) {
  const std::vector<uint8_t> file = CorpusPhoto();
  const TPackedImage full = ReferenceImage(file);
  std::set<size_t> lengths;
  for (size_t length = 0; length <= 64; ++length) lengths.insert(length);
  for (size_t step = 0; step <= 100; ++step) lengths.insert(file.size() * step / 100);
  for (const TChunk& chunk : ListChunks(file))
    for (size_t delta : {0, 1, 4, 7, 8, 9}) {
      lengths.insert(chunk.offset + delta);
      if (chunk.offset + 12 + chunk.length >= delta) lengths.insert(chunk.offset + 12 + chunk.length - delta);
    }
  for (size_t length = file.size() - 16; length <= file.size(); ++length) lengths.insert(length);
  for (size_t length : lengths) {
    if (length > file.size()) continue;
    CheckPrefix(file, full, length);
    if (testing::Test::HasFailure()) return;
  }
}

// ---- Host errors ----

// The data calls that fill the cache before the decoder runs: from offset 0 until the cache
// (4096 bytes) is full or the data end.
int CacheFillCalls(const std::vector<GetDataCall>& calls, size_t fileSize) {
  const SInt64 window = SInt64(std::min<size_t>(4096, fileSize));
  SInt64 filled = 0;
  int count = 0;
  for (const GetDataCall& call : calls) {
    ++count;
    filled += call.delivered;
    if (filled >= window || call.result != noErr) break;
  }
  return count;
}

// A host error at data call k passes out of the decode unchanged. A failure while the cache is
// first filled, before the decoder runs, ends the decode without a renderingDone report; a
// later one is reported. The frame holds what some whole number of 4096-byte chunks of the
// bytes delivered before the failing call brought (a chunk whose delivery the failure broke
// never reaches libpng, and data shorter than the cache may be asked for twice).
void CheckHostErrorAtEveryCall(const std::vector<uint8_t>& file, SInt32 pieceSize) {
  const TPackedImage full = ReferenceImage(file);
  const TDelivered clean = DecodeDelivered(PngBundle(), file, {pieceSize, 0, noErr});
  ASSERT_EQ(clean.decoded, noErr);
  const int fillCalls = CacheFillCalls(clean.dataCallLog, file.size());
  ASSERT_GE(clean.dataCalls, 1u);
  TDeliveryChecks checks;
  checks.failurePieceSize = pieceSize;
  checks.onFailure = [&](int k, const TDelivered& outcome, const TDelivered&) {
    ++sHostErrorsTried;
    ASSERT_EQ(outcome.made, noErr);
    EXPECT_EQ(outcome.dataCalls, size_t(k));
    if (k <= fillCalls) {
      EXPECT_TRUE(outcome.renderingDone.empty());
      EXPECT_EQ(outcome.renderingError, kQelErrNotFinished);
    } else {
      EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{outcome.decoded});
    }
    SInt64 delivered = 0;
    for (int i = 0; i < k - 1; ++i) delivered += outcome.dataCallLog[size_t(i)].delivered;
    bool matched = false;
    for (SInt64 chunks = delivered / 4096; chunks >= 0 && !matched; --chunks) {
      const size_t pushed = std::min(size_t(chunks) * 4096, file.size());
      const TLibpngProgress progress = PushIntoLibpng(file.data(), pushed);
      if (outcome.frames.empty() != !progress.sawHeader) continue;
      matched = outcome.frames.empty() || FrameBeyondProgress(Packed(outcome.frames[0]), full, progress).empty();
    }
    EXPECT_TRUE(matched) << "the frame is not what any whole chunks of the " << delivered << " bytes delivered make";
  };
  CheckHostFailures(PngBundle(), file, clean, checks);
}

// RGB noise that compresses badly, interlaced, with alpha: many 4096-byte chunks.
std::vector<uint8_t> NoiseFile(uint32_t width, uint32_t height, bool interlaced) {
  TPngFixture fixture;
  fixture.width = width;
  fixture.height = height;
  fixture.colorType = 6;
  fixture.interlaced = interlaced;
  fixture.sample = [](uint32_t x, uint32_t y, int c) { return uint16_t(NoiseByte(x, y, c, 3)); };
  return MakePng(fixture);
}

TEST(HostErrors, AtEveryDataCallAreReturnedUnchanged) {
  struct TCase {
    const char* what;
    std::vector<uint8_t> file;
    SInt32 pieceSize;
  };
  const TCase cases[] = {
      {"basn6a16 in pieces of 97 bytes", SuiteFile("basn6a16"), 97},
      {"basi3p08 in pieces of 7 bytes", SuiteFile("basi3p08"), 7},
      {"interlaced noise, whole calls", NoiseFile(120, 90, true), 0},
      {"noise in pieces of 1000 bytes", NoiseFile(120, 90, false), 1000},
      {"the corpus photo, whole calls", CorpusPhoto(), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CheckHostErrorAtEveryCall(c.file, c.pieceSize);
    if (testing::Test::HasFailure()) return;
  }
}

// ---- Piece sizes ----

// The short-read rule hosts.md states: an answer that brings no bytes ends the decode even
// though the data are not complete; a streaming host must wait until a byte has arrived. With
// nothing arrived the decode fails before any frame (1208 reported, 1206 returned); part way
// it ends as data that end early (1207), with the rows that came.
TEST(ShortReads, AnAnswerWithNoBytesEndsTheDecodeWhileTheDataAreIncomplete) {
  const std::vector<uint8_t> file = CorpusPhoto();
  for (SInt32 arrived : {0, 1, 60000}) {
    SCOPED_TRACE("arrived " + std::to_string(arrived));
    THostSettings settings;
    settings.arrived = arrived;
    const TDecodeOutcome outcome = DecodeWith(file, settings);
    ASSERT_EQ(outcome.made, noErr);
    if (arrived < 60000) {
      EXPECT_EQ(outcome.decoded, kQelErrDecodeFailedNoFrame);
      EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{kQelErrDataEndedNoFrame});
      EXPECT_FALSE(outcome.frame.exists);
    } else {
      EXPECT_EQ(outcome.decoded, kQelErrDataEnded);
      EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{kQelErrDataEnded});
      EXPECT_TRUE(outcome.frame.exists);
    }
  }
}

TEST(PieceSizes, GiveIdenticalFramesAroundTheChunkSize) {
  struct TCase {
    const char* what;
    std::vector<uint8_t> file;
  };
  const TCase cases[] = {
      {"the corpus photo", CorpusPhoto()},
      {"interlaced noise with alpha", NoiseFile(300, 200, true)},
      {"basi6a16 (just over 4096 bytes)", SuiteFile("basi6a16")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TPackedImage expected = ReferenceImage(c.file);
    const TDelivered whole = DecodeDelivered(PngBundle(), c.file);
    ASSERT_EQ(whole.decoded, noErr);
    ASSERT_EQ(whole.frames.size(), 1u);
    EXPECT_TRUE(Packed(whole.frames[0]) == expected) << FirstDifference(Packed(whole.frames[0]), expected);
    // Pieces of 1, 7, 4095, 4096 and 4097 bytes give the same frame, and so do 64 KiB ones.
    CheckPieceSizes(PngBundle(), c.file, whole);
    const TAllCounts before = AllLiveCounts();
    const TDelivered large = DecodeDelivered(PngBundle(), c.file, {65536, 0, noErr});
    EXPECT_EQ(large.decoded, noErr);
    for (const GetDataCall& call : large.dataCallLog) ASSERT_LE(call.delivered, 65536);
    ASSERT_EQ(large.frames.size(), 1u);
    EXPECT_TRUE(large.frames[0] == whole.frames[0]);
    EXPECT_EQ(AllLiveCounts(), before);
  }
}

}  // namespace
