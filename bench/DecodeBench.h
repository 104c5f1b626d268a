// Decode speed per corpus image: the plug-in's whole path through its entry points against
// the reference pipeline and the peers, in megapixels per second, with the ratios and the
// decode targets; then the per-object fixed cost measured on the smallest icon.
#ifndef QELBENCH_DECODEBENCH_H
#define QELBENCH_DECODEBENCH_H

#include "BenchTimer.h"
#include "Corpus.h"
#include "PluginHarness.h"
#include "ReportTable.h"
#include "Targets.h"

#include <vector>

namespace qelbench {

// bundle may be null (or not loaded): the plug-in's columns then read n/a.
void RunDecodeBench(const std::vector<CorpusImage>& corpus, const PluginBundle* bundle, const TimingOptions& timing,
                    ReportTable& table, TargetTally& tally);

}  // namespace qelbench

#endif
