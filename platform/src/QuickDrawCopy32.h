// Internal to the platform: the row kernels of copies between 32-bit maps (plain, scaled, and
// through an 8-bit mask of grey levels), for processors with AVX2 (QuickDrawCopy32Avx2.cpp is
// built for it and handed out only after the check). Each kernel writes exactly what the
// general path stores: the colour bytes of the source, the unused first byte 0.
//
// Rows are at most 32767 pixels. `ahead`, when not null, is where the next source row the copy
// will need begins (in the place that matches the row being read): a kernel prefetches it as it
// goes, so that the caches have it when the next row starts. `stream` asks for stores that
// bypass the caches (for destinations far larger than them); it is honoured where the
// destination row is 4-byte aligned and ignored elsewhere. Callers end streamed copies with
// EndStreaming. The scaling kernels take `twin`: when not 0, the byte distance from d to a
// second destination row that gets the same pixels (a row that samples the same source row).
#pragma once

#include "QuickDrawCopy.h"

#include <cstddef>
#include <cstdint>

namespace qel::platform {

// Whether RunCopy32 draws the job: plain colours from a 32-bit map onto a 32-bit one, unmasked
// or through a deep mask of depth 8 whose table is the grey ramp (entry i the grey of level i,
// as frames' masks are made), on a processor that has the kernels below.
bool Copy32Fits(const TCopyJob& job);
// Draws a job that Copy32Fits. Needs no tables when its rows and columns are both 1:1, and
// never the column tables of 1:1 columns (fColumnsPending); any other job has its tables made.
void RunCopy32(const TCopyJob& job);

// The next rows of a blend to prefetch: of the source, the mask and the destination (each may be null).
struct TBlendAhead {
  const uint8_t* fSrc = nullptr;
  const uint8_t* fMask = nullptr;
  const uint8_t* fDst = nullptr;
};

struct TCopy32Kernels {
  // d[j] = s[j], j < n. dstAhead, when not null, is the destination's counterpart of ahead
  // (prefetched unless the copy streams): stores into lines already at hand do not wait.
  void (*fUnit)(const uint8_t* s, uint8_t* d, std::size_t n, const uint8_t* ahead, const uint8_t* dstAhead,
                bool stream);
  // d[j] = s[2j]: halving by whole pixels.
  void (*fHalve)(const uint8_t* s, uint8_t* d, std::ptrdiff_t twin, std::size_t n, const uint8_t* ahead, bool stream);
  // d[j] = s[(j + phase) / 2], phase 0 or 1: doubling.
  void (*fDouble)(const uint8_t* s, uint8_t* d, std::ptrdiff_t twin, std::size_t n, unsigned phase,
                  const uint8_t* ahead, bool stream);
  // d[j] = the pixel at byte offset offsets[j] of row s, whose first `readable` bytes may be
  // read: any other scale. The offsets never decrease.
  void (*fSampled)(const uint8_t* s, const uint32_t* offsets, uint8_t* d, std::ptrdiff_t twin, std::size_t n,
                   std::size_t readable, const uint8_t* ahead, bool stream);
  // d[j] blended with s[j] by the mask's grey level m[j] (0 shows the source, 255 keeps d[j]
  // as it is): (s * (255 - m) + d * m + 127) / 255 per channel.
  void (*fBlend)(const uint8_t* s, const uint8_t* m, uint8_t* d, std::size_t n, const TBlendAhead& ahead);
  // Orders streamed stores before any later store or read of another thread.
  void (*fEndStreaming)();
};

// The kernels, or null when the processor (or this build) has no AVX2.
const TCopy32Kernels* Copy32Kernels();

}  // namespace qel::platform
