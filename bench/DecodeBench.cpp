#include "DecodeBench.h"

#include "FrameAccess.h"
#include "PeerDecoders.h"
#include "ReferencePipeline.h"

#include <cstdio>

namespace qelbench {

namespace {

constexpr uint64_t kLargeImagePixels = 100000; // the decode target holds from this size on
constexpr double kLargeImageFloor = 0.97;      // plug-in / reference on large images
constexpr double kIconFloor = 0.9;             // plug-in / reference on the 16 × 16 icon

volatile uint32_t gSink; // keeps the peers' digests alive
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

} // namespace

void RunDecodeBench(const std::vector<CorpusImage>& corpus, const PluginBundle* bundle,
                    const TimingOptions& timing, ReportTable& table, TargetTally& tally) {
  bool havePlugin = bundle && bundle->Loaded();
  table.Section("DECODE: megapixels per second (median); x = plug-in speed / other speed (median of the rounds' ratios)",
                {"image", "kind", "plug-in", "reference", "libpng-s", "spng", "stb", "lodepng", "x ref",
                 "x libpng-s", "x spng", "x stb", "x lodepng", "target", "result"});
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
      std::string same = result ? "decode returned " + std::to_string(result)
                                : CompareWithReference(*bundle, object.Ref(), reference);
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
    Measurement m = MeasureTogether(contenders, timing);
    std::vector<double> seconds = m.seconds;
    if (!havePlugin) seconds.insert(seconds.begin(), 0.0);

    std::vector<std::string> row = {image.name, SizeText(image)};
    for (double s : seconds) row.push_back(Fixed(MegapixelsPerSecond(image, s), 1));
    // The ratio the target judges gets three decimals, so that it never reads as the floor itself.
    for (size_t i = 1; i < seconds.size(); ++i) row.push_back(havePlugin ? Fixed(m.Speedup(0, i), i == 1 ? 3 : 2) : "n/a");
    double vsReference = havePlugin ? m.Speedup(0, 1) : 0;
    if (image.Pixels() >= kLargeImagePixels) {
      row.push_back(">= " + Fixed(kLargeImageFloor, 2) + " x ref");
      row.push_back(tally.Record(Verdict(vsReference, kLargeImageFloor), "decode " + image.name));
    } else if (IsIcon16(image)) {
      row.push_back(">= " + Fixed(kIconFloor, 2) + " x ref");
      row.push_back(tally.Record(Verdict(vsReference, kIconFloor), "decode " + image.name));
    } else {
      row.push_back("-");
      row.push_back("");
    }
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
    std::vector<double> life = MeasureTogether(
        {{"object life", [bundle, data, size] { MemoryObject object(*bundle, data, size); }}}, timing).seconds;
    table.Note("fixed cost per object, on " + icon->name + ": plug-in " + Fixed(iconPlugin * 1e6, 1) +
               " us, reference " + Fixed(iconReference * 1e6, 1) + " us, difference " +
               Fixed((iconPlugin - iconReference) * 1e6, 1) + " us; MakeNewObject + FreeObject alone " +
               Fixed(life[0] * 1e6, 1) + " us");
  } else if (!havePlugin) {
    table.Note("plug-in: n/a (" + (bundle ? bundle->Error() : std::string("no bundle")) + ")");
  }
  if (gPluginFailures) checks.push_back(std::to_string(gPluginFailures) + " timed plug-in decodes failed");
  for (const std::string& check : checks) table.Note("check: " + check);
  if (havePlugin && checks.empty()) table.Note("check: every plug-in frame equals the reference pipeline's, pixel for pixel");
}

} // namespace qelbench
