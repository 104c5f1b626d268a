// Where decode time goes, by subtraction: the same file decoded by ever larger parts of the
// pipeline (inflate and crc32 alone, bare libpng, libpng with the transformations but gamma,
// with gamma, the reference with its 16-bit packing, the plug-in's whole path), each timed like
// the rest of the bench; the differences are the parts' costs. The stages run over the
// inflater the bundle uses (ISA-L, through the bench's OverIsal library, when the build has
// it); zlib's inflate and bare libpng over zlib are timed beside them for comparison.
#ifndef QELBENCH_DECODESTAGES_H
#define QELBENCH_DECODESTAGES_H

#include "BenchTimer.h"
#include "Corpus.h"
#include "PluginHarness.h"
#include "ReportTable.h"

#include <vector>

namespace qelbench {

// The images profiled: the first Kodak photo, the 3840 × 2160 images and the palette images of
// the corpus that have at least 100,000 pixels.
std::vector<const CorpusImage*> StageImages(const std::vector<CorpusImage>& corpus);

void RunDecodeStages(const std::vector<const CorpusImage*>& images, const PluginBundle* bundle,
                     const TimingOptions& timing, ReportTable& table);

}  // namespace qelbench

#endif
