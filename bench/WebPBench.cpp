/*
 * Measures the WebP plug-in against libwebp on files made on the spot from the corpus photos. Each
 * photo is read as RGBA and encoded lossy and lossless; the plug-in's frame 0 is first compared
 * with libwebp's decode of the same bytes, then both decoders are timed together. One photo also
 * supplies an animation, timed against libwebp's animation decoder but not compared. Speeds and
 * verdicts go to the table, and the verdicts to the tally as well.
 */
#include "WebPBench.h"

#include "PluginHarness.h"
#include "SrgbDisplay.h"

#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <cstring>

namespace qelbench {

namespace {

constexpr double kLibwebpFloor = 0.9;  // plug-in / libwebp's own decode

// The libwebp contenders add a decoded byte here, so the compiler must treat their pixels as used.
volatile uint32_t gSink;

// Rows are packed without padding, 4 bytes a pixel. An empty rgba means that no photo was loaded.
struct TRgba {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool ReadRgba(const std::string& path, TRgba& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // The format has to be set before PNG_IMAGE_SIZE, which derives the buffer size from it. The row
  // stride of 0 passed below asks for packed rows.
  png.format = PNG_FORMAT_RGBA;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
}

std::vector<uint8_t> Encode(const TRgba& image, bool lossless) {
  uint8_t* out = nullptr;
  const size_t size = lossless
                          ? WebPEncodeLosslessRGBA(image.rgba.data(), image.width, image.height, image.width * 4, &out)
                          : WebPEncodeRGBA(image.rgba.data(), image.width, image.height, image.width * 4, 80, &out);
  // libwebp reports failure as a size of 0, which gives an empty file here. The bytes are copied
  // because the encoder's buffer has to go back through WebPFree.
  std::vector<uint8_t> file(out, out + size);
  WebPFree(out);
  return file;
}

// 24 frames of 192 x 128 pieces of the photo, each moved across it, lossy, 40 ms apart.
std::vector<uint8_t> MakeAnimation(const TRgba& photo, int& width, int& height) {
  width = 192;
  height = 128;
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) return {};
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  if (encoder == nullptr) return {};
  WebPConfig config;
  WebPConfigInit(&config);
  config.quality = 75;
  bool ok = true;
  int timestamp = 0;
  for (int k = 0; k < 24 && ok; ++k, timestamp += 40) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Makes the import below fill the ARGB buffer instead of converting to YUV first.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    // The remainders keep the piece inside a photo larger than 192 x 128. With 768 x 512, the last
    // piece (k = 23) starts at 529 % 576 = 529 across and 253 % 384 = 253 down.
    const int left = (k * 23) % (photo.width - width), top = (k * 11) % (photo.height - height);
    // The pointer is to the piece's top left pixel, while the stride stays that of the whole
    // photo, so each row of the piece is found without copying it out.
    ok = WebPPictureImportRGBA(&picture, &photo.rgba[(static_cast<size_t>(top) * photo.width + left) * 4],
                               photo.width * 4) != 0 &&
         WebPAnimEncoderAdd(encoder, &picture, timestamp, &config) != 0;
    WebPPictureFree(&picture);
  }
  WebPData data;
  // Initialised before anything can fail, so that WebPDataClear is valid even when nothing was
  // assembled.
  WebPDataInit(&data);
  // The null picture marks the end of the animation. After 24 frames the timestamp is 960, which
  // gives the last frame, begun at 920, its 40 ms.
  ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) && WebPAnimEncoderAssemble(encoder, &data);
  std::vector<uint8_t> file = ok ? std::vector<uint8_t>(data.bytes, data.bytes + data.size) : std::vector<uint8_t>();
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return file;
}

void LibwebpDecode(const std::vector<uint8_t>& file) {
  int width = 0, height = 0;
  uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
  if (pixels != nullptr) gSink = gSink + pixels[0];
  WebPFree(pixels);
}

