// Copies between 32-bit maps: whole blocks, rows and scaled rows with the kernels of
// QuickDrawCopy32Avx2.cpp. A 1:1 copy of whole rows that lie end to end in both maps is one
// run; a scaled row is made once per source row and repeated for every destination row that
// samples it; the next source row is prefetched while the current one is read; destinations
// far larger than the caches get stores that bypass them, as the C library's memcpy does past
// its own threshold, so that writing a pixel does not first read its line from memory.
#include "QuickDrawCopy32.h"

#include <cstring>
#include <vector>

namespace qel::platform {
namespace {

// A destination map beyond this many bytes cannot stay in the caches while it is drawn (the
// last-level cache is shared, and a whole draw, or a progressive draw band after band, goes
// through all of it): copies into it that write at least kStreamedCopyBytes stream.
constexpr std::size_t kStreamedMapBytes = std::size_t{16} << 20;
constexpr std::size_t kStreamedCopyBytes = std::size_t{64} << 10;
// How far ahead of its reads a run of whole rows prefetches: far enough to hide the latency of
// the shared cache, and of memory when the copy streams.
constexpr std::size_t kCachedAhead = 1024, kStreamedAhead = 4096;

bool IsGreyRamp(const TPalette& palette) {
  if (palette.fCount != 256 || palette.fEntries != 256) return false;
  for (int i = 0; i < 256; ++i) {
    const RGBColor& c = palette.fColors[i];
    const uint16_t level = static_cast<uint16_t>(i * 0x0101);
    if (c.red != level || c.green != level || c.blue != level) return false;
  }
  return true;
}

// How the destination's columns sample the source row.
enum class TColumns { kUnit, kHalve, kDouble, kSampled };

struct TColumnPlan {
  TColumns fKind = TColumns::kSampled;
  unsigned fPhase = 0;             // kDouble: the first destination column repeats its sample when 0
  std::vector<uint32_t> fOffsets;  // kSampled: byte offsets of the samples within the row
};

void PlanColumns(const TCopyJob& job, TColumnPlan& plan) {
  if (job.fUnitCols) {  // no tables: the first column is all it takes
    plan.fKind = TColumns::kUnit;
    return;
  }
  const std::vector<int32_t>& cols = job.fSrcCols;
  const std::size_t n = cols.size();
  if (n >= 2) {
    bool halves = true;
    for (std::size_t j = 0; j < n && halves; ++j) halves = cols[j] == cols[0] + static_cast<int32_t>(2 * j);
    if (halves) {
      plan.fKind = TColumns::kHalve;
      return;
    }
    const unsigned phase = cols[1] == cols[0] ? 0 : 1;
    bool doubles = true;
    for (std::size_t j = 0; j < n && doubles; ++j) doubles = cols[j] == cols[0] + static_cast<int32_t>((j + phase) / 2);
    if (doubles) {
      plan.fKind = TColumns::kDouble;
      plan.fPhase = phase;
      return;
    }
  }
  plan.fKind = TColumns::kSampled;
  plan.fOffsets.resize(n);
  for (std::size_t j = 0; j < n; ++j) plan.fOffsets[j] = static_cast<uint32_t>(cols[j]) * 4;
}

// Where a row's samples begin: the first sampled pixel, or the row itself for offsets.
const uint8_t* SampleStart(const TCopyJob& job, const TColumnPlan& plan, int32_t srcRow) {
  const uint8_t* row = job.fSrc.Row(srcRow);
  if (plan.fKind == TColumns::kSampled) return row;
  return row + static_cast<std::size_t>(plan.fKind == TColumns::kUnit ? job.fSrcCol0 : job.fSrcCols[0]) * 4;
}

void SampleRow(const TCopy32Kernels& k, const TCopyJob& job, const TColumnPlan& plan, const uint8_t* s, uint8_t* d,
               std::ptrdiff_t twin, std::size_t n, const uint8_t* ahead, bool stream,
               const uint8_t* dstAhead = nullptr) {
  switch (plan.fKind) {
    case TColumns::kUnit: k.fUnit(s, d, n, ahead, dstAhead, stream); break;
    case TColumns::kHalve: k.fHalve(s, d, twin, n, ahead, stream); break;
    case TColumns::kDouble: k.fDouble(s, d, twin, n, plan.fPhase, ahead, stream); break;
    case TColumns::kSampled:
      k.fSampled(s, plan.fOffsets.data(), d, twin, n, static_cast<std::size_t>(job.fSrc.fWidth) * 4, ahead, stream);
      break;
  }
}

uint8_t* DstRow(const TCopyJob& job, int32_t y) { return job.fDst.Row(y) + static_cast<std::size_t>(job.fLeft) * 4; }

void RunPlain(const TCopy32Kernels& k, const TCopyJob& job) {
  const std::size_t n = static_cast<std::size_t>(job.fRight - job.fLeft);
  const std::size_t rows = static_cast<std::size_t>(job.fBottom - job.fTop);
  const bool stream = job.fDst.fRowBytes * static_cast<std::size_t>(job.fDst.fHeight) > kStreamedMapBytes &&
                      n * 4 * rows >= kStreamedCopyBytes;
  const int32_t firstRow = SrcRowAt(job, 0);

  // Whole rows end to end in both maps, read in order: one run.
  if (job.fUnitCols && job.fSrcCol0 == 0 && job.fLeft == 0 && n * 4 == job.fSrc.fRowBytes &&
      n * 4 == job.fDst.fRowBytes && SrcRowAt(job, rows - 1) - firstRow == static_cast<int32_t>(rows) - 1) {
    const uint8_t* s = job.fSrc.Row(firstRow);
    uint8_t* d = job.fDst.Row(job.fTop);
    const std::size_t ahead = stream ? kStreamedAhead : kCachedAhead;
    k.fUnit(s, d, n * rows, s + ahead, d + ahead, stream);
    if (stream) k.fEndStreaming();
    return;
  }

  TColumnPlan plan;
  PlanColumns(job, plan);
  std::vector<uint8_t> made;  // a row repeated into streamed destination rows, made in the caches
  for (std::size_t i = 0; i < rows;) {
    std::size_t run = 1;
    const int32_t srcRow = SrcRowAt(job, i);
    while (i + run < rows && SrcRowAt(job, i + run) == srcRow) ++run;
    const uint8_t* s = SampleStart(job, plan, srcRow);
    const uint8_t* ahead = i + run < rows ? SampleStart(job, plan, SrcRowAt(job, i + run)) : nullptr;
    const int32_t y = job.fTop + static_cast<int32_t>(i);
    if (run == 1) {
      const uint8_t* dstAhead = i + 1 < rows ? DstRow(job, y + 1) : nullptr;
      SampleRow(k, job, plan, s, DstRow(job, y), 0, n, ahead, stream, dstAhead);
    } else if (!stream) {
      uint8_t* first = DstRow(job, y);
      SampleRow(k, job, plan, s, first, 0, n, ahead, false);
      for (std::size_t r = 1; r < run; ++r) std::memcpy(DstRow(job, y + static_cast<int32_t>(r)), first, n * 4);
    } else if (run == 2 && plan.fKind != TColumns::kUnit && job.fDst.fRowBytes % 32 == 0) {
      // Both rows at once, from the same vectors.
      SampleRow(k, job, plan, s, DstRow(job, y), static_cast<std::ptrdiff_t>(job.fDst.fRowBytes), n, ahead, true);
    } else {
      made.resize(n * 4);
      SampleRow(k, job, plan, s, made.data(), 0, n, ahead, false);
      for (std::size_t r = 0; r < run; ++r)
        k.fUnit(made.data(), DstRow(job, y + static_cast<int32_t>(r)), n, nullptr, nullptr, true);
    }
    i += run;
  }
  if (stream) k.fEndStreaming();
}

// The mask levels that a row samples, side by side, prefetching the next row's as it goes.
void GatherLevels(const uint8_t* row, const int32_t* cols, uint8_t* out, std::size_t n, const uint8_t* ahead) {
  for (std::size_t j = 0; j < n; ++j) {
    if (ahead && (j & 15) == 0) __builtin_prefetch(ahead + cols[j]);
    out[j] = row[cols[j]];
  }
}

void RunMasked(const TCopy32Kernels& k, const TCopyJob& job) {
  const std::size_t n = static_cast<std::size_t>(job.fRight - job.fLeft);
  const std::size_t rows = static_cast<std::size_t>(job.fBottom - job.fTop);
  TColumnPlan plan;
  PlanColumns(job, plan);
  // Scaled rows are sampled side by side first (the source's and the mask's), once for each
  // pair of rows that a run of destination rows shares.
  std::vector<uint8_t> srcSamples, maskLevels;
  if (plan.fKind != TColumns::kUnit) {
    srcSamples.resize(n * 4);
    maskLevels.resize(n);
  }
  for (std::size_t i = 0; i < rows; ++i) {
    const int32_t y = job.fTop + static_cast<int32_t>(i);
    const int32_t srcRow = SrcRowAt(job, i), maskRow = MaskRowAt(job, i);
    const uint8_t* s = SampleStart(job, plan, srcRow);
    const uint8_t* m = job.fMask.Row(maskRow);
    const bool last = i + 1 == rows;
    TBlendAhead ahead;
    if (plan.fKind == TColumns::kUnit) {
      m += job.fMaskCol0;
      // The rows after this copy's last one are prefetched too, where the maps have them: a
      // progressive draw's next band starts there.
      const int32_t nextSrc = last ? srcRow + 1 : SrcRowAt(job, i + 1);
      const int32_t nextMask = last ? maskRow + 1 : MaskRowAt(job, i + 1);
      if (nextSrc < job.fSrc.fHeight && nextMask < job.fMask.fHeight && y + 1 < job.fDst.fHeight) {
        ahead.fSrc = SampleStart(job, plan, nextSrc);
        ahead.fMask = job.fMask.Row(nextMask) + job.fMaskCol0;
        ahead.fDst = DstRow(job, y + 1);
      }
    } else {
      const bool again = i > 0 && srcRow == SrcRowAt(job, i - 1) && maskRow == MaskRowAt(job, i - 1);
      if (!again) {
        SampleRow(k, job, plan, s, srcSamples.data(), 0, n,
                  last ? nullptr : SampleStart(job, plan, SrcRowAt(job, i + 1)), false);
        GatherLevels(m, job.fMaskCols.data(), maskLevels.data(), n,
                     last ? nullptr : job.fMask.Row(MaskRowAt(job, i + 1)));
      }
      s = srcSamples.data();
      m = maskLevels.data();
      if (!last) ahead.fDst = DstRow(job, y + 1);
    }
    k.fBlend(s, m, DstRow(job, y), n, ahead);
  }
}

}  // namespace

bool Copy32Fits(const TCopyJob& job) {
  if (job.fSrc.fDepth != 32 || job.fDst.fDepth != 32 || !job.fPlainColors) return false;
  if (job.fMaskMode == TMaskMode::kBlack) return false;
  if (job.fMaskMode == TMaskMode::kDeep && (job.fMask.fDepth != 8 || !IsGreyRamp(job.fMaskPalette))) return false;
  return Copy32Kernels() != nullptr;
}

void RunCopy32(const TCopyJob& job) {
  if (job.fMaskMode == TMaskMode::kDeep)
    RunMasked(*Copy32Kernels(), job);
  else
    RunPlain(*Copy32Kernels(), job);
}

}  // namespace qel::platform
