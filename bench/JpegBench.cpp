/*
 * Measures JPEG decoding on the corpus photos, each encoded twice, baseline and progressive.
 * TurboJPEG decodes every file first, and its pixels are the reference for the plug-in's stored
 * frame. Only then are the plug-in, TurboJPEG, libjpeg and stb_image timed together on the same
 * bytes. One TurboJPEG handle serves the reference and the timed decodes, and a failed check
 * overrides the speed verdict of its row and of later ones.
 */
#include "JpegBench.h"

#include "PluginHarness.h"
#include "SrgbDisplay.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <stb_image.h>
#include <turbojpeg.h>

namespace qelbench {

namespace {

constexpr double kBaselineFloor = 0.9;     // plug-in / TurboJPEG
constexpr double kProgressiveFloor = 0.8;  // plug-in / TurboJPEG
// Unlike the floors this is a ratio of times, so RunJpegBench inverts it: 1 / 1.3 is a speed of
// about 0.77 x libjpeg.
constexpr double kDjpegCeiling = 1.3;      // plug-in time / libjpeg time, progressive
constexpr double kStbFloor = 1.0;          // plug-in / stb_image

volatile uint32_t gSink;

// rfind with position 0 can match only at the start, which makes this a case-sensitive prefix
// test.
bool IsPhoto(const CorpusImage& image) {
  return image.name.rfind("kodim", 0) == 0 || image.name.rfind("Fantasy", 0) == 0;
}

}  // namespace

// The size is set as soon as the source image is read, so width and height can be filled in even
// when the result is empty because compression failed.
std::vector<uint8_t> EncodeJpeg(const CorpusImage& image, bool progressive, int& width, int& height) {
  int channels = 0;
  stbi_uc* rgb =
      stbi_load_from_memory(image.bytes.data(), static_cast<int>(image.bytes.size()), &width, &height, &channels, 3);
  if (rgb == nullptr) return {};
  tjhandle tj = tjInitCompress();
  // A null buffer with size 0 lets TurboJPEG allocate the output. It belongs to TurboJPEG's
  // allocator, so it is copied out and then released with tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
  // A pitch of 0 means packed rows of width * 3 bytes, as stb_image delivers them.
  const bool ok = tjCompress2(tj, rgb, width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, flags) == 0;
  std::vector<uint8_t> out;
  if (ok) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  stbi_image_free(rgb);
  return out;
}

namespace {

// width and height must be those of the file, as they size the output. A caller that passes the
// same vector again saves the allocation in later rounds.
bool TurboDecode(tjhandle tj, const std::vector<uint8_t>& file, std::vector<uint8_t>& rgba, int width, int height) {
  rgba.resize(static_cast<size_t>(width) * height * 4);
  const bool ok = tjDecompress2(tj, file.data(), file.size(), rgba.data(), width, 0, height, TJPF_RGBA, 0) == 0;
  gSink = gSink + rgba[rgba.size() / 2];
  return ok;
}

// libjpeg's default decode to RGB rows, as djpeg runs it.
void LibjpegDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& row) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  // The standard error manager ends the process on a fatal error. RunJpegBench therefore gets here
  // only with files TurboJPEG has already decoded.
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // The output size and component count are settled by jpeg_start_decompress, so the row can't be
  // sized earlier. Every scanline overwrites the same row.
  row.resize(static_cast<size_t>(info.output_width) * info.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
  gSink = gSink + row[0];
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
}

// Asks for four channels, so stb_image writes RGBA as TurboDecode does.
void StbDecode(const std::vector<uint8_t>& file) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
  if (pixels != nullptr) gSink = gSink + pixels[0];
  stbi_image_free(pixels);
}

// Whether frame 0 the plug-in stored holds TurboJPEG's pixels.
std::string CompareFrame(const PluginBundle& bundle, QelPluginRef object, const std::vector<uint8_t>& rgba, int width,
                         int height) {
  SInt16 count = 0;
  if (bundle.CountObjectFrames(object, &count) != noErr || count != 1) return "frame count " + std::to_string(count);
  PixMapHandle pm = GetGWorldPixMap(bundle.GetFrameGWorld(object, 0));
  const PixMap& map = **pm;
  // The byte offsets below hold only for 32-bit pixels of the expected size.
  if (map.pixelSize != 32 || map.bounds.right - map.bounds.left != width ||
      map.bounds.bottom - map.bounds.top != height)
    return "a frame of another size or depth";
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The stored pixel has its colour in bytes 1 to 3, after a leading byte, while the reference
      // starts with red. The leading byte and the reference's alpha are not compared.
      const uint8_t* p = base + static_cast<size_t>(y) * GetPixRowBytes(pm) + 4 * static_cast<size_t>(x);
      const uint8_t* e = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      if (p[1] != e[0] || p[2] != e[1] || p[3] != e[2])
        return "differs at " + std::to_string(x) + "," + std::to_string(y);
    }
  return "same";
}

}  // namespace

