// CopyBits, CopyMask and CopyDeepMask: resolving a copy into a job (maps, colours, clipping
// and the nearest-sample scaling) and handing it to a fast path or to the general path.
#include "QuickDrawCopy.h"

#include "PictureRecording.h"
#include "QuickDrawCopy32.h"
#include "QuickDrawPort.h"

#include <qelplatform/QelPlatformHost.h>

#include <algorithm>
#include <atomic>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::platform {
namespace {

std::atomic<bool> sForceGeneralPath{false};

// Narrows [from, to) to the destination coordinates whose sample lies in [low, high). The
// sample grows with x, so those form one interval.
void Narrow(const TAxis& axis, int32_t low, int32_t high, int32_t& from, int32_t& to) {
  while (from < to && axis.Sample(from) < low) ++from;
  while (from < to && axis.Sample(to - 1) >= high) --to;
}

// The sampled coordinates (less boundOrigin) of destination coordinates [from, to). Each copy
// builds these tables anew, so they are made by stepping the quotient and its remainder
// instead of dividing for every entry: a band of a progressive draw is a whole row wide and
// only a few rows high, and dividing per column was most of its fixed cost.
void Fill(const TAxis& axis, int32_t from, int32_t to, int32_t boundOrigin, std::vector<int32_t>& out) {
  out.resize(static_cast<std::size_t>(to - from));
  if (from >= to) return;
  int32_t* entry = out.data();
  const int64_t offset = static_cast<int64_t>(from - axis.dOrigin) * axis.sSize;
  if (offset < 0) {  // left of the span's origin: Sample's own rounding, entry by entry
    for (int32_t x = from; x < to; ++x) *entry++ = axis.Sample(x) - boundOrigin;
    return;
  }
  int32_t sample = axis.Sample(from) - boundOrigin;
  if (axis.sSize == axis.dSize) {  // 1:1, the common case: consecutive samples, four at a time
    const std::size_t count = out.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i run = _mm_add_epi32(_mm_set1_epi32(sample), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i four = _mm_set1_epi32(4);
    for (; i + 4 <= count; i += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(entry + i), run);
      run = _mm_add_epi32(run, four);
    }
#endif
    for (; i < count; ++i) entry[i] = sample + static_cast<int32_t>(i);
    return;
  }
  int64_t remainder = offset % axis.dSize;
  const int32_t wholeStep = axis.sSize / axis.dSize, partStep = axis.sSize % axis.dSize;
  for (int32_t x = from; x < to; ++x) {
    *entry++ = sample;
    sample += wholeStep;
    remainder += partStep;
    if (remainder >= axis.dSize) {
      remainder -= axis.dSize;
      ++sample;
    }
  }
}

int32_t Width(const Rect& r) { return static_cast<int32_t>(r.right) - r.left; }
int32_t Height(const Rect& r) { return static_cast<int32_t>(r.bottom) - r.top; }

bool Overlaps(const TMapView& a, const TMapView& b) {
  const uint8_t* aEnd = a.fBase + a.fRowBytes * static_cast<std::size_t>(a.fHeight);
  const uint8_t* bEnd = b.fBase + b.fRowBytes * static_cast<std::size_t>(b.fHeight);
  return std::less<const uint8_t*>()(a.fBase, bEnd) && std::less<const uint8_t*>()(b.fBase, aEnd);
}

// Replaces the rows that the job reads from the view by a copy of them, so that writing the
// destination cannot change what is still to be read.
void TakeRows(TMapView& view, std::vector<int32_t>& rows, std::vector<uint8_t>& copy) {
  int32_t first = rows.front(), last = rows.back();
  std::size_t count = static_cast<std::size_t>(last - first + 1);
  copy.assign(view.Row(first), view.Row(first) + count * view.fRowBytes);
  view.fBase = copy.data();
  view.fHeight = static_cast<int32_t>(count);
  for (int32_t& row : rows) row -= first;
}

// The storage of the sample tables, kept from one copy to the next on each thread. A band of
// a progressive draw is a copy of its own, a whole row wide; allocating its tables anew and
// clearing them before they are filled cost more than filling them. Fill writes every entry
// it keeps, so reused storage needs no clearing; a table grown past kKeptEntries is let go.
constexpr std::size_t kKeptEntries = 1 << 15;
thread_local std::vector<int32_t> sKeptTables[4];

// Lends the kept storage to a job's tables for its lifetime (only jobs that make tables: a 1:1
// copy between 32-bit maps makes none).
class StJobTables {
 public:
  explicit StJobTables(TCopyJob& job) : fJob(job), fKept(sKeptTables) { Exchange(); }
  ~StJobTables() {
    Exchange();
    for (std::size_t i = 0; i < 4; ++i) {
      if (fKept[i].capacity() > kKeptEntries) std::vector<int32_t>().swap(fKept[i]);
    }
  }
  StJobTables(const StJobTables&) = delete;
  StJobTables& operator=(const StJobTables&) = delete;

