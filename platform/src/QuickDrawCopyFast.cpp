// Fast copy paths: whole rows of the common cases with plain colours (black fore, white back),
// chosen from a table. Each produces exactly what the general path does. Rows are converted
// eight pixels at a time in SSE2 vectors where the machine has them (a scalar loop does the
// rest and stands in elsewhere), without per-pixel branches; scaled rows first gather their
// samples through precomputed column offsets; rows that repeat the previous source row are
// copied from the destination row already made.
#include "QuickDrawCopy.h"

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
  if constexpr (Depth == 16) return Load16(p);
  else return Load32(p);
}

// Channel r, g or b (shift 16, 8, 0 at depth 32; 10, 5, 0 at depth 16) of a direct pixel at
// the precision of the destination depth Dst: 8 bits for 32, 5 bits for 16.
template <int Src, int Dst>
inline uint32_t Channel(uint32_t value, int channel) {
  if constexpr (Src == 16) {
    uint32_t c5 = (value >> (5 * (2 - channel))) & 31;
    if constexpr (Dst == 32) return c5 << 3 | c5 >> 2;
    else return c5;
  } else {
    uint32_t c8 = (value >> (8 * (2 - channel))) & 255;
    if constexpr (Dst == 32) return c8;
    else return c8 >> 3;
  }
}

template <int Dst>
inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) {
  if constexpr (Dst == 32) return r << 16 | g << 8 | b;
  else return r << 10 | g << 5 | b;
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
  if constexpr (Dst == 16) Store16(d, out);
  else Store32(d, out);
}

#if defined(__SSE2__)
// Eight pixels at a time in 16-bit lanes, one lane per pixel and one vector per channel.
struct TChannels {
  __m128i fR, fG, fB;
};

inline __m128i Swap16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Eight 16-bit pixels (stored bytes) as 5-bit channels, or widened to 8 bits.
template <bool Widen>
inline TChannels Channels16(__m128i stored) {
  const __m128i five = _mm_set1_epi16(31);
  __m128i v = Swap16(stored);
  TChannels c{_mm_and_si128(_mm_srli_epi16(v, 10), five), _mm_and_si128(_mm_srli_epi16(v, 5), five),
              _mm_and_si128(v, five)};
  if constexpr (Widen) {
    c.fR = _mm_or_si128(_mm_slli_epi16(c.fR, 3), _mm_srli_epi16(c.fR, 2));
    c.fG = _mm_or_si128(_mm_slli_epi16(c.fG, 3), _mm_srli_epi16(c.fG, 2));
    c.fB = _mm_or_si128(_mm_slli_epi16(c.fB, 3), _mm_srli_epi16(c.fB, 2));
  }
  return c;
}

// Eight 32-bit pixels (stored bytes x R G B) as 8-bit channels, or cut to 5 bits.
template <bool Cut>
inline TChannels Channels32(__m128i a, __m128i b) {
  const __m128i byte = _mm_set1_epi32(255);
  // Read as little-endian words, a pixel is x | R << 8 | G << 16 | B << 24.
  TChannels c{_mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8), byte), _mm_and_si128(_mm_srli_epi32(b, 8), byte)),
              _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), byte), _mm_and_si128(_mm_srli_epi32(b, 16), byte)),
              _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24))};
  if constexpr (Cut) {
    c.fR = _mm_srli_epi16(c.fR, 3);
    c.fG = _mm_srli_epi16(c.fG, 3);
    c.fB = _mm_srli_epi16(c.fB, 3);
  }
  return c;
}

// The stored bytes of eight pixels: one vector at depth 16, two at depth 32.
struct TStored {
  __m128i fV[2];
};

template <int Depth>
inline TStored Load8(const uint8_t* p) {
  if constexpr (Depth == 16) return TStored{{Load128(p), _mm_setzero_si128()}};
  else return TStored{{Load128(p), Load128(p + 16)}};
}

template <int Depth, int Precision>
inline TChannels ChannelsOf(const TStored& v) {
  if constexpr (Depth == 16) return Channels16<Precision == 8>(v.fV[0]);
  else return Channels32<Precision == 5>(v.fV[0], v.fV[1]);
}

template <int Dst>
inline TStored Pack(const TChannels& c) {
  if constexpr (Dst == 32) {
    __m128i low = _mm_slli_epi16(c.fR, 8);                       // bytes x, R
    __m128i high = _mm_or_si128(c.fG, _mm_slli_epi16(c.fB, 8));  // bytes G, B
    return TStored{{_mm_unpacklo_epi16(low, high), _mm_unpackhi_epi16(low, high)}};
  } else {
    __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(c.fR, 10), _mm_slli_epi16(c.fG, 5)), c.fB);
    return TStored{{Swap16(v), _mm_setzero_si128()}};
  }
}

template <int Dst>
inline void Store(uint8_t* p, const TStored& v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v.fV[0]);
  if constexpr (Dst == 32) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v.fV[1]);
}

