/*
 * Builds an animated PNG out of a still and times its decoding against the same frames as separate
 * PNG files. Pixels go from ReadPixels through EncodeFrame, which makes one compressed still per
 * frame, to Animate, which repacks the stills' chunks without compressing anything again. Both
 * sides therefore decode the same compressed image data, and the ratio shows what the animation's
 * own handling costs. RunAnimationBench drives this for two named images and times nothing until
 * DecodeFrames has confirmed the frame counts.
 */
#include "AnimationBench.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace qelbench {

namespace {

// The target text ">= 0.90 x stills" in the table rows is written out by hand, so a change here
// has to be made there too.
constexpr double kAnimationFloor = 0.9;
// The closing note's "an eighth more" also rests on this value.
constexpr int kFrames = 8;

// Big-endian, as PNG stores its integers.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The length field counts the data alone, while the CRC covers type and data but not the length.
// For an fcTL of 26 bytes the field says 26 and the CRC runs over 30.
void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
  Put32(out, uint32_t(length));
  // An index and not a pointer, because the inserts that follow may move the vector's storage.
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  Put32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(4 + length))));
}

// The image's pixels at 8 bits per channel, RGB or RGBA as the file has alpha.
bool ReadPixels(const CorpusImage& image, png_image& header, std::vector<uint8_t>& pixels) {
  header = {};
  header.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&header, image.bytes.data(), image.bytes.size())) return false;
  // Keeping alpha only where the file has it makes the re-encoded frames RGB or RGBA like the
  // source, whatever its bit depth or palette was.
  header.format = (header.format & PNG_FORMAT_FLAG_ALPHA) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  pixels.resize(PNG_IMAGE_SIZE(header));
  // A row stride of 0 lets libpng work out the tightly packed one, which is what PNG_IMAGE_SIZE
  // allotted and EncodeFrame steps by.
  return png_image_finish_read(&header, nullptr, pixels.data(), 0, nullptr) != 0;
}

// Frame k: the image with its rows turned k eighths of the way round, so that every frame
// differs and each compresses as the photo does.
std::vector<uint8_t> EncodeFrame(png_image header, const std::vector<uint8_t>& pixels, int k) {
  const size_t rowBytes = PNG_IMAGE_ROW_STRIDE(header);
  // With 512 rows and k = 3 the shift is 192: row 0 takes source row 192, and the last 192 rows
  // wrap round to source rows 0 to 191. Frame 0 has no shift and is the image itself.
  const uint32_t shift = header.height * uint32_t(k) / kFrames;
  std::vector<uint8_t> turned(pixels.size());
  for (uint32_t y = 0; y < header.height; ++y)
    std::memcpy(&turned[y * rowBytes], &pixels[((y + shift) % header.height) * rowBytes], rowBytes);
  png_alloc_size_t size = 0;
  // With no buffer given, libpng just reports the size needed; the second call does the writing
  // and sets size to the bytes used.
  png_image_write_to_memory(&header, nullptr, &size, 0, turned.data(), 0, nullptr);
  std::vector<uint8_t> png(size);
  if (size == 0 || !png_image_write_to_memory(&header, png.data(), &size, 0, turned.data(), 0, nullptr)) return {};
  png.resize(size);
  return png;
}

// A view into the PNG buffer it was cut from: data owns nothing, so that buffer must outlive the
// view and stay unchanged.
struct TChunkView {
  std::string type;
  const uint8_t* data;
  size_t length;
};

std::vector<TChunkView> Chunks(const std::vector<uint8_t>& png) {
  std::vector<TChunkView> chunks;
  // Starts behind the 8-byte signature. The 12 bytes are a chunk's fixed cost: length, type and
  // CRC at 4 bytes each.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length =
        uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    chunks.push_back(
        {std::string(png.begin() + ptrdiff_t(at + 4), png.begin() + ptrdiff_t(at + 8)), &png[at + 8], length});
    at += 12 + length;
  }
  return chunks;
}