 private:
  void Exchange() {
    fJob.fSrcCols.swap(fKept[0]);
    fJob.fSrcRows.swap(fKept[1]);
    fJob.fMaskCols.swap(fKept[2]);
    fJob.fMaskRows.swap(fKept[3]);
  }
  TCopyJob& fJob;
  std::vector<int32_t>* fKept;  // this thread's kept storage, looked up once
};

void Run(TCopyJob& job) {
  const bool general = sForceGeneralPath.load(std::memory_order_relaxed);
  if (!general && job.fUnitCols && job.fUnitRows && !job.fOverlaps && Copy32Fits(job)) {
    // 1:1 both ways between 32-bit maps: the kernels count rows and columns, and no table is
    // made or lent (a band of a progressive draw is a copy of its own).
    CountFastCopy();
    RunCopy32(job);
    return;
  }
  StJobTables tables(job);
  MakeTables(job);
  if (!general && Copy32Fits(job)) {
    CountFastCopy();
    RunCopy32(job);
  } else if (!general && RunFastCopy(job)) {
    CountFastCopy();
  } else {
    FillPendingColumns(job);
    RunGeneralCopy(job);
  }
}

// Consecutive columns from first on, n of them.
void FillRun(int32_t first, std::size_t n, std::vector<int32_t>& out) {
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = first + static_cast<int32_t>(i);
}

}  // namespace

bool PrepareCopy(const BitMap* src, const BitMap* mask, const BitMap* dst, const Rect& srcRect, const Rect* maskRect,
                 const Rect& dstRect, TMaskMode mode, TCopyJob& job) {
  if (!ResolveMap(src, job.fSrc) || !ResolveMap(dst, job.fDst)) return false;
  if (mode != TMaskMode::kNone && (!maskRect || !ResolveMap(mask, job.fMask))) return false;
  job.fMaskMode = mode;
  if (Width(srcRect) <= 0 || Height(srcRect) <= 0 || Width(dstRect) <= 0 || Height(dstRect) <= 0) return false;
  if (mode != TMaskMode::kNone && (Width(*maskRect) <= 0 || Height(*maskRect) <= 0)) return false;

  TAxis srcX{dstRect.left, Width(dstRect), srcRect.left, Width(srcRect)};
  TAxis srcY{dstRect.top, Height(dstRect), srcRect.top, Height(srcRect)};
  const Rect& db = job.fDst.fBounds;
  const Rect& sb = job.fSrc.fBounds;
  int32_t left = std::max<int32_t>(dstRect.left, db.left), right = std::min<int32_t>(dstRect.right, db.right);
  int32_t top = std::max<int32_t>(dstRect.top, db.top), bottom = std::min<int32_t>(dstRect.bottom, db.bottom);
  Narrow(srcX, sb.left, sb.right, left, right);
  Narrow(srcY, sb.top, sb.bottom, top, bottom);
  TAxis maskX{}, maskY{};
  if (mode != TMaskMode::kNone) {
    const Rect& mb = job.fMask.fBounds;
    maskX = TAxis{dstRect.left, Width(dstRect), maskRect->left, Width(*maskRect)};
    maskY = TAxis{dstRect.top, Height(dstRect), maskRect->top, Height(*maskRect)};
    Narrow(maskX, mb.left, mb.right, left, right);
    Narrow(maskY, mb.top, mb.bottom, top, bottom);
  }
  if (left >= right || top >= bottom) return false;

  job.fLeft = left - db.left;
  job.fRight = right - db.left;
  job.fTop = top - db.top;
  job.fBottom = bottom - db.top;
  job.fSrcX = srcX;
  job.fSrcY = srcY;
  job.fMaskX = maskX;
  job.fMaskY = maskY;
  job.fUnitCols = Width(srcRect) == Width(dstRect) && (mode == TMaskMode::kNone || Width(*maskRect) == Width(dstRect));
  job.fUnitRows =
      Height(srcRect) == Height(dstRect) && (mode == TMaskMode::kNone || Height(*maskRect) == Height(dstRect));
  if (job.fUnitCols) {
    job.fSrcCol0 = srcX.Sample(left) - sb.left;
    if (mode != TMaskMode::kNone) job.fMaskCol0 = maskX.Sample(left) - job.fMask.fBounds.left;
  }
  if (job.fUnitRows) {
    job.fSrcRow0 = srcY.Sample(top) - sb.top;
    if (mode != TMaskMode::kNone) job.fMaskRow0 = maskY.Sample(top) - job.fMask.fBounds.top;
  }

  PaletteOf(job.fSrc, job.fSrcPalette);
  PaletteOf(job.fDst, job.fDstPalette);
  if (mode != TMaskMode::kNone) PaletteOf(job.fMask, job.fMaskPalette);

  // The colours are judged from the port's, not read back from the job's fields just stored
  // (a load that spans several narrow stores waits for them to leave the core).
  RGBColor fore{0, 0, 0}, back{0xFFFF, 0xFFFF, 0xFFFF};  // without a port, as a job starts
  if (CGrafPtr port = CurrentPort()) {
    fore = port->fForeColor;
    back = port->fBackColor;
  }
  job.fFore = fore;
  job.fBack = back;
  job.fPlainColors = (fore.red | fore.green | fore.blue) == 0 && (back.red & back.green & back.blue) == 0xFFFF;
  job.fOverlaps = Overlaps(job.fSrc, job.fDst) || (mode != TMaskMode::kNone && Overlaps(job.fMask, job.fDst));
  return true;
}

