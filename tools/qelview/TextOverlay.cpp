/*
 * Draws text by writing straight into the port's pixels. The constructor starts SDL_ttf and opens
 * the font file that fontconfig names; a failure on the way leaves fFont null, which the later
 * methods test first. Draw renders each line to its own surface to learn the widest, then lays out
 * the box, shades it and blends the glyphs on top. Blending mixes with what is already there, so a
 * second Draw over the same pixels makes the box more opaque.
 */
#include "TextOverlay.h"

#include <algorithm>
#include <memory>

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

namespace {

constexpr int kPointSize = 14;
constexpr int kPadding = 8;
constexpr int kBoxAlpha = 200;  // of 255: the image shows faintly through the box

// The file of the font that fontconfig picks for "sans-serif", or "" when none.
std::string SansSerifFile() {
  std::string file;
  if (!FcInit()) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  if (pattern == nullptr) {
    FcFini();
    return file;
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* path = nullptr;
  // The path belongs to the match pattern, so it is copied into the string before the pattern is
  // destroyed.
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
    file = reinterpret_cast<const char*>(path);
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  // The font is opened by its file: fontconfig's configuration and caches are not needed
  // any more.
  FcFini();
  return file;
}

struct TSurfaceFree {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using TSurface = std::unique_ptr<SDL_Surface, TSurfaceFree>;

// Blends `alpha` of 255 of the colour (r, g, b) into the port's pixel.
void Blend(uint8_t* pixel, int r, int g, int b, int alpha) {
  // Adding 127 before the division rounds to nearest: 32 at alpha 200 over 255 gives (6400 + 14025
  // + 127) / 255 = 80. Byte 0 of the pixel is left as it is.
  pixel[1] = static_cast<uint8_t>((r * alpha + pixel[1] * (255 - alpha) + 127) / 255);
  pixel[2] = static_cast<uint8_t>((g * alpha + pixel[2] * (255 - alpha) + 127) / 255);
  pixel[3] = static_cast<uint8_t>((b * alpha + pixel[3] * (255 - alpha) + 127) / 255);
}

}  // namespace

TTextOverlay::TTextOverlay() {
  if (TTF_Init() != 0) return;
  // Remembered apart from the font, so that the destructor pairs TTF_Quit with a successful
  // TTF_Init even when no font was opened.
  fStarted = true;
  const std::string file = SansSerifFile();
  if (!file.empty()) fFont = TTF_OpenFont(file.c_str(), kPointSize);
}

TTextOverlay::~TTextOverlay() {
  // The font has to be closed while SDL_ttf is still running, hence before TTF_Quit.
  if (fFont != nullptr) TTF_CloseFont(fFont);
  if (fStarted) TTF_Quit();
}

int TTextOverlay::BottomBoxHeight() const { return fFont == nullptr ? 0 : TTF_FontLineSkip(fFont) + 2 * kPadding; }

void TTextOverlay::Draw(TWindowPort& port, const std::vector<std::string>& lines, TPlace place) {
  if (fFont == nullptr || lines.empty()) return;
  std::vector<TSurface> rendered;
  int width = 0;
  const int lineSkip = TTF_FontLineSkip(fFont);
  for (const std::string& line : lines) {
    SDL_Surface* text =
        line.empty() ? nullptr : TTF_RenderUTF8_Blended(fFont, line.c_str(), SDL_Color{255, 255, 255, 255});
    if (text != nullptr) {
      // In this format a pixel is one Uint32 with alpha in the top byte, as the shifts in the
      // glyph loop expect. If the conversion fails, the line stays blank but keeps its place.
      SDL_Surface* argb = SDL_ConvertSurfaceFormat(text, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(text);
      text = argb;
    }
    if (text != nullptr) width = std::max(width, text->w);
    // An empty or failed line is stored as null, so that index i still gives its row in the box.
    rendered.emplace_back(text);
  }
  const Rect bounds = port.Bounds();
  const int portWidth = bounds.right - bounds.left, portHeight = bounds.bottom - bounds.top;
  const int boxWidth = place == TPlace::kBottom ? portWidth : width + 2 * kPadding;
  const int boxHeight = static_cast<int>(lines.size()) * lineSkip + 2 * kPadding;
  const int boxLeft = place == TPlace::kBottom ? 0 : (portWidth - boxWidth) / 2;
  const int boxTop = place == TPlace::kBottom ? portHeight - boxHeight : (portHeight - boxHeight) / 2;

  PixMapHandle map = GetPortPixMap(port.Port());
  uint8_t* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(map));
  const size_t rowBytes = GetPixRowBytes(map) & 0x3FFF'FFFF;
  auto pixel = [&](int x, int y) -> uint8_t* {
    // The box can be larger than the port, which makes boxLeft or boxTop negative; such pixels are
    // skipped here instead of being written outside the map.
    if (x < 0 || y < 0 || x >= portWidth || y >= portHeight) return nullptr;
    return base + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 4;
  };
  for (int y = boxTop; y < boxTop + boxHeight; ++y)
    for (int x = boxLeft; x < boxLeft + boxWidth; ++x)
      if (uint8_t* p = pixel(x, y)) Blend(p, 32, 32, 32, kBoxAlpha);
  for (size_t i = 0; i < rendered.size(); ++i) {
    SDL_Surface* text = rendered[i].get();
    if (text == nullptr) continue;
    const int left = boxLeft + kPadding, top = boxTop + kPadding + static_cast<int>(i) * lineSkip;
    SDL_LockSurface(text);
    for (int y = 0; y < text->h; ++y) {
      // The pitch counts bytes, so the row is found through a byte pointer before it is read as
      // whole pixels.
      const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(text->pixels) + y * text->pitch);
      for (int x = 0; x < text->w; ++x) {
        const Uint32 argb = row[x];
        if (uint8_t* p = pixel(left + x, top + y))
          Blend(p, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255, static_cast<int>(argb >> 24));
      }
    }
    SDL_UnlockSurface(text);
  }
}
