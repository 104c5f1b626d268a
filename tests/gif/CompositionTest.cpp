// What a host window shows of a GIF, held against an independent reference: ImageMagick's
// `convert FILE -coalesce` composes each frame as the format's disposal rules say, and each
// composed frame flattened over white must be what the window shows when that frame is up.
// A still image is drawn at 8 bits into the 32-bit window and must match exactly; an animation
// is composed in the image layer's 16-bit world, so there it must match at 5 bits a channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <qelplatform/QelPlatformHost.h>

#include "GifHarness.h"

namespace {

struct TPicture {
  int width = 0, height = 0;
  std::vector<TGifColor> pixels;
};

// A binary PPM of 8-bit samples (P6, maxval 255).
TPicture ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string magic;
  int maxval = 0;
  TPicture picture;
  in >> magic >> picture.width >> picture.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) throw std::runtime_error(path + " is not an 8-bit P6 file");
  std::vector<char> bytes(static_cast<size_t>(picture.width) * picture.height * 3);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error(path + " is cut short");
  for (size_t i = 0; i < bytes.size(); i += 3)
    picture.pixels.push_back(TGifColor{uint8_t(bytes[i]), uint8_t(bytes[i + 1]), uint8_t(bytes[i + 2])});
  return picture;
}

// A folder of its own for the files handed to ImageMagick, removed afterwards.
class TScratch {
 public:
  TScratch() {
    char pattern[] = "/tmp/qel-gif-XXXXXX";
    if (const char* made = mkdtemp(pattern)) fPath = made;
  }
  ~TScratch() {
    std::error_code ignored;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ignored);
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

// ImageMagick's composed frames of the file, each flattened over white.
std::vector<TPicture> CoalescedFrames(const std::vector<uint8_t>& file, size_t frameCount) {
  TScratch scratch;
  if (scratch.Path().empty()) throw std::runtime_error("no scratch folder");
  const std::string gif = scratch.Path() + "/in.gif";
  std::ofstream(gif, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                             static_cast<std::streamsize>(file.size()));
  const std::string command = "convert '" + gif + "' -coalesce -background white -alpha remove -alpha off -depth 8 '" +
                              scratch.Path() + "/frame-%d.ppm'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("convert failed: " + command);
  std::vector<TPicture> frames;
  for (size_t i = 0; i < frameCount; ++i) frames.push_back(ReadPpm(scratch.Path() + "/frame-" + std::to_string(i) + ".ppm"));
  if (std::filesystem::exists(scratch.Path() + "/frame-" + std::to_string(frameCount) + ".ppm"))
    throw std::runtime_error("convert made more frames than the file has");
  return frames;
}

// The window after each frame has come up: the first draw, then one Idle per frame with the
// clock moved past every delay. The first Idle shows frame 0 once more, as an update would.
std::vector<std::vector<TGifColor>> WindowPerFrame(const std::vector<uint8_t>& file, size_t& frameCount) {
  TGifObject gif(file);
  if (gif.made != noErr || gif.Decode() != noErr) throw std::runtime_error("the file does not decode");
  PluginBundle& bundle = GifBundle();
  SInt16 count = 0;
  bundle.CountObjectFrames(gif.object, &count);
  frameCount = static_cast<size_t>(count);
  if (gif.host.gotRects.empty()) throw std::runtime_error("the image's rectangle never came");
  const Rect image = gif.host.gotRects.back();
  TGifWindow window(SInt16(image.right - image.left), SInt16(image.bottom - image.top));
  const Rect host = window.Bounds();
  std::vector<std::vector<TGifColor>> shown;
  UInt32 ticks = 1000;
  QelSetTickCount(ticks);
  if (bundle.DisplayObject(gif.object, &host, 0) != noErr) throw std::runtime_error("display failed");
  shown.push_back(window.Pixels());
  for (size_t k = 0; k < frameCount; ++k) {
    ticks += 100000;
    QelSetTickCount(ticks);
    if (bundle.IdleObject(gif.object, &host, 0) != noErr) throw std::runtime_error("idle failed");
    if (k > 0) shown.push_back(window.Pixels());
    else if (window.Pixels() != shown[0]) throw std::runtime_error("frame 0 drawn again differs");
  }
  QelUseRealTickCount();
  return shown;
}

struct TCompositionCase {
  std::string what;
  TGifSpec spec;
};

TGifImageSpec Part(int left, int top, int width, int height, int colors, int seed, int disposal, int transparent,
                   bool interlaced = false) {
  TGifImageSpec image;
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
    TGifSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.globalTable = DistinctTable(256);
    TGifImageSpec image = Part(0, 0, 64, 48, 256, 0, 0, -1);
    image.pixels = NoisePixels(64, 48, 256, 11);
    spec.images.push_back(image);
    cases.push_back({"still, 256 colours", spec});
  }
  {
    TGifSpec spec;
    spec.width = 30;
    spec.height = 20;
    spec.globalTable = DistinctTable(16);
    spec.images.push_back(Part(6, 4, 17, 11, 16, 1, 0, 3, true));
    cases.push_back({"still, transparent, smaller than the screen, interlaced", spec});
  }
  {
    TGifSpec spec;
    spec.width = 12;
    spec.height = 9;
    spec.globalTable = DistinctTable(4);
    spec.dropGlobalTable = true;
    spec.images.push_back(Part(0, 0, 12, 9, 4, 0, 0, -1));
    cases.push_back({"still, no colour table", spec});
  }
  {
    // Every disposal after frames at offsets, touching the edges, transparent and not.
    TGifSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.globalTable = DistinctTable(32);
    spec.loopCount = 0;
    spec.images.push_back(Part(0, 0, 40, 30, 32, 0, 1, -1));
    spec.images.push_back(Part(5, 4, 14, 10, 32, 1, 2, 2));
    spec.images.push_back(Part(26, 16, 14, 14, 32, 2, 3, 5, true));
    spec.images.push_back(Part(0, 22, 40, 8, 32, 3, 0, 7));
    spec.images.back().localTable = DistinctTable(8, 4);
    spec.images.back().pixels = PatternPixels(40, 8, 8, 3);
    spec.images.push_back(Part(10, 0, 12, 30, 32, 4, 2, -1));
    spec.images.push_back(Part(3, 3, 30, 20, 32, 5, 0, 9));
    cases.push_back({"animation, every disposal", spec});
  }
  {
    // The first frame smaller than the screen and restored to the background, then to
    // what came before; later frames with no table of their own and no global one.
    TGifSpec spec;
    spec.width = 25;
    spec.height = 21;
    spec.globalTable = DistinctTable(16);
    spec.dropGlobalTable = true;
    spec.images.push_back(Part(4, 4, 10, 10, 16, 0, 2, -1));
    spec.images.back().localTable = DistinctTable(16, 2);
    spec.images.push_back(Part(8, 6, 12, 12, 16, 1, 3, 4));
    spec.images.back().localTable = DistinctTable(16, 6);
    spec.images.push_back(Part(0, 0, 25, 21, 16, 2, 0, 0));
    cases.push_back({"animation, first frame small, frames without tables", spec});
  }
  return cases;
}

