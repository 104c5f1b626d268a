#include "ApngFiles.h"

#include <stdexcept>

namespace {

constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 12;

// Alpha that steps through transparent, opaque and two levels between.
uint16_t AlphaAt(uint32_t x, uint32_t y, uint32_t seed, int bitDepth) {
  static const uint8_t sLevels[4] = {0, 255, 96, 200};
  const uint8_t level = sLevels[(x + 2 * y + seed) % 4];
  return bitDepth == 16 ? uint16_t(level * 257) : level;
}

}  // namespace

TPngFixture CaseImage(int colorType, int bitDepth, bool interlaced, bool withTrns) {
  TPngFixture image;
  image.width = kWidth;
  image.height = kHeight;
  image.colorType = colorType;
  image.bitDepth = bitDepth;
  image.interlaced = interlaced;
  image.gamma = kNeutralGamma;
  if (colorType == 3) {
    image.palette = {200, 30, 30, 30, 160, 40, 20, 40, 220, 250, 250, 10, 90, 0, 120, 0, 0, 0};
    if (withTrns) image.paletteAlpha = {255, 0, 255, 128, 255};  // entry 5 stays opaque
  } else if (withTrns) {
    // Grey 0, or RGB 0, 0, 0; at 16 bits a colour whose two bytes differ.
    image.transparentColor = true;
    if (bitDepth == 16) {
      image.transparent[0] = 0x1234;
      image.transparent[1] = 0x5678;
      image.transparent[2] = 0x9ABC;
    }
  }
  image.sample = MakeFrame(image, 1, kWidth, kHeight, 0, 0, 0, 0).sample;
  return image;
}

TApngFrame MakeFrame(const TPngFixture& image, uint32_t seed, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                     uint8_t dispose, uint8_t blend) {
  TApngFrame frame;
  frame.width = w;
  frame.height = h;
  frame.x = x;
  frame.y = y;
  frame.dispose = dispose;
  frame.blend = blend;
  frame.delayNum = uint16_t(5 + seed);
  frame.delayDen = 100;
  const int colorType = image.colorType;
  const int bitDepth = image.bitDepth;
  const bool trns = image.transparentColor;
  const uint16_t transparent[3] = {image.transparent[0], image.transparent[1], image.transparent[2]};
  frame.sample = [=](uint32_t px, uint32_t py, int c) -> uint16_t {
    if (colorType == 3) return uint16_t(NoiseByte(px, py, 0, seed) % 6);
    const bool alphaChannel = (colorType == 4 && c == 1) || (colorType == 6 && c == 3);
    if (alphaChannel) return AlphaAt(px, py, seed, bitDepth);
    // With a transparent colour, every fourth pixel takes it.
    if (trns && (px + py + seed) % 4 == 0) return transparent[colorType == 0 ? 0 : c];
    const uint16_t v = NoiseByte(px, py, c, seed);
    if (bitDepth == 16) return uint16_t(v << 8 | (trns ? 0x01 : NoiseByte(px, py, c, seed + 7)));
    if (bitDepth < 8) return uint16_t(v >> (8 - bitDepth));
    return trns ? uint16_t(v | 1) : v;
  };
  return frame;
}

