// Hostile files through the bundle: each ends with its outcome, with the frame its twin
// decodes to where it decodes at all, without a leak; large ancillary chunks never reach
// libpng; and frames beyond the platform's world limit are refused before anything is made.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "HostileFiles.h"
#include "PngFixtures.h"
#include "ReliabilityHarness.h"

namespace {

// Sets the host's limit on one offscreen world for a scope.
class StWorldLimit {
 public:
  explicit StWorldLimit(SInt64 bytes) : fSaved(QelGetGWorldByteLimit()) {
    if (bytes > 0) QelSetGWorldByteLimit(bytes);
  }
  ~StWorldLimit() { QelSetGWorldByteLimit(fSaved); }
  StWorldLimit(const StWorldLimit&) = delete;
  StWorldLimit& operator=(const StWorldLimit&) = delete;

 private:
  SInt64 fSaved;
};

// A decode and the number of counted allocations (blocks, handles, worlds, libpng's own) it made.
struct TCountedDecode {
  TDecodeOutcome outcome;
  SInt32 allocations;
};

TCountedDecode CountedDecode(const std::vector<uint8_t>& file) {
  PngBundle();
  QelResetAllocationCount();
  TCountedDecode decode{DecodeWith(file, {}), 0};
  decode.allocations = QelAllocationCount();
  return decode;
}

class HostileInput : public testing::TestWithParam<size_t> {};

TEST_P(HostileInput, EndsWithItsOutcomeAndLeavesNothingBehind) {
  const THostileFile hostile = HostileFiles()[GetParam()];
  SCOPED_TRACE(hostile.name);
  const std::vector<uint8_t> file = hostile.make();
  StWorldLimit limit(hostile.gworldByteLimit);

  const TAllCounts before = AllLiveCounts();
  const TCountedDecode decode = CountedDecode(file);
  const TDecodeOutcome& outcome = decode.outcome;
  ASSERT_EQ(outcome.made, noErr);
  EXPECT_EQ(outcome.decoded, hostile.returned);
  EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{hostile.reported});
  EXPECT_EQ(outcome.frame.exists, hostile.frameExists);
  EXPECT_EQ(AllLiveCounts(), before) << Describe(AllLiveCounts()) << " after, " << Describe(before) << " before";

  if (hostile.twin) {
    const std::vector<uint8_t> twin = hostile.twin();
    const TPackedImage expected = ReferenceImage(twin);
    EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
    if (hostile.extraAllocations >= 0) {
      const TCountedDecode twinDecode = CountedDecode(twin);
      EXPECT_LE(decode.allocations, twinDecode.allocations + hostile.extraAllocations);
    }
    if (hostile.keptFromLibpng) {
      // Had the chunk reached libpng, its buffer would have been regrown for each of the
      // thousands of 4096-byte pieces, each regrowth one more allocation.
      const TCountedDecode twinDecode = CountedDecode(twin);
      EXPECT_LE(decode.allocations, twinDecode.allocations);
    }
  }
}

std::string CaseName(const testing::TestParamInfo<size_t>& info) {
  const std::string text = HostileFiles()[info.param].name;
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return std::to_string(info.param) + "_" + name;
}

std::vector<size_t> AllHostileFiles() {
  std::vector<size_t> indexes(HostileFiles().size());
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  return indexes;
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileInput, testing::ValuesIn(AllHostileFiles()), CaseName);

// ---- Where chunks fall in the 4096-byte pieces the decoder reads ----

// The base image with a padding tEXt chunk of `padding` bytes of text after IHDR, then
// `chunk` (complete, as PngChunk makes it), then the rest of the base image.
std::vector<uint8_t> WithPaddingAndChunk(size_t padding, const std::vector<uint8_t>& chunk) {
  const std::vector<uint8_t> base = BaseImage();
  const size_t afterIhdr = 8 + 25;
  std::vector<uint8_t> text = {'p', 'a', 'd', 0};
  text.resize(4 + padding, 'x');
  std::vector<uint8_t> file(base.begin(), base.begin() + afterIhdr);
  const std::vector<uint8_t> pad = PngChunk("tEXt", text);
  file.insert(file.end(), pad.begin(), pad.end());
  file.insert(file.end(), chunk.begin(), chunk.end());
  file.insert(file.end(), base.begin() + afterIhdr, base.end());
  return file;
}

// A chunk header that starts 8 - d bytes before the end of the first piece: d = 0 keeps it
// in that piece, 1 to 7 split it, 8 puts it wholly in the next.
std::vector<uint8_t> HeaderAcrossPieces(int d, const std::vector<uint8_t>& chunk) {
  const size_t start = 4096 - 8 + size_t(d);
  return WithPaddingAndChunk(start - (8 + 25) - 12 - 4, chunk);
}

