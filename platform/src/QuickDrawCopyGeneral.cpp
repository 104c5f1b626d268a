// The general copy path: every pixel fetched, widened to 16-bit colour, colourised, cut to the
// destination's precision, blended through the mask and stored, one at a time. Slow and plain
// on purpose: it defines what a copy produces, and the fast paths are held against it.
#include "QuickDrawCopy.h"

namespace qel::platform {
namespace {

// The channels of a pixel value at the depth's own precision (ChannelBits): the packed
// channels of a direct pixel, the table colour of an index.
struct TLevels {
  uint32_t fC[3];
};

TLevels Levels(int depth, const TPalette& palette, uint32_t value) {
  switch (depth) {
    case 16: return TLevels{{(value >> 10) & 31, (value >> 5) & 31, value & 31}};
    case 32: return TLevels{{(value >> 16) & 255, (value >> 8) & 255, value & 255}};
    default: {
      const RGBColor& c = palette.fColors[value];
      return TLevels{{c.red, c.green, c.blue}};
    }
  }
}

uint32_t Colourise(uint32_t c, uint32_t fore, uint32_t back) { return (fore * (65535 - c) + back * c + 32767) / 65535; }

// Closest-entry searches for indexed destinations, remembering the last colour asked for.
struct TStoreCache {
  bool fValid = false;
  uint32_t fKey[3] = {0, 0, 0};
  uint32_t fValue = 0;
};

uint32_t Store(const TCopyJob& job, const uint32_t (&c)[3], TStoreCache& cache) {
  int depth = job.fDst.fDepth;
  if (!IsIndexedDepth(depth)) return StoreValue(depth, job.fDstPalette, c[0], c[1], c[2]);
  if (!cache.fValid || cache.fKey[0] != c[0] || cache.fKey[1] != c[1] || cache.fKey[2] != c[2]) {
    cache.fValue = StoreValue(depth, job.fDstPalette, c[0], c[1], c[2]);
    cache.fKey[0] = c[0];
    cache.fKey[1] = c[1];
    cache.fKey[2] = c[2];
    cache.fValid = true;
  }
  return cache.fValue;
}

}  // namespace

void RunGeneralCopy(const TCopyJob& job) {
  const int drop = 16 - ChannelBits(job.fDst.fDepth);
  const uint32_t maskMax = (1u << ChannelBits(job.fMask.fDepth)) - 1;
  const uint32_t fore[3] = {job.fFore.red, job.fFore.green, job.fFore.blue};
  const uint32_t back[3] = {job.fBack.red, job.fBack.green, job.fBack.blue};
  TStoreCache cache;

  for (int32_t y = job.fTop; y < job.fBottom; ++y) {
    std::size_t row = static_cast<std::size_t>(y - job.fTop);
    for (int32_t x = job.fLeft; x < job.fRight; ++x) {
      std::size_t col = static_cast<std::size_t>(x - job.fLeft);
      TColor16 color =
          PixelColor(job.fSrc.fDepth, job.fSrcPalette, ReadPixel(job.fSrc, job.fSrcCols[col], job.fSrcRows[row]));
      uint32_t c[3] = {color.fRed, color.fGreen, color.fBlue};
      for (int k = 0; k < 3; ++k) {
        if (!job.fPlainColors) c[k] = Colourise(c[k], fore[k], back[k]);
        c[k] >>= drop;
      }

      if (job.fMaskMode != TMaskMode::kNone) {
        TLevels m =
            Levels(job.fMask.fDepth, job.fMaskPalette, ReadPixel(job.fMask, job.fMaskCols[col], job.fMaskRows[row]));
        if (job.fMaskMode == TMaskMode::kBlack) {
          if (m.fC[0] | m.fC[1] | m.fC[2]) continue;  // only black mask pixels let the source through
        } else {
          if (m.fC[0] == maskMax && m.fC[1] == maskMax && m.fC[2] == maskMax) continue;  // white keeps it
          TLevels d = Levels(job.fDst.fDepth, job.fDstPalette, ReadPixel(job.fDst, x, y));
          for (int k = 0; k < 3; ++k) {
            c[k] = (c[k] * (maskMax - m.fC[k]) + d.fC[k] * m.fC[k] + maskMax / 2) / maskMax;
          }
        }
      }
      WritePixel(job.fDst, x, y, Store(job, c, cache));
    }
  }
}

}  // namespace qel::platform
