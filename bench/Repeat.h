// A loop for profilers: one contender on one corpus file, again and again for a while, with
// nothing else in the process's time (run it under perf record or callgrind).
#ifndef QELBENCH_REPEAT_H
#define QELBENCH_REPEAT_H

#include "Corpus.h"
#include "PluginHarness.h"

#include <string>

namespace qelbench {

// what: "plug-in" or "reference" (decodes), "display" or "display-mask" (1:1 draws of the
// frame, the second of its RGBA re-encoding), "display-bands" (progressive draws of 16-row
// bands of the PNG bundle's frame), "display32" or "display32-bands" (the same two of the photo's
// 32-bit frame, decoded as JPEG through the bundle at jpegBundlePath) or "display32-parts" (what
// the bands of that frame cost beside its pixels: plug-in and platform copy, whole and in bands,
// measured together; prints a table instead of looping). Returns the process's exit status.
int RepeatForProfile(const std::string& what, const CorpusImage& image, const PluginBundle* bundle,
                     const std::string& jpegBundlePath, double seconds);

}  // namespace qelbench

#endif
