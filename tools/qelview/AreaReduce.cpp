#include "AreaReduce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The image pixels one window pixel reads along an axis, and their weights (summing to 1).
struct TTaps {
  int first = 0;
  std::vector<float> weights;
};

// Taps for window coordinates [from, to) of a span of `size` that begins at `origin` and
// shows `source` image pixels.
std::vector<TTaps> AxisTaps(int from, int to, int origin, int size, int source) {
  std::vector<TTaps> taps(static_cast<size_t>(std::max(to - from, 0)));
  const double ratio = static_cast<double>(source) / size;
  for (int x = from; x < to; ++x) {
    TTaps& t = taps[static_cast<size_t>(x - from)];
    const int64_t d = x - origin;
    if (size >= source) {
      t.first = static_cast<int>(d * source / size);
      t.weights.assign(1, 1.0f);
      continue;
    }
    const double a = d * ratio, b = (d + 1) * ratio;
    const int first = static_cast<int>(std::floor(a));
    const int last = std::min(static_cast<int>(std::ceil(b)), source);
    t.first = first;
    for (int k = first; k < last; ++k)
      t.weights.push_back(static_cast<float>((std::min(b, k + 1.0) - std::max(a, double(k))) / ratio));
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

  const std::vector<TTaps> cols = AxisTaps(left, right, placement.left, width, imageWidth);
  const std::vector<TTaps> rows = AxisTaps(top, bottom, placement.top, height, imageHeight);
  const uint8_t* imageBase = static_cast<const uint8_t*>(static_cast<const void*>(GetPixBaseAddr(image)));
  const size_t imageRowBytes = GetPixRowBytes(image) & 0x3FFF'FFFF;
  uint8_t* windowBase = static_cast<uint8_t*>(static_cast<void*>(GetPixBaseAddr(window)));
  const size_t windowRowBytes = GetPixRowBytes(window) & 0x3FFF'FFFF;
  const size_t count = static_cast<size_t>(right - left);

  // One image row reduced horizontally, kept while the next window row may need it again.
  std::vector<float> reduced(count * 3), sum(count * 3);
  int reducedRow = -1;
  auto reduceRow = [&](int row) {
    if (row == reducedRow) return;
    reducedRow = row;
    const uint8_t* line = imageBase + static_cast<size_t>(row) * imageRowBytes;
    for (size_t i = 0; i < count; ++i) {
      float r = 0, g = 0, b = 0;
      const TTaps& t = cols[i];
      const uint8_t* p = line + static_cast<size_t>(t.first) * 4;
      for (float w : t.weights) {
        r += w * p[1];
        g += w * p[2];
        b += w * p[3];
        p += 4;
      }
      reduced[i * 3] = r;
      reduced[i * 3 + 1] = g;
      reduced[i * 3 + 2] = b;
    }
  };
  for (int y = top; y < bottom; ++y) {
    const TTaps& t = rows[static_cast<size_t>(y - top)];
    std::fill(sum.begin(), sum.end(), 0.0f);
    int row = t.first;
    for (float w : t.weights) {
      reduceRow(row++);
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += w * reduced[i];
    }
    uint8_t* out = windowBase + static_cast<size_t>(y - wb.top) * windowRowBytes + static_cast<size_t>(left - wb.left) * 4;
    for (size_t i = 0; i < count; ++i, out += 4) {
      out[0] = 0;
      for (int c = 0; c < 3; ++c)
        out[1 + c] = static_cast<uint8_t>(std::clamp(std::lround(sum[i * 3 + c]), 0L, 255L));
    }
  }
}
