// A plain buffer of rows for the writers, with guard bytes before and after and every byte
// preset to a pattern, so that a test sees exactly which bytes a writer changed.
#pragma once

#include <cstdint>
#include <vector>

#include <qel/QelDecoderServices.h>

class PixelBuffer {
 public:
  static constexpr uint8_t kPattern = 0xA5;
  static constexpr size_t kGuard = 64;

  // rows x rowBytes bytes; the record describes width pixels of `depth` bits.
  PixelBuffer(int rows, int width, UInt8 depth, int rowBytes, uint8_t fill = kPattern)
      : fRows(rows), fRowBytes(rowBytes), fBytes(kGuard * 2 + static_cast<size_t>(rows * rowBytes), fill) {
    fRecord.pixelSize = depth;
    fRecord.fromPixMap = 0;
    fRecord.rowBytes = static_cast<UInt16>(rowBytes);
    fRecord.pixelFormat = depth;
    fRecord.baseAddr = fBytes.data() + kGuard;
    fRecord.vOffset = 0;
    fRecord.hOffset = 0;
    fRecord.bounds = Rect{0, 0, static_cast<SInt16>(rows), static_cast<SInt16>(width)};
    fInitial = fBytes;
  }

  SetPixelRec& Record() { return fRecord; }
  uint8_t* Row(int row) { return fRecord.baseAddr + row * fRowBytes; }
  uint8_t At(int row, int byte) const { return fBytes[kGuard + static_cast<size_t>(row * fRowBytes + byte)]; }

  // Bytes of one row, from the start.
  std::vector<uint8_t> RowBytes(int row, int count) const {
    auto begin = fBytes.begin() + static_cast<ptrdiff_t>(kGuard + static_cast<size_t>(row * fRowBytes));
    return std::vector<uint8_t>(begin, begin + count);
  }

  // Positions (relative to the first row's first byte) of every byte that changed.
  std::vector<int> Changed() const {
    std::vector<int> changed;
    for (size_t i = 0; i < fBytes.size(); ++i)
      if (fBytes[i] != fInitial[i]) changed.push_back(static_cast<int>(i) - static_cast<int>(kGuard));
    return changed;
  }
  bool Unchanged() const { return fBytes == fInitial; }

  int fRows;
  int fRowBytes;

 private:
  std::vector<uint8_t> fBytes;
  std::vector<uint8_t> fInitial;
  SetPixelRec fRecord{};
};