// Returns the number of frames decoded, 0 when libwebp refuses the file. The canvas belongs to the
// decoder and is not freed here; each step delivers the full composed picture, not just the
// changed part.
int AnimDecode(const std::vector<uint8_t>& file) {
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  const WebPData data = {file.data(), file.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return 0;
  int frames = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) break;
    gSink = gSink + canvas[0];
    ++frames;
  }
  WebPAnimDecoderDelete(decoder);
  return frames;
}

// Whether frame 0 the plug-in stored is libwebp's decode, pixel for pixel (colour; alpha
// through the 8-bit mask's grey).
std::string CompareStill(const PluginBundle& bundle, QelPluginRef object, const std::vector<uint8_t>& file) {
  // The reference is libwebp's decode, not the source photo, so what lossy encoding changes does
  // not count as a difference.
  int width = 0, height = 0;
  uint8_t* expected = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
  if (expected == nullptr) return "libwebp refuses the file";
  std::string verdict = "same";
  PixMapHandle pm = GetGWorldPixMap(bundle.GetFrameGWorld(object, 0));
  GWorldPtr maskWorld = bundle.GetFrameMaskGWorld(object, 0);
  PixMapHandle mm = maskWorld != nullptr ? GetGWorldPixMap(maskWorld) : nullptr;
  const PixMap& map = **pm;
  // Size and depth are settled before any pixel is read, since the loops below index both images
  // by libwebp's width and height.
  if (map.pixelSize != 32 || map.bounds.right != width || map.bounds.bottom != height) {
    verdict = "frame 0 of another size or depth";
  } else {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const uint8_t* mask = mm != nullptr ? reinterpret_cast<const uint8_t*>(GetPixBaseAddr(mm)) : nullptr;
    // The break below leaves only the inner loop; the verdict in this condition ends the outer
    // one, so the first difference in row order is reported.
    for (int y = 0; y < height && verdict == "same"; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = base + static_cast<size_t>(y) * GetPixRowBytes(pm) + 4 * x;
        const uint8_t* e = expected + (static_cast<size_t>(y) * width + x) * 4;
        // The mask holds inverted alpha: a mask byte of 55 means alpha 200. Without a mask the
        // frame counts as opaque, so a file with any transparency then differs.
        const uint8_t alpha = mask != nullptr ? 255 - mask[static_cast<size_t>(y) * GetPixRowBytes(mm) + x] : 255;
        // Byte 0 of the 32-bit pixel is not compared; red, green and blue follow it.
        if (p[1] != e[0] || p[2] != e[1] || p[3] != e[2] || alpha != e[3]) {
          verdict = "differs at " + std::to_string(x) + "," + std::to_string(y);
          break;
        }
      }
  }
  WebPFree(expected);
  return verdict;
}

bool IsPhoto(const std::string& name) { return name.rfind("kodim", 0) == 0 || name.rfind("Fantasy", 0) == 0; }

}  // namespace