std::vector<TApngCase> AnimationCases() {
  std::vector<TApngCase> cases;
  // Four frames: the whole image, one at an offset inside, one touching the right and bottom
  // edges, one at the top-left corner; the second carries the pair under test.
  auto fourFrames = [](const TPngFixture& image, uint8_t dispose, uint8_t blend) {
    TApng apng;
    apng.image = image;
    apng.frames = {MakeFrame(image, 1, kWidth, kHeight, 0, 0, 0, 0), MakeFrame(image, 2, 8, 6, 3, 2, dispose, blend),
                   MakeFrame(image, 3, 9, 7, kWidth - 9, kHeight - 7, 0, 1), MakeFrame(image, 4, 5, 4, 0, 0, 1, 1)};
    return apng;
  };
  const TPngFixture rgba = CaseImage(6, 8, false, false);
  static const char* const sDispose[3] = {"none", "background", "previous"};
  static const char* const sBlend[2] = {"source", "over"};
  for (uint8_t d = 0; d < 3; ++d)
    for (uint8_t b = 0; b < 2; ++b)
      cases.push_back(
          {std::string("rgba_dispose_") + sDispose[d] + "_blend_" + sBlend[b], fourFrames(rgba, d, b), true});

  {
    TApng apng = fourFrames(rgba, 0, 1);
    apng.frames[0].dispose = 2;  // PREVIOUS on the first frame acts as BACKGROUND
    cases.push_back({"rgba_first_frame_previous", apng, true});
  }
  {
    // The default image stays out; the first frame does not cover the whole image. (The
    // default image is transparent: apngdis composes the first frame over it, where the
    // animation starts on a transparent canvas.)
    TApng apng;
    apng.image = rgba;
    const auto opaque = rgba.sample;
    apng.image.sample = [opaque](uint32_t x, uint32_t y, int c) { return c == 3 ? uint16_t(0) : opaque(x, y, c); };
    apng.defaultIsFrame = false;
    apng.frames = {MakeFrame(rgba, 5, 10, 8, 2, 3, 0, 1), MakeFrame(rgba, 6, 8, 6, 0, 0, 2, 1),
                   MakeFrame(rgba, 7, 16, 12, 0, 0, 1, 0)};
    cases.push_back({"rgba_default_image_not_a_frame", apng, true});
  }
  struct TKind {
    const char* name;
    int colorType, bitDepth;
    bool interlaced, trns, partial;
  };
  const TKind kinds[] = {
      {"palette", 3, 8, false, false, false},
      {"palette_trns", 3, 8, false, true, true},
      {"grey", 0, 8, false, false, false},
      {"grey_2bit", 0, 2, false, false, false},
      {"grey_trns", 0, 8, false, true, false},
      {"grey_alpha", 4, 8, false, false, true},
      {"rgb", 2, 8, false, false, false},
      {"rgb_trns", 2, 8, false, true, false},
      {"rgb_16bit", 2, 16, false, false, false},
      {"rgba_16bit", 6, 16, false, false, true},
      {"grey_trns_16bit", 0, 16, false, true, false},
      {"rgb_trns_16bit", 2, 16, false, true, false},
      {"grey_alpha_16bit", 4, 16, false, false, true},
      {"rgba_interlaced", 6, 8, true, false, true},
      {"palette_trns_interlaced", 3, 8, true, true, true},
  };
  for (const TKind& k : kinds) {
    TApng apng = fourFrames(CaseImage(k.colorType, k.bitDepth, k.interlaced, k.trns), 1, 1);
    apng.frames[2].dispose = 2;
    apng.frames[2].blend = 0;
    cases.push_back({k.name, apng, k.partial});
  }
  {
    TApng apng = fourFrames(rgba, 0, 1);
    apng.frames[1].fdatChunks = 3;
    apng.frames[2].emptyFdat = true;
    cases.push_back({"rgba_fdat_in_pieces_and_empty", apng, true});
  }
  {
    // Grey S with alpha A drawn OVER an opaque grey D, each pixel a triple where the browsers'
    // 8-bit composition, seen at 5 bits, is two levels from what a mask of alpha cut to its 5
    // high bits gives (APNG 1.0: OVER is the Porter-Duff "over" of the frame's colour and alpha
    // onto the output buffer). A mask of alpha rounded to the nearest level stays within one.
    static const uint8_t sTriples[][3] = {
        {0, 184, 23},   {0, 200, 31},  {0, 216, 38},   {0, 224, 55},   {0, 232, 71},   {7, 223, 216},
        {8, 192, 23},   {8, 240, 71},  {15, 231, 216}, {16, 248, 71},  {24, 241, 39},  {32, 249, 39},
        {216, 1, 216},  {217, 0, 216}, {223, 7, 39},   {224, 0, 200},  {231, 15, 39},  {232, 0, 184},
        {232, 48, 232}, {240, 8, 184}, {247, 31, 39},  {248, 16, 184}, {249, 32, 216}, {255, 39, 39},
    };
    constexpr size_t kTriples = sizeof sTriples / sizeof sTriples[0];
    auto triple = [](uint32_t x, uint32_t y) { return sTriples[(y * kWidth + x) % kTriples]; };
    TApng apng;
    apng.image = rgba;
    apng.image.sample = [triple](uint32_t x, uint32_t y, int c) { return uint16_t(c == 3 ? 255 : triple(x, y)[1]); };
    TApngFrame over = MakeFrame(rgba, 2, kWidth, kHeight, 0, 0, 0, 1);
    over.sample = [triple](uint32_t x, uint32_t y, int c) { return uint16_t(triple(x, y)[c == 3 ? 2 : 0]); };
    apng.frames = {MakeFrame(rgba, 1, kWidth, kHeight, 0, 0, 0, 0), over};
    cases.push_back({"rgba_partial_alpha_over_grey", apng, true});
  }
  {
    // The default image as frame 0, with grey S and alpha A drawn over the composition's
    // white start (APNG 1.0: the canvas starts fully transparent black, and the browsers show
    // it over white): pixels where the browsers' 8-bit "over", seen at 5 bits, is two levels
    // from what a mask of alpha cut to its 5 high bits gives, among opaque, transparent and
    // other partial pixels; the same through the RGBA rows, interlaced rows and a palette's
    // tRNS. Frame 0 is within one level only when its mask holds the rounded levels.
    static const uint8_t sPairs[][2] = {{23, 184}, {39, 216}, {71, 232}, {0, 255},  {200, 0},
                                        {23, 183}, {71, 96},  {255, 7},  {128, 128}};
    constexpr size_t kPairs = sizeof sPairs / sizeof sPairs[0];
    struct TVariant {
      const char* name;
      int colorType;
      bool interlaced;
    };
    const TVariant variants[] = {{"rgba", 6, false}, {"rgba_interlaced", 6, true}, {"palette_trns", 3, false}};
    for (const TVariant& v : variants) {
      TApng apng;
      apng.image = CaseImage(v.colorType, 8, v.interlaced, false);
      const TPngFixture plain = apng.image;
      auto pair = [](uint32_t x, uint32_t y) { return (y * kWidth + x) % kPairs; };
      if (v.colorType == 3) {
        apng.image.palette.clear();
        apng.image.paletteAlpha.clear();
        for (const auto& p : sPairs) {
          apng.image.palette.insert(apng.image.palette.end(), {p[0], p[0], p[0]});
          apng.image.paletteAlpha.push_back(p[1]);
        }
        apng.image.sample = [pair](uint32_t x, uint32_t y, int) { return uint16_t(pair(x, y)); };
      } else {
        apng.image.sample = [pair](uint32_t x, uint32_t y, int c) {
          return uint16_t(sPairs[pair(x, y)][c == 3 ? 1 : 0]);
        };
      }
      apng.frames = {MakeFrame(plain, 1, kWidth, kHeight, 0, 0, 0, 0), MakeFrame(plain, 2, 5, 4, 3, 2, 0, 1)};
      cases.push_back({std::string(v.name) + "_partial_alpha_default_image_over_white", apng, true});
    }
  }
  return cases;
}

TApngCase CaseNamed(const std::string& name) {
  for (const TApngCase& c : AnimationCases())
    if (c.name == name) return c;
  throw std::logic_error("no case " + name);
}