TEST(ChunkPieces, ALargeChunkIsDroppedAndSmallOnesPassWhereverTheirHeaderFalls) {
  const std::vector<uint8_t> base = BaseImage();
  const TPackedImage expected = ReferenceImage(base);
  const std::vector<uint8_t> large = PngChunk("zTXt", std::vector<uint8_t>(kLargeAncillaryChunk * 3 + 5, 'z'));
  const std::vector<uint8_t> small = PngChunk("tEXt", {'k', 0, 'v'});
  for (int d = 0; d <= 8; ++d) {
    SCOPED_TRACE("header " + std::to_string(8 - d) + " bytes before the end of a piece");
    // The same padding without the chunk: what libpng allocates for the rest of the file.
    const SInt32 baseAllocations = CountedDecode(HeaderAcrossPieces(d, {})).allocations;
    for (const std::vector<uint8_t>* chunk : {&large, &small}) {
      const std::vector<uint8_t> file = HeaderAcrossPieces(d, *chunk);
      ASSERT_EQ(ListChunks(file)[2].offset, size_t(4088 + d));
      const TCountedDecode decode = CountedDecode(file);
      EXPECT_EQ(decode.outcome.decoded, noErr);
      EXPECT_TRUE(decode.outcome.frame.frame == expected) << FirstDifference(decode.outcome.frame.frame, expected);
      if (chunk == &large) {
        EXPECT_LE(decode.allocations, baseAllocations);
      }
    }
  }
}

// The first IDAT header split between pieces reaches libpng whole and in order.
TEST(ChunkPieces, ImageDataHeaderSplitBetweenPiecesPasses) {
  const std::vector<uint8_t> base = BaseImage();
  const TPackedImage expected = ReferenceImage(base);
  for (int d = 0; d <= 8; ++d) {
    SCOPED_TRACE("IDAT header " + std::to_string(8 - d) + " bytes before the end of a piece");
    const std::vector<uint8_t> file = WithPaddingAndChunk(4096 - 8 + size_t(d) - (8 + 25) - 12 - 4, {});
    ASSERT_EQ(ListChunks(file)[2].type, "IDAT");
    ASSERT_EQ(ListChunks(file)[2].offset, size_t(4088 + d));
    const TDecodeOutcome outcome = DecodeWith(file, {});
    EXPECT_EQ(outcome.decoded, noErr);
    EXPECT_TRUE(outcome.frame.frame == expected) << FirstDifference(outcome.frame.frame, expected);
  }
}

// 64 KiB of chunk data still reach libpng (its buffer regrows for each piece, one allocation
// each); one byte more and the chunk is dropped.
TEST(ChunkPieces, AncillaryChunksUpTo64KiBReachLibpngAndLargerOnesDoNot) {
  const std::vector<uint8_t> base = BaseImage();
  const TPackedImage expected = ReferenceImage(base);
  const SInt32 baseAllocations = CountedDecode(WithPaddingAndChunk(10, {})).allocations;
  for (uint32_t length : {kLargeAncillaryChunk, kLargeAncillaryChunk + 1}) {
    SCOPED_TRACE("an unknown ancillary chunk of " + std::to_string(length) + " bytes");
    const std::vector<uint8_t> file = WithPaddingAndChunk(10, PngChunk("prVt", std::vector<uint8_t>(length, 1)));
    const TCountedDecode decode = CountedDecode(file);
    EXPECT_EQ(decode.outcome.decoded, noErr);
    EXPECT_TRUE(decode.outcome.frame.frame == expected) << FirstDifference(decode.outcome.frame.frame, expected);
    if (length <= kLargeAncillaryChunk) {
      EXPECT_GT(decode.allocations, baseAllocations + 8);
    } else {
      EXPECT_LE(decode.allocations, baseAllocations);
    }
  }
}