void MakeTables(TCopyJob& job) {
  if (job.fTablesMade) return;
  const Rect& db = job.fDst.fBounds;
  const int32_t left = job.fLeft + db.left, right = job.fRight + db.left;
  const int32_t top = job.fTop + db.top, bottom = job.fBottom + db.top;
  const bool masked = job.fMaskMode != TMaskMode::kNone;
  Fill(job.fSrcY, top, bottom, job.fSrc.fBounds.top, job.fSrcRows);
  if (masked) Fill(job.fMaskY, top, bottom, job.fMask.fBounds.top, job.fMaskRows);
  if (job.fUnitCols) {
    job.fColumnsPending = true;
  } else {
    Fill(job.fSrcX, left, right, job.fSrc.fBounds.left, job.fSrcCols);
    if (masked) Fill(job.fMaskX, left, right, job.fMask.fBounds.left, job.fMaskCols);
  }
  job.fTablesMade = true;
  if (!job.fOverlaps) return;
  if (Overlaps(job.fSrc, job.fDst)) TakeRows(job.fSrc, job.fSrcRows, job.fSrcCopy);
  if (masked && Overlaps(job.fMask, job.fDst)) TakeRows(job.fMask, job.fMaskRows, job.fMaskCopy);
}

void FillPendingColumns(TCopyJob& job) {
  if (!job.fColumnsPending) return;
  const std::size_t n = static_cast<std::size_t>(job.fRight - job.fLeft);
  FillRun(job.fSrcCol0, n, job.fSrcCols);
  if (job.fMaskMode != TMaskMode::kNone) FillRun(job.fMaskCol0, n, job.fMaskCols);
  job.fColumnsPending = false;
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT void QelForceGeneralCopyPath(Boolean force) {
  sForceGeneralPath.store(force != 0, std::memory_order_relaxed);
}

QEL_EXPORT SInt32 QelFastCopyCount(void) { return FastCopyCount(); }

// Mode 0 (srcCopy) and 64 (ditherCopy) both copy plainly: nothing here dithers. The mask
// region is not used.
QEL_EXPORT void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                         SInt16 mode, RgnHandle) {
  try {
    if (!srcRect || !dstRect || (mode != srcCopy && mode != ditherCopy)) return;
    // A picture notes only what is drawn: nothing for an empty or inverted destination.
    if (Width(*dstRect) <= 0 || Height(*dstRect) <= 0) return;
    RecordCopyBitsIfOpen(srcBits, dstBits, srcRect, dstRect, mode);
    TCopyJob job;
    if (PrepareCopy(srcBits, nullptr, dstBits, *srcRect, nullptr, *dstRect, TMaskMode::kNone, job)) Run(job);
  } catch (...) {
    // Out of memory for the job's tables: nothing is drawn.
  }
}

QEL_EXPORT void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                         const Rect* maskRect, const Rect* dstRect) {
  try {
    if (!srcRect || !maskRect || !dstRect) return;
    TCopyJob job;
    if (PrepareCopy(srcBits, maskBits, dstBits, *srcRect, maskRect, *dstRect, TMaskMode::kBlack, job)) Run(job);
  } catch (...) {
  }
}

QEL_EXPORT void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                             const Rect* maskRect, const Rect* dstRect, SInt16 mode, RgnHandle) {
  try {
    if (!srcRect || !maskRect || !dstRect || (mode != srcCopy && mode != ditherCopy)) return;
    TCopyJob job;
    if (PrepareCopy(srcBits, maskBits, dstBits, *srcRect, maskRect, *dstRect, TMaskMode::kDeep, job)) Run(job);
  } catch (...) {
  }
}

}  // extern "C"
