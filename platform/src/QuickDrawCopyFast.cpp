// Fast copy paths: whole rows of the common cases with plain colours (black fore, white back),
// chosen from a table. Each produces exactly what the general path does. Rows are converted
// sixteen or eight pixels at a time in AVX2 or SSE2 vectors where the machine has them (a
// scalar loop does the rest and stands in elsewhere), without per-pixel branches; scaled rows
// first gather their samples through precomputed column offsets; rows that repeat the previous
// source row are copied from the destination row already made.
#include "QuickDrawCopy.h"
#include "QuickDrawCopyAvx2.h"
#include "QuickDrawCopyVector.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qel::platform {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Pixels as numbers (0RRRRRGGGGGBBBBB, 00RRGGBB) from and to their stored bytes, high byte first.
inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return kLittleEndian ? __builtin_bswap16(v) : v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (kLittleEndian ? __builtin_bswap32(v) : v) & 0x00FFFFFFu;
}
inline void Store16(uint8_t* p, uint32_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  v = kLittleEndian ? __builtin_bswap16(v) : v;
  std::memcpy(p, &v, 2);
}
inline void Store32(uint8_t* p, uint32_t value) {
  uint32_t v = kLittleEndian ? __builtin_bswap32(value) : value;
  std::memcpy(p, &v, 4);
}

template <int Depth>
inline uint32_t Load(const uint8_t* p) {
  if constexpr (Depth == 16)
    return Load16(p);
  else
    return Load32(p);
}

// Channel r, g or b (shift 16, 8, 0 at depth 32; 10, 5, 0 at depth 16) of a direct pixel at
// the precision of the destination depth Dst: 8 bits for 32, 5 bits for 16.
template <int Src, int Dst>
inline uint32_t Channel(uint32_t value, int channel) {
  if constexpr (Src == 16) {
    uint32_t c5 = (value >> (5 * (2 - channel))) & 31;
    if constexpr (Dst == 32)
      return c5 << 3 | c5 >> 2;
    else
      return c5;
  } else {
    uint32_t c8 = (value >> (8 * (2 - channel))) & 255;
    if constexpr (Dst == 32)
      return c8;
    else
      return c8 >> 3;
  }
}

template <int Dst>
inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) {
  if constexpr (Dst == 32)
    return r << 16 | g << 8 | b;
  else
    return r << 10 | g << 5 | b;
}

// One pixel: source at s, a 16-bit mask pixel at m when Masked, destination at d.
template <int Src, int Dst, bool Masked>
inline void Pixel(const uint8_t* s, const uint8_t* m, uint8_t* d) {
  uint32_t sv = Load<Src>(s);
  uint32_t out;
  if constexpr (!Masked && Src == Dst) {
    out = Src == 16 ? (sv & 0x7FFF) : sv;  // same depth: the value itself, without the x bits
  } else if constexpr (!Masked) {
    out = Pack<Dst>(Channel<Src, Dst>(sv, 0), Channel<Src, Dst>(sv, 1), Channel<Src, Dst>(sv, 2));
  } else {
    // The mask's 5-bit levels blend source and destination: (s * (31 - m) + d * m + 15) / 31;
    // a wholly white mask pixel keeps the destination as it is.
    uint32_t mv = Load16(m) & 0x7FFF;
    if (mv == 0x7FFF) return;
    uint32_t dv = Load<Dst>(d);
    uint32_t c[3];
    for (int k = 0; k < 3; ++k) {
      uint32_t level = (mv >> (5 * (2 - k))) & 31;
      uint32_t sc = Channel<Src, Dst>(sv, k);
      uint32_t dc = Dst == 32 ? (dv >> (8 * (2 - k))) & 255 : (dv >> (5 * (2 - k))) & 31;
      c[k] = (sc * (31 - level) + dc * level + 15) / 31;
    }
    out = Pack<Dst>(c[0], c[1], c[2]);
  }
  if constexpr (Dst == 16)
    Store16(d, out);
  else
    Store32(d, out);
}

