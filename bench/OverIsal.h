// The bench's ISA-L library (libqelbench-over-isal.so): the reference pipeline and the stream
// stages built over libpng linked statically with the PNG bundle's zlib interface on ISA-L,
// exactly as the bundle reads, every libpng and zlib name hidden inside it so that the
// bench's own libpng and zlib are untouched. Only these C functions are exported.
#ifndef QELBENCH_OVERISAL_H
#define QELBENCH_OVERISAL_H

#include "ReferencePipeline.h"

extern "C" {
// ReferenceDecode, InflateOnly and ChunkCrcs (ReferencePipeline.h, StreamStages.h) over ISA-L.
bool QelBenchIsalReferenceDecode(const uint8_t* data, size_t size, qelbench::Frame16* frame, int stage);
size_t QelBenchIsalInflateOnly(const uint8_t* stream, size_t size);
uint32_t QelBenchIsalChunkCrcs(const uint8_t* file, size_t size);
}

#endif
