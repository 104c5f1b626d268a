// What a host window shows of a GIF, held against an independent reference: ImageMagick's
// `convert FILE -coalesce` composes each frame as the format's disposal rules say, and each
// composed frame flattened over white must be the snapshot `qelhost animate` takes of its
// window when that frame is up.
// A still image is drawn at 8 bits into the 32-bit window and must match exactly; an animation
// is composed in the image layer's 16-bit world, so there it must match at 5 bits a channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "GifHarness.h"
#include "HostProcess.h"
#include "OutputFiles.h"

namespace {

std::vector<TGifColor> Colors(const TRgbaFile& picture) {
  std::vector<TGifColor> colors;
  for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
    colors.push_back(TGifColor{picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]});
  return colors;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ImageMagick's composed frames of the file, each flattened over white.
std::vector<std::vector<TGifColor>> CoalescedFrames(const std::string& gif, const std::string& folder) {
  const std::string command = "convert '" + gif + "' -coalesce -background white -alpha remove -alpha off -depth 8 '" +
                              folder + "/coalesced-%d.ppm'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("convert failed: " + command);
  std::vector<std::vector<TGifColor>> frames;
  for (int i = 0; std::filesystem::exists(folder + "/coalesced-" + std::to_string(i) + ".ppm"); ++i) {
    const TRgbaFile frame = ReadPpm(folder + "/coalesced-" + std::to_string(i) + ".ppm");
    if (!frame.ok) throw std::runtime_error("convert wrote an unreadable frame");
    frames.push_back(Colors(frame));
  }
  return frames;
}

// What `qelhost animate` shows of the file in a white window of the image's size: one
// snapshot per frame, each taken when that frame has come up. On an sRGB screen, as
// ImageMagick's colours are.
std::vector<std::vector<TGifColor>> AnimatedSnapshots(const std::string& gif, const std::string& folder) {
  const TProcessResult run = RunProcess({QelhostPath(), "animate", "--display-gamma", "2.2", gif, "-o",
                                         folder + "/strip.png", "--each", folder + "/shown"});
  if (run.status != 0) throw std::runtime_error("qelhost animate failed: " + run.err);
  std::vector<std::vector<TGifColor>> shown;
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/shown-%03d.png", i);
    if (!std::filesystem::exists(folder + name)) break;
    const TRgbaFile snapshot = ReadOutput(folder + name);
    if (!snapshot.ok) throw std::runtime_error("an unreadable snapshot");
    shown.push_back(Colors(snapshot));
  }
  return shown;
}

struct TCompositionCase {
  std::string what;
  TGifDesc desc;
};

TGifImageDesc ImageAt(int left, int top, int width, int height, int colors, int seed, int disposal, int transparent,
                      bool interlaced = false) {
  TGifImageDesc image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.pixels = PatternPixels(width, height, colors, seed);
  image.interlaced = interlaced;
  image.hasControl = true;
  image.delay = 5;
  image.disposal = disposal;
  image.transparent = transparent;
  return image;
}

