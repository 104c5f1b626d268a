// How a GIF decode ends when the file is damaged or beyond the limits: 1202 after the frames
// that completed (1206 when none did), with nothing left behind, and the frames that came
// before the fault as they are in the sound file.
#include <gtest/gtest.h>

#include <string>

#include <qelplatform/QelPlatformHost.h>

#include "GifHarness.h"

namespace {

// A screen of 30 x 20 with three images: the whole screen, then two smaller ones.
TGifDesc ThreeFrames() {
  TGifDesc desc;
  desc.width = 30;
  desc.height = 20;
  desc.globalTable = DistinctTable(16);
  const int places[3][4] = {{0, 0, 30, 20}, {4, 2, 10, 7}, {12, 9, 8, 5}};
  for (int i = 0; i < 3; ++i) {
    TGifImageDesc image;
    image.left = places[i][0];
    image.top = places[i][1];
    image.width = places[i][2];
    image.height = places[i][3];
    image.pixels = PatternPixels(image.width, image.height, 16, i);
    desc.images.push_back(image);
  }
  return desc;
}

struct TFaultCase {
  std::string what;
  std::vector<uint8_t> file;
  OSErr outcome;  // what renderingDone reports and the decode returns
  size_t framesKept;
  bool screenReported = true;  // whether the host heard of the image's rectangle
};

std::vector<TFaultCase> FaultCases() {
  const std::vector<uint8_t> sound = WriteGif(ThreeFrames());
  const std::vector<size_t> images = ImageDescriptorOffsets(sound);
  std::vector<TFaultCase> cases;
  auto edited = [&](const std::string& what, OSErr outcome, size_t kept, auto edit) {
    std::vector<uint8_t> file = sound;
    edit(file);
    // A screen refused is refused before it is reported.
    cases.push_back({what, file, outcome, kept, what.find("a screen") != 0});
  };
  // With a minimum code size of 4 the first code after the clear code (16) must be a colour;
  // 31 names an entry that does not exist yet. Codes of 5 bits, least significant first:
  // 16, 31, 17 (end of information).
  const std::vector<uint8_t> badCode = {0x03, 0xF0, 0x47, 0x00, 0x00};
  edited("a code the table does not hold yet, in the third image", kQelErrDecodeFailed, 2,
         [&](auto& f) { ReplaceImageData(f, images[2], badCode); });
  {
    // After the clear code (16) and a colour the next entry is 18: 20 names no string yet.
    // Colours fill the rest of the image's 40 pixels, so only the code itself is wrong.
    std::vector<int> codes = {16, 0, 20};
    codes.insert(codes.end(), 37, 1);
    codes.push_back(17);
    edited("a code beyond the table's next entry, in the third image", kQelErrDecodeFailed, 2,
           [&](auto& f) { ReplaceImageData(f, images[2], LzwSubBlocks(codes, 4)); });
  }
  edited("an unknown record after the first image", kQelErrDecodeFailed, 1, [&](auto& f) { f[images[1]] = 0x99; });
  edited("a screen wider than 32767 pixels", kQelErrDecodeFailedNoFrame, 0,
         [&](auto& f) { PutWord(f, kScreenWidth, 32768); });
  edited("a screen higher than 32767 pixels", kQelErrDecodeFailedNoFrame, 0,
         [&](auto& f) { PutWord(f, kScreenHeight, 65535); });
  edited("a screen of no height", kQelErrDecodeFailedNoFrame, 0, [&](auto& f) { PutWord(f, kScreenHeight, 0); });
  // A 32767 x 32767 image needs 1 GiB at 8 bits: beyond the frames' budget before any world,
  // which ends the decode as memory refused does.
  edited("an image beyond the frames' budget after the first", memFullErr, 1, [&](auto& f) {
    PutWord(f, kScreenWidth, 32767);
    PutWord(f, kScreenHeight, 32767);
    PutWord(f, images[1] + kImageWidth, 32767);
    PutWord(f, images[1] + kImageHeight, 32767);
    PutWord(f, images[1] + kImageLeft, 0);
    PutWord(f, images[1] + kImageTop, 0);
  });
  edited("a first image beyond the frames' budget", memFullErr, 0, [&](auto& f) {
    PutWord(f, kScreenWidth, 32767);
    PutWord(f, kScreenHeight, 32767);
    PutWord(f, images[0] + kImageWidth, 32767);
    PutWord(f, images[0] + kImageHeight, 32767);
  });
  {
    std::vector<uint8_t> noImage(sound.begin(), sound.begin() + static_cast<ptrdiff_t>(images[0]));
    noImage.push_back(0x3B);
    cases.push_back({"a screen and a trailer, no image", noImage, kQelErrDecodeFailedNoFrame, 0});
  }
  return cases;
}

TEST(GifFaults, DamagedDataEndAfterTheFramesThatCompletedAndLeaveNothingBehind) {
  const TGifOutcome full = DecodeGifBytes(WriteGif(ThreeFrames()));
  ASSERT_EQ(full.decoded, noErr);
  ASSERT_EQ(full.frames.size(), 3u);
  for (const TFaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.what);
    const TGifLiveCounts before = GifLiveCounts();
    const TGifOutcome outcome = DecodeGifBytes(c.file);
    EXPECT_EQ(outcome.decoded, c.outcome);
    EXPECT_EQ(outcome.renderingDone, std::vector<OSErr>{c.outcome});
    ASSERT_EQ(outcome.frames.size(), c.framesKept);
    for (size_t i = 0; i < c.framesKept; ++i) EXPECT_TRUE(outcome.frames[i] == full.frames[i]) << "frame " << i;
    EXPECT_EQ(outcome.gotRects.size(), c.screenReported ? 1u : 0u);
    EXPECT_EQ(GifLiveCounts(), before);
  }
}