// Large chunks that libpng would reject only after buffering them end the decode at once;
// large headers that libpng rejects at once reach it.
TEST(ChunkPieces, LargeChunksThatNoDecoderAcceptsEndTheDecode) {
  const std::vector<uint8_t> big(kLargeAncillaryChunk + 1, 0);
  const std::vector<uint8_t> base = BaseImage();
  const std::vector<uint8_t> rest(base.begin() + 8 + 25, base.end());
  auto after = [&](const std::vector<uint8_t>& ihdrAndMore, const std::vector<uint8_t>& tail) {
    std::vector<uint8_t> file(base.begin(), base.begin() + 8);
    file.insert(file.end(), ihdrAndMore.begin(), ihdrAndMore.end());
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
  };
  const std::vector<uint8_t> ihdr(base.begin() + 8, base.begin() + 8 + 25);
  std::vector<uint8_t> withoutIend = base;
  withoutIend.resize(base.size() - 12);
  struct TCase {
    const char* what;
    std::vector<uint8_t> file;
    OSErr returned;
    bool frameExists;
  };
  const TCase cases[] = {
      {"a large tEXt chunk before IHDR", after(PngChunk("tEXt", big), rest), kQelErrDecodeFailedNoFrame, false},
      {"a large first chunk called IHDR", after(PngChunk("IHDR", big), rest), kQelErrDecodeFailedNoFrame, false},
      {"a large PLTE", after(ihdr, PngChunk("PLTE", big)), kQelErrDecodeFailedNoFrame, false},
      {"a large IEND after the whole image",
       [&] {
         std::vector<uint8_t> file = withoutIend;
         const std::vector<uint8_t> iend = PngChunk("IEND", big);
         file.insert(file.end(), iend.begin(), iend.end());
         return file;
       }(),
       kQelErrDecodeFailed, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TAllCounts before = AllLiveCounts();
    const TDecodeOutcome outcome = DecodeWith(c.file, {});
    EXPECT_EQ(outcome.decoded, c.returned);
    EXPECT_EQ(outcome.frame.exists, c.frameExists);
    EXPECT_EQ(AllLiveCounts(), before);
  }
}

// A chunk between two image data chunks ends the decode as libpng ends it for a small one
// (1202: image data that do not follow one another), also when the chunk is large enough to
// be kept from libpng.
TEST(ChunkPieces, AChunkBetweenImageDataChunksEndsTheDecodeTheSameWhateverItsSize) {
  auto between = [](const std::string& type, size_t size) {
    const std::vector<uint8_t> base = BaseImage();
    std::vector<std::vector<uint8_t>> chunks;
    for (const TChunk& chunk : ListChunks(base)) {
      const std::vector<uint8_t> data(base.begin() + ptrdiff_t(chunk.offset + 8),
                                      base.begin() + ptrdiff_t(chunk.offset + 8 + chunk.length));
      if (chunk.type != "IDAT") {
        chunks.push_back(PngChunk(chunk.type, data));
        continue;
      }
      const size_t half = data.size() / 2;
      chunks.push_back(PngChunk("IDAT", std::vector<uint8_t>(data.begin(), data.begin() + ptrdiff_t(half))));
      chunks.push_back(PngChunk(type, std::vector<uint8_t>(size, 'x')));
      chunks.push_back(PngChunk("IDAT", std::vector<uint8_t>(data.begin() + ptrdiff_t(half), data.end())));
    }
    return PngOfChunks(chunks);
  };
  const TDecodeOutcome small = DecodeWith(between("tEXt", 100), {});
  EXPECT_EQ(small.decoded, kQelErrDecodeFailed);
  ASSERT_TRUE(small.frame.exists);
  for (const char* type : {"tEXt", "prVt"}) {
    for (size_t size : {size_t(100), size_t(70000)}) {
      SCOPED_TRACE(std::string(type) + " of " + std::to_string(size) + " bytes");
      const TAllCounts before = AllLiveCounts();
      const TDecodeOutcome outcome = DecodeWith(between(type, size), {});
      EXPECT_EQ(outcome.decoded, small.decoded);
      EXPECT_EQ(outcome.renderingDone, small.renderingDone);
      EXPECT_TRUE(outcome.frame.frame == small.frame.frame) << FirstDifference(outcome.frame.frame, small.frame.frame);
      EXPECT_EQ(AllLiveCounts(), before);
    }
  }
}

// The platform's default limit on one offscreen world keeps a header of a few bytes from
// making the host allocate gigabytes; a host may lower it.
TEST(WorldLimit, DefaultsTo512MiBAndRefusesA30000By30000FrameWithMemFull) {
  EXPECT_EQ(QelGetGWorldByteLimit(), SInt64(512) * 1024 * 1024);
  for (const THostileFile& hostile : HostileFiles()) {
    if (hostile.name.rfind("30000 x 30000", 0) != 0) continue;
    const TAllCounts before = AllLiveCounts();
    const TDecodeOutcome outcome = DecodeWith(hostile.make(), {});
    EXPECT_EQ(outcome.decoded, memFullErr);
    ASSERT_EQ(outcome.gotRects.size(), 1u);  // the host heard the size before the refusal
    EXPECT_EQ(outcome.gotRects[0].bottom, 30000);
    EXPECT_EQ(outcome.gotRects[0].right, 30000);
    EXPECT_FALSE(outcome.frame.exists);
    EXPECT_EQ(AllLiveCounts(), before);
    return;
  }
  FAIL() << "no 30000 x 30000 file among the hostile files";
}

}  // namespace