// The pixels, but the destination's own bytes where keep (one 16-bit lane per pixel) is all ones.
template <int Dst>
inline TStored Keeping(const TStored& mine, const TStored& theirs, __m128i keep) {
  auto select = [](__m128i a, __m128i b, __m128i k) { return _mm_or_si128(_mm_and_si128(k, b), _mm_andnot_si128(k, a)); };
  if constexpr (Dst == 32) {
    return TStored{{select(mine.fV[0], theirs.fV[0], _mm_unpacklo_epi16(keep, keep)),
                    select(mine.fV[1], theirs.fV[1], _mm_unpackhi_epi16(keep, keep))}};
  } else {
    return TStored{{select(mine.fV[0], theirs.fV[0], keep), mine.fV[1]}};
  }
}

// (s * (31 - m) + d * m + 15) / 31; the sum stays below 7921, where multiplying by 33826 and
// keeping the top 12 of 32 bits divides by 31 exactly.
inline __m128i Blend(__m128i s, __m128i d, __m128i m) {
  const __m128i full = _mm_set1_epi16(31);
  __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s, _mm_sub_epi16(full, m)), _mm_mullo_epi16(d, m)),
                              _mm_set1_epi16(15));
  return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(33826))), 4);
}

// Converts the longest run of whole groups of eight pixels; returns how many pixels it did.
template <int Src, int Dst, bool Masked>
std::size_t VectorRow(const uint8_t* s, const uint8_t* m, uint8_t* d, std::size_t n) {
  constexpr std::size_t kSrcBytes = Src / 8, kDstBytes = Dst / 8;
  constexpr int kPrecision = Dst == 32 ? 8 : 5;
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const uint8_t* sp = s + j * kSrcBytes;
    uint8_t* dp = d + j * kDstBytes;
    if constexpr (!Masked && Src == Dst) {
      // Same depth: the pixels themselves, x bits cleared.
      const __m128i keep = Src == 16 ? _mm_set1_epi16(static_cast<short>(0xFF7F)) : _mm_set1_epi32(0xFFFFFF00);
      for (std::size_t k = 0; k < 8 * kSrcBytes; k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + k), _mm_and_si128(v, keep));
      }
    } else if constexpr (!Masked) {
      Store<Dst>(dp, Pack<Dst>(ChannelsOf<Src, kPrecision>(Load8<Src>(sp))));
    } else {
      // Groups whose mask is wholly white keep the destination; wholly black ones show the
      // source without reading the destination.
      const __m128i white = _mm_set1_epi16(0x7FFF);
      __m128i level = _mm_and_si128(Swap16(Load128(m + 2 * j)), white);
      __m128i keep = _mm_cmpeq_epi16(level, white);
      int kept = _mm_movemask_epi8(keep);
      if (kept == 0xFFFF) continue;
      TChannels c = ChannelsOf<Src, kPrecision>(Load8<Src>(sp));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(level, _mm_setzero_si128())) == 0xFFFF) {
        Store<Dst>(dp, Pack<Dst>(c));
        continue;
      }
      const __m128i five = _mm_set1_epi16(31);
      TStored old = Load8<Dst>(dp);
      TChannels under = ChannelsOf<Dst, kPrecision>(old);
      c.fR = Blend(c.fR, under.fR, _mm_srli_epi16(level, 10));
      c.fG = Blend(c.fG, under.fG, _mm_and_si128(_mm_srli_epi16(level, 5), five));
      c.fB = Blend(c.fB, under.fB, _mm_and_si128(level, five));
      Store<Dst>(dp, kept ? Keeping<Dst>(Pack<Dst>(c), old, keep) : Pack<Dst>(c));
    }
  }
  return j;
}
#endif

template <int Src, int Dst, bool Masked>
void UnitRow(const uint8_t* __restrict s, const uint8_t* __restrict m, uint8_t* __restrict d, std::size_t n) {
  constexpr std::size_t kSrcBytes = Src / 8, kDstBytes = Dst / 8;
  std::size_t j = 0;
#if defined(__SSE2__)
  j = VectorRow<Src, Dst, Masked>(s, m, d, n);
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
      s += static_cast<std::size_t>(job.fSrcCols[0]) * kSrcBytes;
      if (Masked) m += static_cast<std::size_t>(job.fMaskCols[0]) * 2;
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
    if constexpr (Dst == 32) Store32(lookup[i], Pack<32>(c.red >> 8, c.green >> 8, c.blue >> 8));
    else Store16(lookup[i], Pack<16>(c.red >> 11, c.green >> 11, c.blue >> 11));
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
      const int32_t* cols = job.fSrcCols.data();
      for (std::size_t j = 0; j < n; ++j) std::memcpy(d + j * kDstBytes, lookup[s[cols[j]]], kDstBytes);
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
    {16, 32, 0, &RunDirect<16, 32, false>},  {16, 16, 0, &RunDirect<16, 16, false>},
    {32, 32, 0, &RunDirect<32, 32, false>},  {32, 16, 0, &RunDirect<32, 16, false>},
    {16, 32, 16, &RunDirect<16, 32, true>},  {16, 16, 16, &RunDirect<16, 16, true>},
    {32, 32, 16, &RunDirect<32, 32, true>},  {32, 16, 16, &RunDirect<32, 16, true>},
    {8, 32, 0, &RunIndexed<32>},             {8, 16, 0, &RunIndexed<16>},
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
