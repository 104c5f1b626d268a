// Animated PNG decode cost: an animation made from corpus images, decoded through the
// plug-in's entry points, against the same frames decoded as separate still files, in
// megapixels of frame data per second. The target: the animation costs at most 10 % more per
// frame pixel than the stills (its speed at least 0.9 x theirs).
#ifndef QELBENCH_ANIMATIONBENCH_H
#define QELBENCH_ANIMATIONBENCH_H

#include "BenchTimer.h"
#include "Corpus.h"
#include "PluginHarness.h"
#include "ReportTable.h"
#include "Targets.h"

#include <vector>

namespace qelbench {

void RunAnimationBench(const std::vector<CorpusImage>& corpus, const PluginBundle* bundle, const TimingOptions& timing,
                       ReportTable& table, TargetTally& tally);

}  // namespace qelbench

#endif
