// Decode memory: the peak resident memory of `qelhost frame` on the largest corpus image
// (and on the largest image with an alpha channel), of `qelhost info` (the decode alone) and
// of a minimal host of the plug-in that holds no copy of the file, against a small libpng
// program decoding the same file, each beside its empty-process baseline; the plug-in's
// bytes per pixel and the budget of frame and mask plus 2 MiB. Then `qelhost frame` and `info`
// on a generated 132 MiB file of a 6000 x 4000 image (LargePng.h): at most frame + 8 MiB.
#ifndef QELBENCH_MEMORYBENCH_H
#define QELBENCH_MEMORYBENCH_H

#include "Corpus.h"
#include "ReportTable.h"
#include "Targets.h"

#include <string>
#include <vector>

namespace qelbench {

struct MemoryPrograms {
  std::string qelhost;      // build/bin/qelhost
  std::string libpngProbe;  // qelbench-libpng-rss
  std::string peakRss;      // qelbench-peak-rss, through which every program is run
  std::string pluginProbe;  // qelbench-plugin-rss
  std::string bundle;       // the bundle the plug-in probe opens
  std::string scratchDir;   // where qelhost writes its output picture
};

void RunMemoryBench(const std::vector<CorpusImage>& corpus, const MemoryPrograms& programs, ReportTable& table,
                    TargetTally& tally);

}  // namespace qelbench

#endif