#if defined(__SSE2__)
struct TSse2Ops {
  using V = __m128i;
  static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V AndNot(V k, V a) { return _mm_andnot_si128(k, a); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V CmpEq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  template <int N>
  static V Slli16(V v) {
    return _mm_slli_epi16(v, N);
  }
  template <int N>
  static V Srli16(V v) {
    return _mm_srli_epi16(v, N);
  }
  template <int N>
  static V Srli32(V v) {
    return _mm_srli_epi32(v, N);
  }
  static V Set16(short v) { return _mm_set1_epi16(v); }
  static V Set32(int v) { return _mm_set1_epi32(v); }
  static V Zero() { return _mm_setzero_si128(); }
  static V Packs32(V a, V b) { return _mm_packs_epi32(a, b); }
  static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V Swap16(V v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
  static bool All(V v) { return _mm_movemask_epi8(v) == 0xFFFF; }
  static bool Any(V v) { return _mm_movemask_epi8(v) != 0; }
  static V Order16(V v) { return v; }
};
#endif

// A row of n pixels: 256-bit vectors where the processor has them, then 128-bit ones, then
// pixel by pixel.
template <int Src, int Dst, bool Masked>
void UnitRow(const uint8_t* __restrict s, const uint8_t* __restrict m, uint8_t* __restrict d, std::size_t n) {
  constexpr std::size_t kSrcBytes = Src / 8, kDstBytes = Dst / 8;
  static const TVectorRow sWide = WideVectorRow(Src, Dst, Masked);
  std::size_t j = 0;
  if (sWide) j = sWide(s, m, d, n);
#if defined(__SSE2__)
  j += TVectorKernels<TSse2Ops>::Row<Src, Dst, Masked>(s + j * kSrcBytes, Masked ? m + 2 * j : nullptr,
                                                       d + j * kDstBytes, n - j);
#endif
  for (; j < n; ++j) {
    Pixel<Src, Dst, Masked>(s + j * kSrcBytes, Masked ? m + 2 * j : nullptr, d + j * kDstBytes);
  }
}

// Gathers the sampled pixels of a row side by side, so that scaled rows convert like 1:1 ones.
template <std::size_t Bytes>
void Gather(const uint8_t* __restrict row, const uint32_t* __restrict offsets, uint8_t* __restrict out, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) std::memcpy(out + j * Bytes, row + offsets[j], Bytes);
}

// Gather for 32-bit pixels into a 32-bit destination: each sampled pixel with its first byte
// (no colour) cleared.
void GatherColours32(const uint8_t* __restrict row, const uint32_t* __restrict offsets, uint8_t* __restrict out,
                     std::size_t n) {
  static const uint8_t kColourBytes[4] = {0x00, 0xFF, 0xFF, 0xFF};
  uint32_t keep;
  std::memcpy(&keep, kColourBytes, 4);
  // Two pixels to a store: the loop is bound by its loads and stores.
  const uint64_t keepTwo = uint64_t{keep} << 32 | keep;
  std::size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    uint32_t first, second;
    std::memcpy(&first, row + offsets[j], 4);
    std::memcpy(&second, row + offsets[j + 1], 4);
    const uint64_t two = (kLittleEndian ? uint64_t{second} << 32 | first : uint64_t{first} << 32 | second) & keepTwo;
    std::memcpy(out + 4 * j, &two, 8);
  }
  for (; j < n; ++j) {
    uint32_t pixel;
    std::memcpy(&pixel, row + offsets[j], 4);
    pixel &= keep;
    std::memcpy(out + 4 * j, &pixel, 4);
  }
}

// Byte offsets of the sampled columns within a row.
void Offsets(const std::vector<int32_t>& cols, std::size_t bytesPerPixel, std::vector<uint32_t>& out) {
  out.resize(cols.size());
  for (std::size_t i = 0; i < cols.size(); ++i) out[i] = static_cast<uint32_t>(cols[i] * bytesPerPixel);
}