void RunWebPBench(const std::string& webpBundlePath, const std::vector<CorpusImage>& corpus,
                  const TimingOptions& timing, ReportTable& table, TargetTally& tally) {
  table.Section("WEBP DECODE: megapixels per second (median); x = plug-in speed / libwebp's speed",
                {"image", "kind", "bytes", "plug-in", "libwebp", "x libwebp", "target", "result"});
  // Lives until the function returns, so the check and the timings run under the same display
  // gamma, and an early return restores the old one too.
  const StSrgbDisplay srgb;
  PluginBundle bundle(webpBundlePath);
  if (!bundle.Loaded()) {
    table.Note("WebP plug-in not measured: " + bundle.Error());
    tally.Record("n/a", "WebP decode");
    return;
  }
  std::vector<std::string> checks;
  const std::string target = ">= " + Fixed(kLibwebpFloor, 2) + " x libwebp";
  TRgba animationSource;
  for (const CorpusImage& image : corpus) {
    if (!IsPhoto(image.name)) continue;
    TRgba photo;
    if (!ReadRgba(image.path, photo)) continue;
    // Copied because photo ends with this turn of the loop. When the corpus lacks this image the
    // source stays empty and the animation is skipped.
    if (image.name.rfind("kodim23", 0) == 0) animationSource = photo;
    for (bool lossless : {false, true}) {
      const std::string kind = lossless ? "lossless" : "lossy q80";
      std::fprintf(stderr, "qelbench: WebP %s, %s\n", image.name.c_str(), kind.c_str());
      const std::vector<uint8_t> file = Encode(photo, lossless);
      {
        // The inner block ends this object before the timing starts; the timed contender makes a
        // fresh one on every call.
        MemoryObject object(bundle, file.data(), file.size());
        const OSErr result = object.MakeResult() ? object.MakeResult() : object.Decode();
        const std::string same =
            result ? "decode returned " + std::to_string(result) : CompareStill(bundle, object.Ref(), file);
        if (same != "same") checks.push_back(image.name + " " + kind + ": " + same);
      }
      const std::vector<Contender> contenders = {
          {"plug-in",
           [&] {
             MemoryObject object(bundle, file.data(), file.size());
             object.Decode();
           }},
          {"libwebp", [&] { LibwebpDecode(file); }},
      };
      const Measurement m = MeasureTogether(contenders, timing);
      const double pixels = double(photo.width) * photo.height;
      // For 768 x 512 pixels in 4 ms this gives 393216 / 0.004 / 1e6, about 98.3. A time of zero
      // becomes 0.0, which Fixed prints as n/a.
      auto speed = [&](size_t i) { return m.seconds[i] > 0 ? pixels / m.seconds[i] / 1e6 : 0.0; };
      const double x = m.Speedup(0, 1);
      // Record returns the verdict it counts, so the printed cell and the tally cannot disagree.
      table.Row({image.name, kind, std::to_string(file.size()), Fixed(speed(0), 1), Fixed(speed(1), 1), Fixed(x, 3),
                 target, tally.Record(Verdict(x, kLibwebpFloor), "WebP " + image.name + " " + kind)});
    }
  }
  if (!animationSource.rgba.empty()) {
    int width = 0, height = 0;
    const std::vector<uint8_t> file = MakeAnimation(animationSource, width, height);
    // An untimed decode supplies the frame count for the speed, rather than assuming the 24 pieces
    // put in. An empty or refused file gives 0 and no row.
    const int frames = file.empty() ? 0 : AnimDecode(file);
    if (frames > 1) {
      std::fprintf(stderr, "qelbench: WebP animation\n");
      const std::vector<Contender> contenders = {
          {"plug-in",
           [&] {
             MemoryObject object(bundle, file.data(), file.size());
             object.Decode();
           }},
          {"WebPAnimDecoder", [&] { AnimDecode(file); }},
      };
      const Measurement m = MeasureTogether(contenders, timing);
      // Each frame counts as a whole canvas: 24 frames make 192 x 128 x 24 = 589824 pixels.
      const double pixels = double(width) * height * frames;
      auto speed = [&](size_t i) { return m.seconds[i] > 0 ? pixels / m.seconds[i] / 1e6 : 0.0; };
      const double x = m.Speedup(0, 1);
      table.Row({"animation",
                 std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(frames) + " frames",
                 std::to_string(file.size()), Fixed(speed(0), 1), Fixed(speed(1), 1), Fixed(x, 3),
                 target + " (animation decoder)", tally.Record(Verdict(x, kLibwebpFloor), "WebP animation")});
    }
  }
  // Only the first mismatch is printed, and however many there are, the tally gets a single FAIL
  // for them.
  table.Note(checks.empty() ? "check: frame 0 of every still is libwebp's decode, pixel for pixel"
                            : "check FAILED: " + checks.front());
  if (!checks.empty()) tally.Record("FAIL", "WebP check");
}

}  // namespace qelbench
