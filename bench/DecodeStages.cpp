/*
 * Splits the time of a PNG decode into its parts by timing ever longer stretches of the pipeline
 * and subtracting. For each image it times bare inflating and the chunk CRCs, then libpng with
 * more and more of the reference's work added, then the plug-in. All of them go through one
 * MeasureTogether call, so the differences come from the same rounds. The build flag
 * QELBENCH_OVER_ISAL decides which inflater the stages use and whether the ISA-L columns are
 * filled.
 */
#include "DecodeStages.h"

#include "ReferencePipeline.h"
#include "StreamStages.h"
#ifdef QELBENCH_OVER_ISAL
#include "OverIsal.h"
#endif

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace qelbench {

namespace {

// Volatile, so that the compiler has to store each result and cannot drop the work as unused.
volatile size_t gStageSink;

std::string Ms(double seconds) { return Fixed(seconds * 1e3, 2); }

// A part found by subtraction can come out slightly negative through timing noise, and is printed
// as it is.
std::string Share(double part, double whole) {
  if (whole <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", 100.0 * part / whole);
  return text;
}

}  // namespace

// Picks the first photo whose name begins with "kodim", then the palette and RGBA images from
// 100000 pixels up and those of 3840 x 2160. The pointers lead into corpus, which must stay
// unchanged while they are in use.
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
#ifdef QELBENCH_OVER_ISAL
  const bool overIsal = true;
#else
  const bool overIsal = false;
#endif
  table.Section("DECODE STAGES: milliseconds per decode (median), each stage including the ones before; " +
                    std::string(overIsal ? "libpng over ISA-L's inflater as the bundle reads, zlib's for comparison"
                                         : "libpng over zlib"),
                {"image", "kind", "inflate zlib", "inflate ISA-L", "crc32", "libpng zlib", "libpng ISA-L", "+transf.",
                 "+gamma", "reference", "plug-in", "palette table"});
  for (const CorpusImage* image : images) {
    std::fprintf(stderr, "qelbench: stages %s\n", image->name.c_str());
    const uint8_t* data = image->bytes.data();
    size_t size = image->bytes.size();
    // The inflate contenders capture this by reference, so it has to live until MeasureTogether
    // returns.
    const std::vector<uint8_t> stream = ImageDataStream(image->bytes);
    // Each stage through the inflater the bundle uses.
    auto stage = [data, size](PipelineStage s) -> std::function<void()> {
#ifdef QELBENCH_OVER_ISAL
      return [data, size, s] {
        Frame16 frame;
        QelBenchIsalReferenceDecode(data, size, &frame, int(s));
      };
#else
      return [data, size, s] {
        Frame16 frame;
        ReferenceDecode(data, size, frame, s);
      };
#endif
    };
    std::vector<Contender> contenders = {
        {"inflate zlib", [&stream] { gStageSink = InflateOnly(stream.data(), stream.size()); }},
#ifdef QELBENCH_OVER_ISAL
        {"inflate ISA-L", [&stream] { gStageSink = QelBenchIsalInflateOnly(stream.data(), stream.size()); }},
        {"crc32", [data, size] { gStageSink = QelBenchIsalChunkCrcs(data, size); }},
#else
        {"crc32", [data, size] { gStageSink = ChunkCrcs(data, size); }},
#endif
        {"libpng zlib",
         [data, size] {
           Frame16 frame;
           // Uses ReferenceDecode directly and not stage(), so that this column stays on zlib in
           // an ISA-L build as well.
           ReferenceDecode(data, size, frame, PipelineStage::kBare);
         }},
#ifdef QELBENCH_OVER_ISAL
        {"libpng ISA-L", stage(PipelineStage::kBare)},
#endif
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
      // Sizes are compared before the bytes, so memcmp does not run over images of unequal
      // dimensions. A decode that left no image counts as a difference.
      bool same = a.image && b.image && a.width == b.width && a.height == b.height &&
                  std::memcmp(a.image.get(), b.image.get(), a.rowBytes * a.height) == 0;
      tableCheck = same ? "same pixels as the reference" : "DIFFERS from the reference";
      contenders.push_back({"palette table", stage(PipelineStage::kPaletteTable)});
    }
    std::vector<double> measured = MeasureTogether(contenders, timing).seconds;
    // t: inflate zlib, inflate ISA-L, crc32, libpng zlib, libpng ISA-L, transforms, gamma,
    // reference, plug-in, palette table (0 where not run).
    std::vector<double> t;
    size_t next = 0;
    // measured has entries just for the contenders that ran, while t has a fixed place for each
    // stage. next moves on only for a stage that ran. Without ISA-L, measured[1] is crc32 and
    // lands in t[2], and measured[3] is the transforms and lands in t[5]. The take calls must
    // therefore keep the order in which the contenders were added.
    auto take = [&](bool ran) { t.push_back(ran ? measured[next++] : 0.0); };
    take(true);
    take(overIsal);
    take(true);
    take(true);
    take(overIsal);
    take(true);
    take(true);
    take(true);
    take(havePlugin);
    take(tableApplies);
    // From here on the shares use the inflater that the stages ran over, so that each subtraction
    // compares like with like.
    const double inflate = overIsal ? t[1] : t[0];
    const double libpng = overIsal ? t[4] : t[3];
    auto column = [](bool ran, double seconds) { return ran ? Ms(seconds) : std::string("-"); };
    std::string kind = std::to_string(image->width) + "x" + std::to_string(image->height) +
                       (image->colorType == 3   ? " palette"
                        : image->colorType == 6 ? " RGBA"
                                                : " RGB");
    table.Row({image->name, kind, Ms(t[0]), column(overIsal, t[1]), Ms(t[2]), Ms(t[3]), column(overIsal, t[4]),
               Ms(t[5]), Ms(t[6]), Ms(t[7]), column(havePlugin, t[8]), column(tableApplies, t[9])});
    // The plug-in leaves libpng's reading and unfiltering as they are and replaces the
    // reference's transformations, gamma and packing by its own rows, framework and platform.
    double whole = havePlugin ? t[8] : t[7];
    // libpng's bare time contains both the inflating and the CRCs, so taking them off leaves
    // reading and unfiltering. With 10 ms for libpng, 6 for inflate and 1 for crc32, 3 ms remain,
    // or 15% of a 20 ms whole.
    std::string note = image->name + ", shares of the " + std::string(havePlugin ? "plug-in's" : "reference's") +
                       " time: inflate " + Share(inflate, whole) + ", crc32 " + Share(t[2], whole) +
                       ", libpng's reading and unfiltering " + Share(libpng - inflate - t[2], whole);
    // With a plug-in the first shares are of its time, but the reference's own steps are given as
    // shares of t[7], since the plug-in does not run them.
    if (havePlugin)
      note += ", the plug-in's row writers, framework and platform " + Share(t[8] - libpng, whole) +
              "; in the reference's time: transformations " + Share(t[5] - libpng, t[7]) + ", gamma " +
              Share(t[6] - t[5], t[7]) + ", 16-bit packing " + Share(t[7] - t[6], t[7]);
    else
      note += ", transformations " + Share(t[5] - libpng, whole) + ", gamma " + Share(t[6] - t[5], whole) +
              ", 16-bit packing " + Share(t[7] - t[6], whole);
    // t[1] and t[4] are zero unless the ISA-L stages ran, so these quotients may be formed only
    // here.
    if (overIsal)
      note += "; ISA-L inflates " + Fixed(t[0] / t[1], 2) + " x as fast as zlib, libpng over it runs " +
              Fixed(t[3] / t[4], 2) + " x as fast";
    // Reference time over table time: 12 ms against 8 ms reads as 1.50 x. The pixel check stands
    // beside it, because a speed gain counts only with equal output.
    if (tableApplies) note += "; palette table: " + Fixed(t[7] / t[9], 2) + " x the reference's speed, " + tableCheck;
    table.Note(note);
  }
}

}  // namespace qelbench