std::vector<TCompositionCase> Cases() {
  std::vector<TCompositionCase> cases;
  {
    TGifDesc desc;
    desc.width = 64;
    desc.height = 48;
    desc.globalTable = DistinctTable(256);
    TGifImageDesc image = ImageAt(0, 0, 64, 48, 256, 0, 0, -1);
    image.pixels = NoisePixels(64, 48, 256, 11);
    desc.images.push_back(image);
    cases.push_back({"still, 256 colours", desc});
  }
  {
    TGifDesc desc;
    desc.width = 30;
    desc.height = 20;
    desc.globalTable = DistinctTable(16);
    desc.images.push_back(ImageAt(6, 4, 17, 11, 16, 1, 0, 3, true));
    cases.push_back({"still, transparent, smaller than the screen, interlaced", desc});
  }
  {
    TGifDesc desc;
    desc.width = 12;
    desc.height = 9;
    desc.globalTable = DistinctTable(4);
    desc.dropGlobalTable = true;
    desc.images.push_back(ImageAt(0, 0, 12, 9, 4, 0, 0, -1));
    cases.push_back({"still, no colour table", desc});
  }
  {
    // Every disposal after frames at offsets, touching the edges, transparent and not.
    TGifDesc desc;
    desc.width = 40;
    desc.height = 30;
    desc.globalTable = DistinctTable(32);
    desc.loopCount = 0;
    desc.images.push_back(ImageAt(0, 0, 40, 30, 32, 0, 1, -1));
    desc.images.push_back(ImageAt(5, 4, 14, 10, 32, 1, 2, 2));
    desc.images.push_back(ImageAt(26, 16, 14, 14, 32, 2, 3, 5, true));
    desc.images.push_back(ImageAt(0, 22, 40, 8, 32, 3, 0, 7));
    desc.images.back().localTable = DistinctTable(8, 4);
    desc.images.back().pixels = PatternPixels(40, 8, 8, 3);
    desc.images.push_back(ImageAt(10, 0, 12, 30, 32, 4, 2, -1));
    desc.images.push_back(ImageAt(3, 3, 30, 20, 32, 5, 0, 9));
    cases.push_back({"animation, every disposal", desc});
  }
  {
    // The first frame smaller than the screen and restored to the background, then to
    // what came before; later frames with no table of their own and no global one.
    TGifDesc desc;
    desc.width = 25;
    desc.height = 21;
    desc.globalTable = DistinctTable(16);
    desc.dropGlobalTable = true;
    desc.images.push_back(ImageAt(4, 4, 10, 10, 16, 0, 2, -1));
    desc.images.back().localTable = DistinctTable(16, 2);
    desc.images.push_back(ImageAt(8, 6, 12, 12, 16, 1, 3, 4));
    desc.images.back().localTable = DistinctTable(16, 6);
    desc.images.push_back(ImageAt(0, 0, 25, 21, 16, 2, 0, 0));
    cases.push_back({"animation, first frame small, frames without tables", desc});
  }
  return cases;
}

bool SameAt5Bits(TGifColor a, TGifColor b) { return Through5Bits(a) == Through5Bits(b); }

TEST(GifComposition, EachFrameShownEqualsImageMagicksComposedFrameOverWhite) {
  for (const TCompositionCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const TScratchDir scratch("gif-composition");
    const std::string gif = scratch.Path() + "/in.gif";
    WriteBytes(gif, WriteGif(c.desc));
    const std::vector<std::vector<TGifColor>> shown = AnimatedSnapshots(gif, scratch.Path());
    const std::vector<std::vector<TGifColor>> reference = CoalescedFrames(gif, scratch.Path());
    const size_t frameCount = c.desc.images.size();
    ASSERT_EQ(shown.size(), frameCount);
    ASSERT_EQ(reference.size(), frameCount);
    const bool still = frameCount == 1;
    for (size_t k = 0; k < frameCount; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      ASSERT_EQ(reference[k].size(), static_cast<size_t>(c.desc.width) * c.desc.height);
      ASSERT_EQ(shown[k].size(), reference[k].size());
      int differing = 0;
      int firstDifference = -1;
      for (size_t i = 0; i < shown[k].size(); ++i) {
        const bool same = still ? shown[k][i] == reference[k][i] : SameAt5Bits(shown[k][i], reference[k][i]);
        if (!same && differing++ == 0) firstDifference = static_cast<int>(i);
      }
      EXPECT_EQ(differing, 0) << "first at column " << firstDifference % c.desc.width << ", row "
                              << firstDifference / c.desc.width;
    }
  }
}

}  // namespace

namespace {

// A logical screen too large for any composition (32767 x 32767: 2 GiB at 16 bits) with three
// 1 x 1 frames: the host says why nothing plays, with the code the object answered, instead of
// reporting success or "frames shown: 0".
TEST(GifComposition, AScreenTooLargeForAnyCompositionFailsVisibly) {
  TGifDesc desc;
  desc.width = desc.height = 32767;
  desc.globalTable = DistinctTable(2);
  for (int k = 0; k < 3; ++k) {
    desc.images.push_back(ImageAt(0, 0, 1, 1, 2, k % 2, 0, -1));
    desc.images.back().hasControl = true;
    desc.images.back().delay = 10;
  }
  const TScratchDir scratch("gif-huge-screen");
  const std::string gif = scratch.Path() + "/in.gif";
  WriteBytes(gif, WriteGif(desc));
  const TProcessResult run =
      RunProcess({QelhostPath(), "animate", gif, "--window", "64x64", "-o", scratch.Path() + "/strip.png"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("error -108"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("frames shown: 0"), std::string::npos) << run.out;
}

}  // namespace
