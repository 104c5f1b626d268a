/*
 * Forwards three C calls to their qelbench counterparts. The integer stage is cast to
 * PipelineStage, so callers pass 0 (kBare) to 4 (kPaletteTable), and frame is dereferenced, so it
 * must not be null.
 */
#include "OverIsal.h"

#include "StreamStages.h"

#define QELBENCH_EXPORT __attribute__((visibility("default")))

extern "C" {

QELBENCH_EXPORT bool QelBenchIsalReferenceDecode(const uint8_t* data, size_t size, qelbench::Frame16* frame,
                                                 int stage) {
  return qelbench::ReferenceDecode(data, size, *frame, qelbench::PipelineStage(stage));
}

QELBENCH_EXPORT size_t QelBenchIsalInflateOnly(const uint8_t* stream, size_t size) {
  return qelbench::InflateOnly(stream, size);
}

QELBENCH_EXPORT uint32_t QelBenchIsalChunkCrcs(const uint8_t* file, size_t size) {
  return qelbench::ChunkCrcs(file, size);
}
}
