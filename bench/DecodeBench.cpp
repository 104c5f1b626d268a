#include "DecodeBench.h"

#include "FrameAccess.h"
#include "PeerDecoders.h"
#include "ReferencePipeline.h"

#include <cstdio>
#include <memory>

namespace qelbench {

namespace {

constexpr uint64_t kLargeImagePixels = 100000;  // the peer targets hold from this size on
constexpr double kPeerFloor = 1.5;              // plug-in / libpng simplified and / spng, large images
constexpr double kStbFloor = 1.0;               // plug-in / stb_image, large images
// The floors over the reference by kind, from this size on (the icons below it are fixed cost).
constexpr uint64_t kKindTargetPixels = 50000;
constexpr double kPaletteFloor = 3.0;
constexpr double kRgbaFloor = 1.15;
constexpr double kRgbFloor = 1.05;
constexpr double kRgbDiagramFloor = 2.0;  // plug-in / reference on the 3840 × 2160 RGB diagram
constexpr double kIconFloor = 1.3;        // plug-in / reference on the 16 × 16 icon
constexpr double kIconPeerFloor = 1.0;    // plug-in / libpng simplified on the 16 × 16 icon

// The bundle over the system's zlib that the build makes beside the one over ISA-L: the
// plug-in as it decoded before, timed in the same rounds. Null when the build has none.
const PluginBundle* ZlibBundle() {
  static const std::unique_ptr<PluginBundle> sBundle = [] {
    auto bundle = std::make_unique<PluginBundle>(QEL_BINARY_DIR "/test-bundles/QelPngZlib.bundle");
    return bundle->Loaded() ? std::move(bundle) : nullptr;
  }();
  return sBundle.get();
}

volatile uint32_t gSink;  // keeps the peers' digests alive
int gPluginFailures = 0;

std::string SizeText(const CorpusImage& image) {
  static const char* const kKinds[7] = {"grey", "?", "RGB", "palette", "grey+alpha", "?", "RGBA"};
  std::string kind = image.colorType <= 6 ? kKinds[image.colorType] : "?";
  if (image.hasTrns) kind += "+tRNS";
  if (image.interlace) kind += " interlaced";
  return std::to_string(image.width) + "x" + std::to_string(image.height) + " " + kind;
}

double MegapixelsPerSecond(const CorpusImage& image, double seconds) {
  return seconds > 0 ? double(image.Pixels()) / seconds / 1e6 : 0;
}

bool IsIcon16(const CorpusImage& image) { return image.width == 16 && image.height == 16; }

// The floor over the reference for the image's kind; 0 when none holds.
double KindFloor(const CorpusImage& image) {
  if (image.Pixels() < kKindTargetPixels) return 0;
  switch (image.colorType) {
    case 3: return kPaletteFloor;
    case 6: return kRgbaFloor;
    case 2: return image.width == 3840 && image.height == 2160 ? kRgbDiagramFloor : kRgbFloor;
    default: return 0;
  }
}

// One target of a row: its text, and its verdict recorded in the tally.
struct RowTargets {
  std::string text;
  bool allPass = true;
  bool any = false;
  void Add(TargetTally& tally, const std::string& what, double ratio, double floor, const std::string& against) {
    text += (any ? ", " : ">= ") + Fixed(floor, 2) + " x " + against;
    any = true;
    allPass = tally.Record(Verdict(ratio, floor), what + " vs " + against) == "PASS" && allPass;
  }
};

}  // namespace

void RunDecodeBench(const std::vector<CorpusImage>& corpus, const PluginBundle* bundle, const TimingOptions& timing,
                    ReportTable& table, TargetTally& tally) {
  bool havePlugin = bundle && bundle->Loaded();
  table.Section(
      "DECODE: megapixels per second (median); x = plug-in speed / other speed (median of the rounds' ratios)",
      {"image", "kind", "plug-in", "reference", "libpng-s", "spng", "stb", "lodepng", "over zlib", "x ref",
       "x libpng-s", "x spng", "x stb", "x lodepng", "x over zlib", "target", "result"});
  const PluginBundle* zlibBundle = havePlugin ? ZlibBundle() : nullptr;
  const CorpusImage* icon = nullptr;
  double iconPlugin = 0, iconReference = 0;
  std::vector<std::string> checks;

  for (const CorpusImage& image : corpus) {
    const uint8_t* data = image.bytes.data();
    size_t size = image.bytes.size();
    std::fprintf(stderr, "qelbench: decode %s\n", image.name.c_str());

    Frame16 reference;
    bool referenceOk = ReferenceDecode(data, size, reference);
    if (!referenceOk) checks.push_back(image.name + ": the reference pipeline failed");
    if (havePlugin) {
      MemoryObject object(*bundle, data, size);
      OSErr result = object.MakeResult() ? object.MakeResult() : object.Decode();
      std::string same =
          result ? "decode returned " + std::to_string(result) : CompareWithReference(*bundle, object.Ref(), reference);
      if (same != "same") checks.push_back(image.name + ": plug-in frame: " + same);
    }

    std::vector<Contender> contenders;
    if (havePlugin) {
      contenders.push_back({"plug-in", [bundle, data, size] {
                              MemoryObject object(*bundle, data, size);
                              if (object.MakeResult() || object.Decode()) ++gPluginFailures;
                            }});
    }
    contenders.push_back({"reference", [data, size] {
                            Frame16 frame;
                            ReferenceDecode(data, size, frame);
                          }});
    contenders.push_back({"libpng-s", [data, size] { gSink = DecodeLibpngSimplified(data, size); }});
    contenders.push_back({"spng", [data, size] { gSink = DecodeSpng(data, size); }});
    contenders.push_back({"stb", [data, size] { gSink = DecodeStb(data, size); }});
    contenders.push_back({"lodepng", [data, size] { gSink = DecodeLodepng(data, size); }});
    if (zlibBundle)
      contenders.push_back({"over zlib", [zlibBundle, data, size] {
                              MemoryObject object(*zlibBundle, data, size);
                              if (object.MakeResult() || object.Decode()) ++gPluginFailures;
                            }});
    Measurement m = MeasureTogether(contenders, timing);
    std::vector<double> seconds = m.seconds;
    if (!havePlugin) seconds.insert(seconds.begin(), 0.0);
    if (!zlibBundle) seconds.push_back(0.0);

    std::vector<std::string> row = {image.name, SizeText(image)};
    for (double s : seconds) row.push_back(s > 0 ? Fixed(MegapixelsPerSecond(image, s), 1) : "n/a");
    // The ratio the target judges gets three decimals, so that it never reads as the floor itself.
    for (size_t i = 1; i < seconds.size(); ++i) {
      const bool measured = havePlugin && (i < 6 || zlibBundle);
      row.push_back(measured ? Fixed(m.Speedup(0, i), i <= 4 ? 3 : 2) : "n/a");
    }
    // Contenders: 0 plug-in, 1 reference, 2 libpng simplified, 3 spng, 4 stb, 5 lodepng, 6 the
    // plug-in over zlib.
    auto ratio = [&](size_t other) { return havePlugin ? m.Speedup(0, other) : 0.0; };
    RowTargets targets;
    const std::string what = "decode " + image.name;
    if (IsIcon16(image)) {
      targets.Add(tally, what, ratio(1), kIconFloor, "ref");
      targets.Add(tally, what, ratio(2), kIconPeerFloor, "libpng-s");
    } else {
      if (double floor = KindFloor(image)) targets.Add(tally, what, ratio(1), floor, "ref");
      if (image.Pixels() >= kLargeImagePixels) {
        targets.Add(tally, what, ratio(2), kPeerFloor, "libpng-s");
        targets.Add(tally, what, ratio(3), kPeerFloor, "spng");
        targets.Add(tally, what, ratio(4), kStbFloor, "stb");
      }
    }
    row.push_back(targets.any ? targets.text : "-");
    row.push_back(targets.any ? (targets.allPass ? "PASS" : "FAIL") : "");
    table.Row(row);
    if (IsIcon16(image) && !icon) {
      icon = &image;
      iconPlugin = seconds[0];
      iconReference = seconds[1];
    }
  }

  if (icon && havePlugin) {
    const uint8_t* data = icon->bytes.data();
    size_t size = icon->bytes.size();
    std::vector<double> life =
        MeasureTogether({{"object life", [bundle, data, size] { MemoryObject object(*bundle, data, size); }}}, timing)
            .seconds;
    // The difference may be either way round now that the plug-in outruns the reference.
    const double difference = (iconPlugin - iconReference) * 1e6;
    table.Note("fixed cost per object, on " + icon->name + ": plug-in " + Fixed(iconPlugin * 1e6, 1) +
               " us, reference " + Fixed(iconReference * 1e6, 1) + " us, the plug-in " +
               Fixed(difference < 0 ? -difference : difference, 1) + (difference < 0 ? " us less" : " us more") +
               "; MakeNewObject + FreeObject alone " + Fixed(life[0] * 1e6, 1) + " us");
  } else if (!havePlugin) {
    table.Note("plug-in: n/a (" + (bundle ? bundle->Error() : std::string("no bundle")) + ")");
  }
  // No Debian package provides Wuffs, so it is not timed; its authors' published figure is the
  // yardstick for where the fastest decoder there is stands.
  table.Note(
      "Wuffs (no Debian package, not timed): its authors' published claim is a PNG decoder about "
      "1.5-2.75 x as fast as libpng and ahead of stb_image on their test images (cited from memory, "
      "not checked here); compare the x libpng-s and x stb columns");
  if (gPluginFailures) checks.push_back(std::to_string(gPluginFailures) + " timed plug-in decodes failed");
  for (const std::string& check : checks) table.Note("check: " + check);
  if (havePlugin && checks.empty())
    table.Note("check: every plug-in frame equals the reference pipeline's, pixel for pixel");
}

}  // namespace qelbench