template <int Src, int Dst, bool Masked>
void RunDirect(const TCopyJob& job) {
  constexpr std::size_t kSrcBytes = Src / 8, kDstBytes = Dst / 8;
  const std::size_t n = static_cast<std::size_t>(job.fRight - job.fLeft);
  std::vector<uint32_t> srcOffsets, maskOffsets;
  std::vector<uint8_t> srcRow, maskRow;
  if (!job.fUnitCols) {
    Offsets(job.fSrcCols, kSrcBytes, srcOffsets);
    srcRow.resize(n * kSrcBytes);
    if (Masked) {
      Offsets(job.fMaskCols, 2, maskOffsets);
      maskRow.resize(n * 2);
    }
  }
  const uint8_t* previous = nullptr;
  for (int32_t y = job.fTop; y < job.fBottom; ++y) {
    std::size_t i = static_cast<std::size_t>(y - job.fTop);
    uint8_t* d = job.fDst.Row(y) + static_cast<std::size_t>(job.fLeft) * kDstBytes;
    if (!Masked && previous && job.fSrcRows[i] == job.fSrcRows[i - 1]) {
      std::memcpy(d, previous, n * kDstBytes);  // the same source row makes the same pixels
      previous = d;
      continue;
    }
    const uint8_t* s = job.fSrc.Row(job.fSrcRows[i]);
    const uint8_t* m = Masked ? job.fMask.Row(job.fMaskRows[i]) : nullptr;
    if (job.fUnitCols) {
      s += static_cast<std::size_t>(job.fSrcCol0) * kSrcBytes;
      if (Masked) m += static_cast<std::size_t>(job.fMaskCol0) * 2;
    } else if constexpr (Src == 32 && Dst == 32 && !Masked) {
      // A 32-bit pixel copies as it is, its unused first byte cleared (as UnitRow stores it):
      // the sampled pixels go straight to the destination, one pass instead of a gather and
      // a conversion.
      GatherColours32(s, srcOffsets.data(), d, n);
      previous = d;
      continue;
    } else {
      Gather<kSrcBytes>(s, srcOffsets.data(), srcRow.data(), n);
      s = srcRow.data();
      if (Masked) {
        Gather<2>(m, maskOffsets.data(), maskRow.data(), n);
        m = maskRow.data();
      }
    }
    UnitRow<Src, Dst, Masked>(s, m, d, n);
    previous = d;
  }
}

// 8-bit indexed sources: each index looks its stored destination pixel up in a 256-entry table.
template <int Dst>
void RunIndexed(const TCopyJob& job) {
  constexpr std::size_t kDstBytes = Dst / 8;
  uint8_t lookup[256][kDstBytes];
  for (int i = 0; i < 256; ++i) {
    const RGBColor& c = job.fSrcPalette.fColors[i];
    if constexpr (Dst == 32)
      Store32(lookup[i], Pack<32>(c.red >> 8, c.green >> 8, c.blue >> 8));
    else
      Store16(lookup[i], Pack<16>(c.red >> 11, c.green >> 11, c.blue >> 11));
  }
  const std::size_t n = static_cast<std::size_t>(job.fRight - job.fLeft);
  const uint8_t* previous = nullptr;
  for (int32_t y = job.fTop; y < job.fBottom; ++y) {
    std::size_t i = static_cast<std::size_t>(y - job.fTop);
    uint8_t* d = job.fDst.Row(y) + static_cast<std::size_t>(job.fLeft) * kDstBytes;
    if (previous && job.fSrcRows[i] == job.fSrcRows[i - 1]) {
      std::memcpy(d, previous, n * kDstBytes);
    } else {
      const uint8_t* s = job.fSrc.Row(job.fSrcRows[i]);
      if (job.fUnitCols) {
        s += job.fSrcCol0;
        for (std::size_t j = 0; j < n; ++j) std::memcpy(d + j * kDstBytes, lookup[s[j]], kDstBytes);
      } else {
        const int32_t* cols = job.fSrcCols.data();
        for (std::size_t j = 0; j < n; ++j) std::memcpy(d + j * kDstBytes, lookup[s[cols[j]]], kDstBytes);
      }
    }
    previous = d;
  }
}

struct TFastPath {
  int fSrcDepth;
  int fDstDepth;
  int fMaskDepth;  // 0: no mask; 16: a 16-bit deep mask
  void (*fRun)(const TCopyJob&);
};

constexpr TFastPath sFastPaths[] = {
    {16, 32, 0, &RunDirect<16, 32, false>},
    {16, 16, 0, &RunDirect<16, 16, false>},
    {32, 32, 0, &RunDirect<32, 32, false>},
    {32, 16, 0, &RunDirect<32, 16, false>},
    {16, 32, 16, &RunDirect<16, 32, true>},
    {16, 16, 16, &RunDirect<16, 16, true>},
    {32, 32, 16, &RunDirect<32, 32, true>},
    {32, 16, 16, &RunDirect<32, 16, true>},
    {8, 32, 0, &RunIndexed<32>},
    {8, 16, 0, &RunIndexed<16>},
};

}  // namespace

bool RunFastCopy(const TCopyJob& job) {
  if (!job.fPlainColors || job.fMaskMode == TMaskMode::kBlack) return false;
  int maskDepth = job.fMaskMode == TMaskMode::kDeep ? job.fMask.fDepth : 0;
  for (const TFastPath& path : sFastPaths) {
    if (path.fSrcDepth == job.fSrc.fDepth && path.fDstDepth == job.fDst.fDepth && path.fMaskDepth == maskDepth) {
      path.fRun(job);
      return true;
    }
  }
  return false;
}

}  // namespace qel::platform
