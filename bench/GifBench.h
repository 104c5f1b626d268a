// The GIF plug-in's decode against giflib alone and stb_image: a photo-like 256-colour still
// and an animation, made here from the project's sample photo, decoded by the bundle's whole
// host path, by giflib's DGifSlurp from memory, and by stb_image's GIF loader (which also
// composes the frames into RGBA). Speeds are megapixels of frame pixels per second. A third
// file, large frames of one colour each, is mostly LZW decoding of strings thousands of
// indices long (as in a frame bomb): it shows the LZW decoder against giflib's.
#ifndef QELBENCH_GIFBENCH_H
#define QELBENCH_GIFBENCH_H

#include <string>

#include "BenchTimer.h"
#include "ReportTable.h"
#include "Targets.h"

namespace qelbench {

// photoPng: a PNG photo (read with libpng) from which the two GIFs are made.
void RunGifBench(const std::string& gifBundlePath, const std::string& photoPng, const TimingOptions& timing,
                 ReportTable& table, TargetTally& tally);

}  // namespace qelbench

#endif