bool SameAt5Bits(TGifColor a, TGifColor b) { return Through5Bits(a) == Through5Bits(b); }

TEST(GifComposition, EachFrameShownEqualsImageMagicksComposedFrameOverWhite) {
  for (const TCompositionCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = WriteGif(c.spec);
    size_t frameCount = 0;
    const std::vector<std::vector<TGifColor>> shown = WindowPerFrame(file, frameCount);
    ASSERT_EQ(frameCount, c.spec.images.size());
    const std::vector<TPicture> reference = CoalescedFrames(file, frameCount);
    const bool still = frameCount == 1;
    for (size_t k = 0; k < frameCount; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      ASSERT_EQ(reference[k].width, c.spec.width);
      ASSERT_EQ(reference[k].height, c.spec.height);
      int differing = 0;
      int firstDifference = -1;
      for (size_t i = 0; i < shown[k].size(); ++i) {
        const bool same = still ? shown[k][i] == reference[k].pixels[i] : SameAt5Bits(shown[k][i], reference[k].pixels[i]);
        if (!same && differing++ == 0) firstDifference = static_cast<int>(i);
      }
      EXPECT_EQ(differing, 0) << "first at column " << firstDifference % c.spec.width << ", row "
                              << firstDifference / c.spec.width;
    }
  }
}

}  // namespace
