// TFilmstrip: snapshots of the window taken while an image loads, spread evenly over the load,
// tiled left to right into one picture so that a person sees the image come in.
//
// Contract: snapshot k of N (k = 1 .. N-1) shows the window as it was at the first moment the
// host had handed over at least k/N of the data; the last one shows the finished window. With
// the data's size known beforehand (a file), a snapshot is kept exactly at each such moment.
// With the size unknown (a pipe), the first window of every interval of the data is kept,
// the intervals doubling whenever more than 4N are held, so memory stays bounded; each
// snapshot is then the kept window nearest its moment.
#pragma once

#include <cstdint>
#include <vector>

#include "FrameImage.h"

class TFilmstrip {
 public:
  // totalBytes: the data's size, or -1 when it is not known.
  TFilmstrip(int count, int64_t totalBytes);

  // Whether the window should be kept now, with bytesSoFar handed over.
  bool Due(int64_t bytesSoFar) const;
  void Keep(int64_t bytesSoFar, TFrameImage window);
  // The finished window, after the last bytes; totalBytes is what was handed over in all.
  void Finish(int64_t totalBytes, TFrameImage window);

  // The snapshots left to right, kGap grey pixels apart. Only after Finish.
  TFrameImage Compose() const;

  static constexpr int kGap = 4;
  static constexpr uint8_t kGapLevel = 0x80;

 private:
  struct TSnapshot {
    int64_t bytes;
    TFrameImage window;
  };

  int64_t Threshold(int k, int64_t total) const { return (total * k + fCount - 1) / fCount; }
  void Thin();
  static int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

  int fCount;
  int64_t fTotal;
  int64_t fSpacing = 4096;  // size unknown: the length of the intervals
  std::vector<TSnapshot> fSnapshots;
  TFrameImage fFinal;
  int64_t fFinalBytes = -1;
};
