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

// The image at quality 90, 4:2:0, baseline or progressive (TurboJPEG's compressor); empty when
// it cannot be read or encoded. Its size comes back in width and height.
std::vector<uint8_t> EncodeJpeg(const CorpusImage& image, bool progressive, int& width, int& height);

void RunJpegBench(const std::vector<CorpusImage>& corpus, const std::string& jpegBundlePath,
                  const TimingOptions& timing, ReportTable& table, TargetTally& tally);

}  // namespace qelbench

#endif
