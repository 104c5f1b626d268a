// The JPEG plug-in's decode against TurboJPEG, libjpeg's own decode (what djpeg does, without
// its file output) and stb_image: the corpus photos encoded at quality 90, baseline and
// progressive, each decoded from memory in the same rounds. Speeds are megapixels per second.
#ifndef QELBENCH_JPEGBENCH_H
#define QELBENCH_JPEGBENCH_H

#include <string>
#include <vector>

#include "BenchTimer.h"
#include "Corpus.h"
#include "ReportTable.h"
#include "Targets.h"

namespace qelbench {

void RunJpegBench(const std::vector<CorpusImage>& corpus, const std::string& jpegBundlePath,
                  const TimingOptions& timing, ReportTable& table, TargetTally& tally);

} // namespace qelbench

#endif