void RunJpegBench(const std::vector<CorpusImage>& corpus, const std::string& jpegBundlePath,
                  const TimingOptions& timing, ReportTable& table, TargetTally& tally) {
  table.Section("JPEG DECODE: megapixels per second (median); x = plug-in speed / other speed",
                {"image", "kind", "bytes", "plug-in", "turbojpeg", "libjpeg", "stb", "x turbo", "x libjpeg", "x stb",
                 "target", "result"});
  const StSrgbDisplay srgb;
  PluginBundle bundle(jpegBundlePath);
  if (!bundle.Loaded()) {
    table.Note("JPEG plug-in not measured: " + bundle.Error());
    tally.Record("n/a", "JPEG decode");
    return;
  }
  // Created once, outside the timed functions, so its set-up doesn't count against TurboJPEG.
  tjhandle tj = tjInitDecompress();
  std::vector<std::string> checks;
  for (const CorpusImage& image : corpus) {
    if (!IsPhoto(image)) continue;
    for (const bool progressive : {false, true}) {
      const std::string kind = progressive ? "progressive" : "baseline";
      std::fprintf(stderr, "qelbench: JPEG %s %s\n", image.name.c_str(), kind.c_str());
      int width = 0, height = 0;
      const std::vector<uint8_t> file = EncodeJpeg(image, progressive, width, height);
      std::vector<uint8_t> rgba;
      // This decode supplies the expected pixels, so without it there is nothing to check or time
      // and the row is n/a.
      if (file.empty() || !TurboDecode(tj, file, rgba, width, height)) {
        table.Row({image.name, kind, "", "", "", "", "", "", "", "", "", tally.Record("n/a", "JPEG " + image.name)});
        continue;
      }
      {
        MemoryObject object(bundle, file.data(), file.size());
        const OSErr result = object.MakeResult() ? object.MakeResult() : object.Decode();
        const std::string same = result ? "decode returned " + std::to_string(result)
                                        : CompareFrame(bundle, object.Ref(), rgba, width, height);
        if (same != "same") checks.push_back(image.name + " " + kind + ": " + same);
      }
      // Both buffers outlive the rounds, so TurboJPEG and libjpeg reuse their memory after the
      // first.
      std::vector<uint8_t> turboOut, row;
      // Speedup and speed address these by position: 0 plug-in, 1 turbojpeg, 2 libjpeg, 3 stb.
      const std::vector<Contender> contenders = {
          {"plug-in",
           [&] {
             MemoryObject object(bundle, file.data(), file.size());
             object.Decode();
           }},
          {"turbojpeg", [&] { TurboDecode(tj, file, turboOut, width, height); }},
          {"libjpeg", [&] { LibjpegDecode(file, row); }},
          {"stb", [&] { StbDecode(file); }},
      };
      const Measurement m = MeasureTogether(contenders, timing);
      const double pixels = double(width) * height;
      auto speed = [&](size_t i) { return m.seconds[i] > 0 ? pixels / m.seconds[i] / 1e6 : 0.0; };
      const double xTurbo = m.Speedup(0, 1), xLibjpeg = m.Speedup(0, 2), xStb = m.Speedup(0, 3);
      const double floor = progressive ? kProgressiveFloor : kBaselineFloor;
      // The TurboJPEG verdict comes first, and another one replaces it only while it is still
      // PASS, so the first miss is kept. The libjpeg limit applies to progressive files alone; a
      // baseline file gets a fixed PASS there. A progressive file at 0.85 x turbo, 1.4 x stb and
      // 0.7 x libjpeg is thus decided by libjpeg.
      std::string verdict = Verdict(xTurbo, floor);
      for (const std::string& other :
           {Verdict(xStb, kStbFloor), progressive ? Verdict(xLibjpeg, 1.0 / kDjpegCeiling) : std::string("PASS")})
        if (verdict == "PASS" && other != "PASS") verdict = other;
      const std::string target =
          ">= " + Fixed(floor, 1) + " x turbo, > stb" + (progressive ? ", >= 0.77 x libjpeg" : "");
      table.Row({image.name, kind + " " + std::to_string(width) + "x" + std::to_string(height),
                 std::to_string(file.size()), Fixed(speed(0), 1), Fixed(speed(1), 1), Fixed(speed(2), 1),
                 Fixed(speed(3), 1), Fixed(xTurbo, 3), Fixed(xLibjpeg, 3), Fixed(xStb, 2), target,
                 tally.Record(checks.empty() ? verdict : "FAIL", "JPEG " + image.name + " " + kind)});
    }
  }
  tjDestroy(tj);
  table.Note(checks.empty() ? "check: every frame the plug-in stored holds TurboJPEG's pixels, pixel for pixel"
                            : "check FAILED: " + checks.front());
  table.Note(
      "libjpeg: libjpeg's default decode from memory to RGB rows, as djpeg decodes (its time is djpeg's "
      "without the file output); a progressive file may cost the plug-in at most 1.3 x that time");
}

}  // namespace qelbench
