#include "AreaReduce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Weights are fixed-point with kWeightBits bits: a window pixel's taps along one axis sum to
// exactly 1 << kWeightBits, so the arithmetic stays in 32-bit integers and a flat colour stays
// exactly itself.
constexpr int kWeightBits = 12;
constexpr uint32_t kWeightOne = 1u << kWeightBits;
// The horizontal sums keep kKeptBits of their fraction for the vertical pass.
constexpr int kKeptBits = 8;

// For each window coordinate along an axis: the first image pixel it reads, how many, and
// where their weights start in `weights`.
struct TAxisTaps {
  std::vector<int32_t> first, count, start;
  std::vector<uint32_t> weights;
};

// Taps for window coordinates [from, to) of a span of `size` that begins at `origin` and
// shows `source` image pixels.
TAxisTaps AxisTaps(int from, int to, int origin, int size, int source) {
  TAxisTaps taps;
  const double ratio = static_cast<double>(source) / size;
  for (int x = from; x < to; ++x) {
    const int64_t d = x - origin;
    taps.start.push_back(static_cast<int32_t>(taps.weights.size()));
    if (size >= source) {
      taps.first.push_back(static_cast<int32_t>(d * source / size));
      taps.count.push_back(1);
      taps.weights.push_back(kWeightOne);
      continue;
    }
    const double a = d * ratio, b = (d + 1) * ratio;
    const int first = static_cast<int>(std::floor(a));
    const int last = std::min(static_cast<int>(std::ceil(b)), source);
    uint32_t total = 0;
    for (int k = first; k < last; ++k) {
      const double share = (std::min(b, k + 1.0) - std::max(a, static_cast<double>(k))) / ratio;
      const uint32_t weight = static_cast<uint32_t>(std::lround(share * kWeightOne));
      taps.weights.push_back(weight);
      total += weight;
    }
    // The largest tap takes what rounding left over.
    auto largest = std::max_element(taps.weights.begin() + taps.start.back(), taps.weights.end());
    *largest += kWeightOne - total;
    taps.first.push_back(first);
    taps.count.push_back(last - first);
  }
  return taps;
}

}  // namespace

void ReduceInto(PixMapHandle image, PixMapHandle window, const Rect& placement) {
  const Rect& ib = (*image)->bounds;
  const Rect& wb = (*window)->bounds;
  const int imageWidth = ib.right - ib.left, imageHeight = ib.bottom - ib.top;
  const int width = placement.right - placement.left, height = placement.bottom - placement.top;
  if (imageWidth <= 0 || imageHeight <= 0 || width <= 0 || height <= 0) return;
  const int left = std::max<int>(placement.left, wb.left), right = std::min<int>(placement.right, wb.right);
  const int top = std::max<int>(placement.top, wb.top), bottom = std::min<int>(placement.bottom, wb.bottom);
  if (left >= right || top >= bottom) return;

  const TAxisTaps cols = AxisTaps(left, right, placement.left, width, imageWidth);
  const TAxisTaps rows = AxisTaps(top, bottom, placement.top, height, imageHeight);
  const uint8_t* imageBase = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(image));
  const size_t imageRowBytes = static_cast<size_t>(GetPixRowBytes(image)) & 0x3FFF'FFFF;
  uint8_t* windowBase = reinterpret_cast<uint8_t*>(GetPixBaseAddr(window));
  const size_t windowRowBytes = static_cast<size_t>(GetPixRowBytes(window)) & 0x3FFF'FFFF;
  const size_t count = static_cast<size_t>(right - left);

  // One image row reduced horizontally (with kKeptBits of fraction), kept while the next
  // window row reads it again.
  std::vector<uint32_t> reduced(count * 3), sum(count * 3);
  int reducedRow = -1;
  auto reduceRow = [&](int row) {
    if (row == reducedRow) return;
    reducedRow = row;
    const uint8_t* line = imageBase + static_cast<size_t>(row) * imageRowBytes;
    for (size_t i = 0; i < count; ++i) {
      uint32_t r = 0, g = 0, b = 0;
      const uint8_t* p = line + static_cast<size_t>(cols.first[i]) * 4;
      const uint32_t* w = &cols.weights[static_cast<size_t>(cols.start[i])];
      for (int32_t k = 0; k < cols.count[i]; ++k, p += 4) {
        r += w[k] * p[1];
        g += w[k] * p[2];
        b += w[k] * p[3];
      }
      constexpr int shift = kWeightBits - kKeptBits;
      reduced[i * 3] = r >> shift;
      reduced[i * 3 + 1] = g >> shift;
      reduced[i * 3 + 2] = b >> shift;
    }
  };
  constexpr int outShift = kWeightBits + kKeptBits;
  constexpr uint32_t half = 1u << (outShift - 1);
  for (int y = top; y < bottom; ++y) {
    const size_t j = static_cast<size_t>(y - top);
    std::fill(sum.begin(), sum.end(), 0u);
    const uint32_t* w = &rows.weights[static_cast<size_t>(rows.start[j])];
    for (int32_t k = 0; k < rows.count[j]; ++k) {
      reduceRow(rows.first[j] + k);
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += w[k] * reduced[i];
    }
    uint8_t* out =
        windowBase + static_cast<size_t>(y - wb.top) * windowRowBytes + static_cast<size_t>(left - wb.left) * 4;
    for (size_t i = 0; i < count; ++i, out += 4) {
      out[0] = 0;
      for (int c = 0; c < 3; ++c)
        out[1 + c] = static_cast<uint8_t>(std::min<uint32_t>((sum[i * 3 + c] + half) >> outShift, 255));
    }
  }
}
