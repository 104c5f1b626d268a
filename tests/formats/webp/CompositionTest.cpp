// What a host window shows of an animated WebP, and what `qelhost info` tells of WebP files:
// each snapshot `qelhost animate` takes when a frame has come up must be libwebp's own
// animation decoder's canvas (WebPAnimDecoder) flattened over white, at the 5 bits a channel
// of the image layer's composition: exactly, except at most one level apart where a frame with
// partial alpha was blended over what lay there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <webp/decode.h>
#include <webp/demux.h>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "TestData.h"
#include "WebPFixtures.h"
#include "WebPHarness.h"

namespace {

std::vector<TRgbaFile> AnimatedSnapshots(const std::string& webp, const ScratchFolder& folder) {
  const TProcessResult run = RunProcess({QelhostPath(), "animate", "--display-gamma", "2.2", webp, "-o",
                                         folder.PathOf("strip.png"), "--each", folder.PathOf("shown")});
  if (run.status != 0) throw std::runtime_error("qelhost animate failed: " + run.err);
  std::vector<TRgbaFile> shown;
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "shown-%03d.png", i);
    if (!std::filesystem::exists(folder.PathOf(name))) break;
    shown.push_back(ReadOutput(folder.PathOf(name)));
    if (!shown.back().ok) throw std::runtime_error("an unreadable snapshot");
  }
  return shown;
}

// For each frame of the animation, which canvas pixels hold a blend of two colours (a frame
// with partial alpha drawn over them since they were last wholly replaced): there the
// composition's 5-bit blend and the decoder's 8-bit one may round apart.
std::vector<std::vector<uint8_t>> PartlyBlended(const std::vector<uint8_t>& file) {
  const WebPData data = {file.data(), file.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (demux == nullptr) throw std::runtime_error("the demuxer refuses the file");
  const int width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  const int height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  std::vector<uint8_t> flags(static_cast<size_t>(width) * height, 0);
  std::vector<std::vector<uint8_t>> frames;
  WebPIterator it;
  if (WebPDemuxGetFrame(demux, 1, &it)) {
    do {
      int w = 0, h = 0;
      uint8_t* rgba = WebPDecodeRGBA(it.fragment.bytes, it.fragment.size, &w, &h);
      if (rgba == nullptr) throw std::runtime_error("a frame libwebp cannot decode");
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t a = rgba[(static_cast<size_t>(y) * w + x) * 4 + 3];
          uint8_t& flag = flags[static_cast<size_t>(y + it.y_offset) * width + x + it.x_offset];
          if (it.blend_method == WEBP_MUX_NO_BLEND || a == 255)
            flag = 0;
          else if (a != 0)
            flag = 1;
        }
      WebPFree(rgba);
      frames.push_back(flags);
      if (it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND)
        for (int y = 0; y < it.height; ++y)
          for (int x = 0; x < it.width; ++x) flags[static_cast<size_t>(y + it.y_offset) * width + x + it.x_offset] = 0;
    } while (WebPDemuxNextFrame(&it));
    WebPDemuxReleaseIterator(&it);
  }
  WebPDemuxDelete(demux);
  return frames;
}

TEST(WebPComposition, EachFrameShownIsTheAnimationDecodersCanvasOverWhite) {
  for (const char* name : {"anim-blend", "anim-gif", "anim-small"}) {
    SCOPED_TRACE(name);
    const ScratchFolder folder;
    const std::vector<TRgba> canvases = AnimDecode(FixtureBytes(name));
    const std::vector<std::vector<uint8_t>> blended = PartlyBlended(FixtureBytes(name));
    ASSERT_EQ(blended.size(), canvases.size());
    const std::vector<TRgbaFile> shown = AnimatedSnapshots(Fixture(name), folder);
    ASSERT_EQ(shown.size(), canvases.size());
    size_t partial = 0;
    for (size_t k = 0; k < canvases.size(); ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const TRgba& canvas = canvases[k];
      ASSERT_EQ(shown[k].width, canvas.width);
      ASSERT_EQ(shown[k].height, canvas.height);
      const std::vector<uint8_t> expected = OverWhite5(canvas);
      size_t differing = 0;
      for (size_t p = 0; p < expected.size() / 3; ++p) {
        const bool isPartial = blended[k][p] != 0;
        partial += isPartial;
        for (int c = 0; c < 3; ++c) {
          const int level = shown[k].rgba[4 * p + c] >> 3;
          const int apart = std::abs(level - expected[3 * p + c]);
          differing += apart > (isPartial ? 1 : 0);
        }
      }
      EXPECT_EQ(differing, 0u);
    }
    if (std::string(name) == "anim-blend") {
      EXPECT_GT(partial, 0u) << "the fixture blends partial alpha";
    }
  }
}

TEST(WebPInfo, TellsTheCodingAlphaCanvasAndChunks) {
  struct TCase {
    std::string file;
    std::vector<std::string> lines;
  };
  const std::vector<TCase> cases = {
      {SourcePath("samples/photo-lossy.webp"), {"webp: lossy\n", "canvas: 768 x 512\n", "chunks: VP8  29212\n"}},
      {SourcePath("samples/transparency.webp"),
       {"webp: lossy, alpha\n", "canvas: 300 x 300\n", "chunks: VP8X 10, ALPH 194, VP8  1764\n", "mask: yes\n"}},
      {SourcePath("samples/spinner.webp"),
       {"webp: lossless, alpha, animation\n", "canvas: 64 x 64\n", "chunks: VP8X 10, ANIM 6, ANMF x 8 (1424 bytes)\n",
        "frame chunks: VP8L x 8 (1229 bytes)\n",
        "frame 7: top 18, left 8, bottom 45, right 56; delay 6 ticks; dispose none"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const TProcessResult run = RunProcess({QelhostPath(), "info", c.file});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  }
}

}  // namespace
