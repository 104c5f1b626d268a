#include "DecodeStages.h"

#include "ReferencePipeline.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace qelbench {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The zlib stream of the image: the IDAT payloads one after the other.
std::vector<uint8_t> ImageDataStream(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> stream;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    uint32_t length = BigEndian32(&file[at]);
    if (length > file.size() - at - 12) break;
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      stream.insert(stream.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
    at += 12 + size_t(length);
  }
  return stream;
}

// Inflates the stream the way the plug-in has libpng do it (the Adler-32 checksum left
// unchecked), into a small window that is used again and again, so that only zlib's own work
// is timed. Returns the bytes produced.
size_t InflateOnly(const std::vector<uint8_t>& stream) {
  static uint8_t window[65536];
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  inflateValidate(&z, 0);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  size_t produced = 0;
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = window;
    z.avail_out = sizeof window;
    result = inflate(&z, Z_NO_FLUSH);
    produced += sizeof window - z.avail_out;
    if (result == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return produced;
}

// The chunk checksums libpng verifies: crc32 over every chunk's type and data.
uint32_t ChunkCrcs(const std::vector<uint8_t>& file) {
  uint32_t all = 0;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    uint32_t length = BigEndian32(&file[at]);
    if (length > file.size() - at - 12) break;
    all ^= uint32_t(crc32(0, &file[at + 4], uInt(length + 4)));
    at += 12 + size_t(length);
  }
  return all;
}

volatile size_t gStageSink;

std::string Ms(double seconds) { return Fixed(seconds * 1e3, 2); }

std::string Share(double part, double whole) {
  if (whole <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", 100.0 * part / whole);
  return text;
}

} // namespace

std::vector<const CorpusImage*> StageImages(const std::vector<CorpusImage>& corpus) {
  std::vector<const CorpusImage*> images;
  for (const CorpusImage& image : corpus)
    if (image.name.rfind("kodim", 0) == 0) {
      images.push_back(&image);
      break;
    }
  for (const CorpusImage& image : corpus)
    if (((image.colorType == 3 || image.colorType == 6) && image.Pixels() >= 100000) ||
        (image.width == 3840 && image.height == 2160))
      images.push_back(&image);
  return images;
}

void RunDecodeStages(const std::vector<const CorpusImage*>& images, const PluginBundle* bundle,
                     const TimingOptions& timing, ReportTable& table) {
  bool havePlugin = bundle && bundle->Loaded();
  table.Section("DECODE STAGES: milliseconds per decode (median), each stage including the ones before",
                {"image", "kind", "inflate", "crc32", "libpng", "+transf.", "+gamma", "reference", "plug-in",
                 "palette table"});
  for (const CorpusImage* image : images) {
    std::fprintf(stderr, "qelbench: stages %s\n", image->name.c_str());
    const uint8_t* data = image->bytes.data();
    size_t size = image->bytes.size();
    std::vector<uint8_t> stream = ImageDataStream(image->bytes);
    const std::vector<uint8_t>& file = image->bytes;
    auto stage = [data, size](PipelineStage s) {
      return [data, size, s] {
        Frame16 frame;
        ReferenceDecode(data, size, frame, s);
      };
    };
    std::vector<Contender> contenders = {
        {"inflate", [&stream] { gStageSink = InflateOnly(stream); }},
        {"crc32", [&file] { gStageSink = ChunkCrcs(file); }},
        {"libpng", stage(PipelineStage::kBare)},
        {"transforms", stage(PipelineStage::kTransformsNoGamma)},
        {"gamma", stage(PipelineStage::kTransforms)},
        {"reference", stage(PipelineStage::kPacked)},
    };
    if (havePlugin)
      contenders.push_back({"plug-in", [bundle, data, size] {
                              MemoryObject object(*bundle, data, size);
                              object.Decode();
                            }});
    // The proposal for palette images, held against the reference pixel for pixel first.
    bool tableApplies = image->colorType == 3 && !image->interlace;
    std::string tableCheck;
    if (tableApplies) {
      Frame16 a, b;
      ReferenceDecode(data, size, a);
      ReferenceDecode(data, size, b, PipelineStage::kPaletteTable);
      bool same = a.image && b.image && a.width == b.width && a.height == b.height &&
                  std::memcmp(a.image.get(), b.image.get(), a.rowBytes * a.height) == 0;
      tableCheck = same ? "same pixels as the reference" : "DIFFERS from the reference";
      contenders.push_back({"palette table", stage(PipelineStage::kPaletteTable)});
    }
    std::vector<double> t = MeasureTogether(contenders, timing).seconds;
    if (!havePlugin) t.insert(t.begin() + 6, 0.0);
    if (!tableApplies) t.push_back(0);
    std::string kind = std::to_string(image->width) + "x" + std::to_string(image->height) +
                       (image->colorType == 3 ? " palette" : image->colorType == 6 ? " RGBA" : " RGB");
    table.Row({image->name, kind, Ms(t[0]), Ms(t[1]), Ms(t[2]), Ms(t[3]), Ms(t[4]), Ms(t[5]), Ms(t[6]),
               tableApplies ? Ms(t[7]) : "-"});
    // The plug-in leaves libpng's reading and unfiltering as they are and replaces the
    // reference's transformations, gamma and packing by its own rows, framework and platform.
    double whole = t[6] > 0 ? t[6] : t[5];
    std::string note = image->name + ", shares of the " + std::string(t[6] > 0 ? "plug-in's" : "reference's") +
                       " time: inflate " + Share(t[0], whole) + ", crc32 " + Share(t[1], whole) +
                       ", libpng's reading and unfiltering " + Share(t[2] - t[0] - t[1], whole);
    if (t[6] > 0)
      note += ", the plug-in's row writers, framework and platform " + Share(t[6] - t[2], whole) +
              "; in the reference's time: transformations " + Share(t[3] - t[2], t[5]) + ", gamma " +
              Share(t[4] - t[3], t[5]) + ", 16-bit packing " + Share(t[5] - t[4], t[5]);
    else
      note += ", transformations " + Share(t[3] - t[2], whole) + ", gamma " + Share(t[4] - t[3], whole) +
              ", 16-bit packing " + Share(t[5] - t[4], whole);
    if (tableApplies)
      note += "; palette table: " + Fixed(t[5] / t[7], 2) + " x the reference's speed, " + tableCheck;
    table.Note(note);
  }
}

} // namespace qelbench