// The stills as one animation: the first is the default image and frame 0, each later one a
// frame of the whole image (dispose NONE, blend SOURCE), its image data as one fdAT chunk.
std::vector<uint8_t> Animate(const std::vector<std::vector<uint8_t>>& stills) {
  std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  // fcTL and fdAT chunks draw from this one counter, as APNG requires a single unbroken sequence.
  // Frame 0 uses 0 for its fcTL, frame 1 uses 1 and 2, frame 2 uses 3 and 4, so eight frames end
  // at 14.
  uint32_t sequence = 0;
  uint32_t width = 0, height = 0;
  // Reads width and height by reference, so it must not run before the first still's IHDR has been
  // parsed. The two zeros after them are the frame's x and y offsets.
  auto control = [&](std::vector<uint8_t>& to) {
    std::vector<uint8_t> fctl;
    for (uint32_t v : {sequence++, width, height, 0u, 0u}) Put32(fctl, v);
    // A delay of 10/100 second in two 16-bit fields, then dispose NONE and blend SOURCE as one
    // zero byte each.
    fctl.insert(fctl.end(), {0, 10, 0, 100, 0, 0});
    AppendChunk(to, "fcTL", fctl.data(), fctl.size());
  };
  for (size_t k = 0; k < stills.size(); ++k) {
    std::vector<uint8_t> data;
    for (const TChunkView& c : Chunks(stills[k])) {
      if (k == 0 && c.type == "IHDR") {
        width = uint32_t(c.data[0]) << 24 | uint32_t(c.data[1]) << 16 | uint32_t(c.data[2]) << 8 | c.data[3];
        height = uint32_t(c.data[4]) << 24 | uint32_t(c.data[5]) << 16 | uint32_t(c.data[6]) << 8 | c.data[7];
      }
      if (c.type == "IDAT") {
        // A PNG's IDAT chunks are pieces of one zlib stream, so joining their contents in order
        // gives the whole stream back.
        data.insert(data.end(), c.data, c.data + c.length);
      } else if (k == 0 && c.type != "IEND") {
        // The header and other chunks of the first still are copied once and serve all frames.
        // IEND is held back because the frames still have to follow.
        AppendChunk(out, c.type.c_str(), c.data, c.length);
      }
    }
    // The image data was only collected in the loop above, because acTL and frame 0's fcTL have to
    // stand before the IDAT.
    if (k == 0) {
      std::vector<uint8_t> actl;
      Put32(actl, uint32_t(stills.size()));
      // A play count of 0 means that the animation loops forever.
      Put32(actl, 0);
      AppendChunk(out, "acTL", actl.data(), actl.size());
      control(out);
      AppendChunk(out, "IDAT", data.data(), data.size());
    } else {
      control(out);
      std::vector<uint8_t> fdat;
      // Each fdAT opens with its own sequence number, taken after that of the fcTL before it; the
      // rest is what an IDAT would hold.
      Put32(fdat, sequence++);
      fdat.insert(fdat.end(), data.begin(), data.end());
      AppendChunk(out, "fdAT", fdat.data(), fdat.size());
    }
  }
  AppendChunk(out, "IEND", nullptr, 0);
  return out;
}

// Decodes through the entry points; answers the frames the object holds, 0 on failure.
int DecodeFrames(const PluginBundle& bundle, const std::vector<uint8_t>& file) {
  MemoryObject object(bundle, file.data(), file.size());
  if (object.MakeResult() != noErr || object.Decode() != noErr) return 0;
  SInt16 frames = 0;
  return bundle.CountObjectFrames(object.Ref(), &frames) == noErr ? frames : 0;
}

}  // namespace

void RunAnimationBench(const std::vector<CorpusImage>& corpus, const PluginBundle* bundle, const TimingOptions& timing,
                       ReportTable& table, TargetTally& tally) {
  table.Section("ANIMATION: megapixels of frame data per second (median); x = animation speed / stills speed",
                {"animation", "frames", "animation", "stills", "x stills", "target", "result"});
  for (const char* name : {"kodim23.png", "Transparency.png"}) {
    const CorpusImage* image = nullptr;
    for (const CorpusImage& c : corpus)
      if (c.name == name) image = &c;
    const std::string what = std::string("animation of ") + name;
    png_image header;
    std::vector<uint8_t> pixels;
    // The order of the tests matters: ReadPixels dereferences image and comes last, after the null
    // checks. header and pixels are filled from here on.
    if (image == nullptr || bundle == nullptr || !bundle->Loaded() || !ReadPixels(*image, header, pixels)) {
      table.Row({what, "-", "-", "-", "-", ">= 0.90 x stills", tally.Record("n/a", "decode " + what)});
      continue;
    }
    std::vector<std::vector<uint8_t>> stills;
    for (int k = 0; k < kFrames; ++k) stills.push_back(EncodeFrame(header, pixels, k));
    const std::vector<uint8_t> animation = Animate(stills);
    // Before timing: the animation holds every frame, and every still decodes.
    bool ok = DecodeFrames(*bundle, animation) == kFrames;
    // A failed decode would be quick and would flatter its side, so one bad still turns the whole
    // row into n/a.
    for (const std::vector<uint8_t>& still : stills) ok = ok && DecodeFrames(*bundle, still) == 1;
    if (!ok) {
      table.Row({what, "-", "-", "-", "-", ">= 0.90 x stills", tally.Record("n/a", "decode " + what)});
      continue;
    }
    // The order sets the indices used below: 0 is the animation, 1 the stills. One call of either
    // decodes all eight frames, so the two times compare directly.
    const Measurement m = MeasureTogether({{"animation", [&] { DecodeFrames(*bundle, animation); }},
                                           {"stills",
                                            [&] {
                                              for (const std::vector<uint8_t>& still : stills)
                                                DecodeFrames(*bundle, still);
                                            }}},
                                          timing);
    // Counts the pixels of all frames: 768 x 512 with eight frames gives about 3.1 megapixels per
    // call.
    const double megapixels = double(header.width) * header.height * kFrames / 1e6;
    // The stills' time over the animation's, round by round, so 0.9 or more meets the floor. It
    // may differ a little from the quotient of the two speeds shown, which come from separate
    // medians.
    const double ratio = m.Speedup(0, 1);
    table.Row({what,
               std::to_string(kFrames) + " x " + std::to_string(header.width) + "x" + std::to_string(header.height),
               Fixed(megapixels / m.seconds[0], 1), Fixed(megapixels / m.seconds[1], 1), Fixed(ratio, 3),
               ">= 0.90 x stills", tally.Record(Verdict(ratio, kAnimationFloor), "decode " + what)});
  }
  table.Note(
      "each frame is the image with its rows turned round by an eighth more; frame 0 is the default image, "
      "every later frame covers the whole image (dispose none, blend source); the stills are the same frames "
      "as separate files, decoded one after the other");
}

}  // namespace qelbench
