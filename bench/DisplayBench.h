// Display speed per frame size, in destination megapixels per second: QelPluginDisplayObject
// of a decoded frame into a 32-bit window port (1:1, scaled down, scaled up by 2, each with
// and without a 16-bit deep mask, and progressive bands of 16 rows) against pixman doing the
// same work and against a plain memcpy of the destination's bytes.
#ifndef QELBENCH_DISPLAYBENCH_H
#define QELBENCH_DISPLAYBENCH_H

#include "BenchTimer.h"
#include "Corpus.h"
#include "PluginHarness.h"
#include "ReportTable.h"
#include "Targets.h"

#include <string>
#include <vector>

namespace qelbench {

// The frames drawn: the first Kodak photo of the corpus and every 3840 × 2160 image.
std::vector<const CorpusImage*> DisplayFrames(const std::vector<CorpusImage>& corpus);

void RunDisplayBench(const std::vector<const CorpusImage*>& frames, const PluginBundle* bundle,
                     const TimingOptions& timing, ReportTable& table, TargetTally& tally);

// The same work on 32-bit frames: each frame encoded as JPEG and decoded by the JPEG bundle
// (frames of depth 32, no mask), and with an alpha ramp as WebP decoded by the WebP bundle
// (depth 32 with an 8-bit mask), drawn 1:1, scaled and in bands against pixman drawing the
// same x8r8g8b8 pixels (through the mask as a8, with OVER).
void RunDisplay32Bench(const std::vector<const CorpusImage*>& frames, const std::string& jpegBundlePath,
                       const std::string& webpBundlePath, const TimingOptions& timing, ReportTable& table,
                       TargetTally& tally);

}  // namespace qelbench

#endif
