// The WebP plug-in's decode against libwebp's own: the corpus photos encoded here as lossy and
// lossless WebP and decoded by the bundle's whole host path and by WebPDecodeRGBA from memory,
// and an animation (24 frames over pieces of a photo) decoded by the bundle and by libwebp's
// animation decoder (WebPAnimDecoder, which also composes every frame), in the same rounds.
// Speeds are megapixels per second: of the image, or of the canvas times the frames.
#ifndef QELBENCH_WEBPBENCH_H
#define QELBENCH_WEBPBENCH_H

#include <string>
#include <vector>

#include "BenchTimer.h"
#include "Corpus.h"
#include "ReportTable.h"
#include "Targets.h"

namespace qelbench {

void RunWebPBench(const std::string& webpBundlePath, const std::vector<CorpusImage>& corpus,
                  const TimingOptions& timing, ReportTable& table, TargetTally& tally);

}  // namespace qelbench

#endif
