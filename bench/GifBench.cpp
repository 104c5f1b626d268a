/*
 * Measures GIF decoding on files built in memory with giflib's encoder. Each file is first decoded
 * once by giflib to get the expected colours, and the plug-in's stored frames are checked against
 * them outside the timing. Then the plug-in, giflib and stb_image are timed together on the same
 * bytes. A mismatch goes into a list that overrides the speed verdict of that row and of later
 * ones, and supplies the closing note.
 */
#include "GifBench.h"

#include "PluginHarness.h"

#include <gif_lib.h>
#include <png.h>
#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace qelbench {

namespace {

// At 0.9 the plug-in may take up to about 1.11 times giflib's time.
constexpr double kGiflibFloor = 0.9;  // plug-in / giflib alone, on frame pixels

// The decoders add a byte of their output here. Accesses to a volatile can't be optimized away, so
// the decoding whose result is otherwise dropped stays in the timed runs.
volatile uint32_t gSink;

// Pixels are packed, three bytes each and without row padding: pixel (x, y) starts at (y * width +
// x) * 3.
struct TRgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPhoto(const std::string& path, TRgbImage& image) {
  png_image png;
  // libpng's simplified API needs the structure zeroed and the version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // Asks libpng to convert whatever the file holds to 8-bit RGB. PNG_IMAGE_SIZE depends on the
  // format, so this has to come before the buffer is sized.
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means packed rows, which is the layout Quantize indexes.
  return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

// 3-3-2 bits of red, green and blue with a 4 x 4 ordered dither: a photo's noise, as a
// 256-colour GIF of a photo has it.
std::vector<uint8_t> Quantize(const TRgbImage& image, int left, int top, int width, int height) {
  static const int kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The window from (left, top) must lie inside the image, as the offset is used without a
      // bounds check.
      const uint8_t* p = &image.rgb[(static_cast<size_t>(top + y) * image.width + left + x) * 3];
      const int d = kDither[y & 3][x & 3];
      // Scales v to 0..levels-1, with the dither value d deciding which way a value between two
      // levels goes. With 8 levels, v = 128 gives 896 / 255 = 3 for d = 0 and (896 + 239) / 255 =
      // 4 for d = 15. Pure white stays at 7 even then: (1785 + 239) / 255 = 7.
      auto level = [&](int v, int levels) { return std::min(levels - 1, (v * (levels - 1) + d * 255 / 16) / 255); };
      // Red takes bits 7 to 5, green bits 4 to 2 and blue bits 1 and 0. The colour table in
      // MakeGif unpacks the same layout, so the two must change together.
      indices[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(level(p[0], 8) << 5 | level(p[1], 8) << 2 | level(p[2], 4));
    }
  return indices;
}

// giflib's output callback: UserData is the vector given to EGifOpen. Returning the full count
// tells giflib that everything was written; a smaller number would count as a write error.
int Append(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// A still of the whole photo, or an animation: the photo's top half as frame 0, then 23
// frames of 96 x 64 pieces of the photo moving across it, each with a transparent index.
std::vector<uint8_t> MakeGif(const TRgbImage& photo, bool animation) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  if (gif == nullptr) return {};
  GifColorType colors[256];
  // Entry i is the colour that Quantize means by index i, each level spread over 0..255. Index 181
  // has levels 5, 5 and 1, which gives (182, 182, 85).
  for (int i = 0; i < 256; ++i)
    colors[i] =
        GifColorType{static_cast<GifByteType>((i >> 5) * 255 / 7), static_cast<GifByteType>((i >> 2 & 7) * 255 / 7),
                     static_cast<GifByteType>((i & 3) * 255 / 3)};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  const int width = photo.width;
  // The animation's canvas is only the top half; the bottom half is the source of the moving
  // pieces.
  const int height = animation ? photo.height / 2 : photo.height;
  // Graphics control extensions belong to GIF89a. The version has to be chosen before
  // EGifPutScreenDesc, which writes it at the head of the file.
  EGifSetGifVersion(gif, true);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  // Writes one image at (left, top) from the photo's window at (fromLeft, fromTop). A negative
  // transparent index leaves out the graphics control block. Once ok is false the later giflib
  // writes are skipped, so the first failure holds to the end.
  auto putImage = [&](int left, int top, int w, int h, int fromLeft, int fromTop, int transparent) {
    if (transparent >= 0) {
      // Each piece stays on the canvas when the next is drawn, and is shown for 4 hundredths of a
      // second. The block applies to the image that follows it, so it must be written before the
      // image descriptor.
      GraphicsControlBlock control = {DISPOSE_DO_NOT, false, 4, transparent};
      GifByteType extension[4];
      EGifGCBToExtension(&control, extension);
      ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    const std::vector<uint8_t> indices = Quantize(photo, fromLeft, fromTop, w, h);
    // With no local colour map, the image uses the screen's global one.
    ok = ok && EGifPutImageDesc(gif, left, top, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
      ok = EGifPutLine(gif, const_cast<GifPixelType*>(&indices[static_cast<size_t>(y) * w]), w) == GIF_OK;
  };
  putImage(0, 0, width, height, 0, 0, -1);
  if (animation) {
    for (int k = 1; k < 24; ++k) {
      // The remainders keep each piece inside the canvas and its source inside the bottom half;
      // they need a width above 96 and a height above 64. For a 768 x 512 photo, height is 256 and
      // k = 10 puts the piece at (290, 170), taken from (130, 326).
      const int left = (k * 29) % (width - 96), top = (k * 17) % (height - 64);
      putImage(left, top, 96, 64, (k * 13) % (width - 96), height + (k * 7) % (height - 64), 0);
    }
  }
  // The close comes first in the expression, so it runs, and releases the encoder, even after an
  // earlier failure.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  if (map != nullptr) GifFreeMapObject(map);
  return ok ? out : std::vector<uint8_t>();
}

// Frames of one colour each: LZW strings of thousands of indices, as a frame bomb has them,
// so that the decode is mostly the LZW decoder's work (and the frame rows it writes).
std::vector<uint8_t> MakeRunGif(int width, int height, int frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  if (gif == nullptr) return {};
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, 2, 0, map) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<size_t>(width));
  for (int k = 0; ok && k < frames; ++k) {
    // Frame k uses index k % 4 throughout, so one row buffer serves all of its lines. Four frames
    // come out black, red, green and blue.
    std::fill(row.begin(), row.end(), static_cast<GifPixelType>(k % 4));
    ok = EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  if (map != nullptr) GifFreeMapObject(map);
  return ok ? out : std::vector<uint8_t>();
}

// A read cursor over bytes owned by the caller; at never passes size, because ReadMemory limits
// each step to what is left.
struct TMemoryInput {
  const uint8_t* data;
  size_t size, at;
};

// giflib's input callback. It may return less than asked: with size 100 and at 96, a request for
// 10 bytes copies 4, and the next one returns 0, which giflib takes as the end of the data.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* in = static_cast<TMemoryInput*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(count), in->size - in->at);
  std::memcpy(buffer, in->data + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// giflib alone: DGifSlurp of the bytes in memory; the frames as colours for the check.
bool GiflibDecode(const std::vector<uint8_t>& file, std::vector<std::vector<GifColorType>>* frames, uint64_t* pixels) {
  // giflib keeps a pointer to input, so it must live until DGifCloseFile.
  TMemoryInput input{file.data(), file.size(), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
  if (gif == nullptr) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    uint64_t total = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      // Counts the frame's own rectangle, not the canvas, so a 96 x 64 piece adds 6,144 pixels.
      const size_t n = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
      total += n;
      gSink = gSink + image.RasterBits[n / 2];
      // The timed runs pass null here, so turning indices into colours costs giflib nothing in the
      // comparison.
      if (frames != nullptr) {
        // A frame's local colour map takes precedence over the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        std::vector<GifColorType> colors;
        for (size_t p = 0; p < n; ++p) colors.push_back(map->Colors[image.RasterBits[p]]);
        frames->push_back(std::move(colors));
      }
    }
    if (pixels != nullptr) *pixels = total;
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// Decodes all frames to RGBA. Pixels and delays are separate allocations, and both are freed; on
// failure the pointer is null, which stbi_image_free accepts.
void StbDecode(const std::vector<uint8_t>& file) {
  int* delays = nullptr;
  int width = 0, height = 0, frames = 0, channels = 0;
  stbi_uc* pixels = stbi_load_gif_from_memory(file.data(), static_cast<int>(file.size()), &delays, &width, &height,
                                              &frames, &channels, 4);
  if (pixels != nullptr) gSink = gSink + pixels[0];
  stbi_image_free(pixels);
  stbi_image_free(delays);
}

// Whether every frame the plug-in stored shows giflib's colours, as the bundle corrects them
// for the display gamma (the platform's default: the bundle's sRGB table).
std::string CompareFrames(const PluginBundle& bundle, QelPluginRef object,
                          const std::vector<std::vector<GifColorType>>& expected) {
  auto displayTable = reinterpret_cast<const UInt8* (*)(void)>(bundle.Symbol("GetSRGBToDisplayTable"));
  if (displayTable == nullptr) return "the bundle exports no GetSRGBToDisplayTable";
  const UInt8* display = displayTable();
  // Without a table the levels are compared uncorrected.
  auto shown = [display](GifByteType level) { return display != nullptr ? display[level] : level; };
  SInt16 count = 0;
  if (bundle.CountObjectFrames(object, &count) != noErr || count != static_cast<SInt16>(expected.size()))
    return "frame count " + std::to_string(count) + ", giflib " + std::to_string(expected.size());
  for (SInt16 i = 0; i < count; ++i) {
    PixMapHandle pm = GetGWorldPixMap(bundle.GetFrameGWorld(object, i));
    const PixMap& map = **pm;
    // Only indexed frames can be looked up in a colour table below, so another depth is reported
    // at once.
    if (map.pixelSize != 8 || map.pmTable == nullptr) return "frame " + std::to_string(i) + " is not indexed";
    const ColorTable& table = **map.pmTable;
    const int w = map.bounds.right - map.bounds.left, h = map.bounds.bottom - map.bounds.top;
    if (static_cast<size_t>(w) * h != expected[i].size()) return "frame " + std::to_string(i) + " of another size";
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Colours are compared instead of indices, so the plug-in may order its table differently
        // from giflib's.
        const RGBColor& c = table.ctTable[base[static_cast<size_t>(y) * GetPixRowBytes(pm) + x]].rgb;
        const GifColorType& e = expected[i][static_cast<size_t>(y) * w + x];
        // Colour table components have 16 bits and giflib's have 8, so only the high byte counts:
        // 0xB6B6 becomes 182.
        if (c.red >> 8 != shown(e.Red) || c.green >> 8 != shown(e.Green) || c.blue >> 8 != shown(e.Blue))
          return "frame " + std::to_string(i) + " differs at " + std::to_string(x) + "," + std::to_string(y);
      }
  }
  return "same";
}

}  // namespace

// Without the bundle or the photo the section gets a note and a single n/a. A case that can't be
// built or decoded by giflib gets its own n/a row, and the others still run.
void RunGifBench(const std::string& gifBundlePath, const std::string& photoPng, const TimingOptions& timing,
                 ReportTable& table, TargetTally& tally) {
  table.Section("GIF DECODE: megapixels of frame pixels per second (median); x = plug-in speed / other speed",
                {"image", "kind", "bytes", "plug-in", "giflib", "stb", "x giflib", "x stb", "target", "result"});
  PluginBundle bundle(gifBundlePath);
  TRgbImage photo;
  if (!bundle.Loaded() || !ReadPhoto(photoPng, photo)) {
    table.Note(!bundle.Loaded() ? "GIF plug-in not measured: " + bundle.Error() : "no photo at " + photoPng);
    tally.Record("n/a", "GIF decode");
    return;
  }
  struct TCase {
    const char* name;
    int kind;  // 0: the photo, 1: the animation, 2: frames of one colour
  };
  // Four frames of 4096 x 4096 make 67,108,864 pixels.
  constexpr int kRunSide = 4096, kRunFrames = 4;
  std::vector<std::string> checks;
  for (const TCase& c : {TCase{"photo, 256 colours", 0}, TCase{"animation, 24 frames", 1},
                         TCase{"long LZW strings, one colour a frame", 2}}) {
    std::fprintf(stderr, "qelbench: GIF %s\n", c.name);
    const std::vector<uint8_t> file =
        c.kind == 2 ? MakeRunGif(kRunSide, kRunSide, kRunFrames) : MakeGif(photo, c.kind == 1);
    std::vector<std::vector<GifColorType>> expected;
    uint64_t framePixels = 0;
    if (file.empty() || !GiflibDecode(file, &expected, &framePixels)) {
      table.Row({c.name, "", "", "", "", "", "", "", "", tally.Record("n/a", std::string("GIF ") + c.name)});
      continue;
    }
    {
      // This scope ends before the timing starts, so the checked object is gone by then.
      MemoryObject object(bundle, file.data(), file.size());
      // Decode runs only when the object was made; otherwise the creation error is the result
      // reported.
      const OSErr result = object.MakeResult() ? object.MakeResult() : object.Decode();
      const std::string same =
          result ? "decode returned " + std::to_string(result) : CompareFrames(bundle, object.Ref(), expected);
      if (same != "same") checks.push_back(std::string(c.name) + ": " + same);
    }
    // The order matters: 0 is the plug-in, 1 giflib and 2 stb, and the speed and Speedup calls
    // below use these numbers.
    const std::vector<Contender> contenders = {
        {"plug-in",
         [&] {
           // The object is built and destroyed inside the timed function, so the plug-in's figure
           // includes that work.
           MemoryObject object(bundle, file.data(), file.size());
           object.Decode();
         }},
        {"giflib", [&] { GiflibDecode(file, nullptr, nullptr); }},
        {"stb", [&] { StbDecode(file); }},
    };
    const Measurement m = MeasureTogether(contenders, timing);
    // Megapixels per second: 67,108,864 pixels in 0.5 s give 134.2. A time of zero yields 0 and
    // avoids the division.
    auto speed = [&](size_t i) { return m.seconds[i] > 0 ? double(framePixels) / m.seconds[i] / 1e6 : 0.0; };
    const double xGiflib = m.Speedup(0, 1);
    const std::string kind =
        c.kind == 2
            ? std::to_string(kRunSide) + "x" + std::to_string(kRunSide) + ", " + std::to_string(kRunFrames) + " frames"
            : std::to_string(photo.width) + "x" + std::to_string(c.kind == 1 ? photo.height / 2 : photo.height) +
                  (c.kind == 1 ? ", 24 frames" : ", 1 frame");
    table.Row({c.name, kind, std::to_string(file.size()), Fixed(speed(0), 1), Fixed(speed(1), 1), Fixed(speed(2), 1),
               Fixed(xGiflib, 3), Fixed(m.Speedup(0, 2), 2), ">= " + Fixed(kGiflibFloor, 2) + " x giflib",
               tally.Record(checks.empty() ? Verdict(xGiflib, kGiflibFloor) : "FAIL", std::string("GIF ") + c.name)});
  }
  table.Note(checks.empty() ? "check: every frame the plug-in stored shows giflib's colours, pixel for pixel, "
                              "corrected for the default display gamma"
                            : "check FAILED: " + checks.front());
}

}  // namespace qelbench