// Once a second frame makes an animation, the frames' budget holds its composition world (16
// bits a pixel, the image's size) too, and the host can lower the budget: three 1 x 1 frames on
// a 4096 x 4096 screen (a 32 MiB composition) play within the default 512 MiB, stop after the
// first with -108 within 16 MiB; on a 32767 x 32767 screen (a 2 GiB composition) they stop
// after the first whatever the budget, and the image is a still one.
TEST(GifFaults, TheFramesBudgetHoldsTheCompositionAndTheHostCanLowerIt) {
  struct StBudget {
    explicit StBudget(SInt64 bytes) : fSaved(QelGetFrameBufferBudget()) { QelSetFrameBufferBudget(bytes); }
    ~StBudget() { QelSetFrameBufferBudget(fSaved); }
    SInt64 fSaved;
  };
  struct TCase {
    int side;
    SInt64 budget;
    OSErr decoded;
    size_t frames;
  };
  const TCase cases[] = {{4096, SInt64(512) << 20, noErr, 3},
                         {4096, SInt64(16) << 20, memFullErr, 1},
                         {32767, SInt64(512) << 20, memFullErr, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " pixels a side, a budget of " + std::to_string(c.budget >> 20) + " MiB");
    TGifDesc desc;
    desc.width = desc.height = c.side;
    desc.globalTable = DistinctTable(2);
    TGifImageDesc dot;
    dot.width = dot.height = 1;
    dot.pixels = {1};
    desc.images.assign(3, dot);
    StBudget budget(c.budget);
    const TGifLiveCounts before = GifLiveCounts();
    const TGifOutcome outcome = DecodeGifBytes(WriteGif(desc));
    EXPECT_EQ(GifLiveCounts(), before);
    EXPECT_EQ(outcome.decoded, c.decoded);
    EXPECT_EQ(outcome.frames.size(), c.frames);
    EXPECT_EQ(outcome.looping, c.frames > 1);
  }
}

TEST(GifFaults, AFileOfMoreFramesThanAnImageHoldsKeepsTheFirst32767) {
  TGifDesc desc;
  desc.width = 1;
  desc.height = 1;
  desc.globalTable = DistinctTable(2);
  TGifImageDesc dot;
  dot.width = 1;
  dot.height = 1;
  dot.pixels = {1};
  desc.images.assign(32768, dot);
  TGifObject gif(WriteGif(desc));
  ASSERT_EQ(gif.made, noErr);
  EXPECT_EQ(gif.Decode(), memFullErr);
  SInt16 count = 0;
  EXPECT_EQ(GifBundle().CountObjectFrames(gif.object, &count), noErr);
  EXPECT_EQ(count, 32767);
}

}  // namespace
