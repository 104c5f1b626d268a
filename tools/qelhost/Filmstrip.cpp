/*
 * Thins a load down to a few window pictures and joins them into one RGB strip. Due decides from
 * the last kept byte count, so each Keep moves the next threshold on. Compose then matches kept
 * windows to thresholds, and needs Finish first for the last tile and the tile size.
 */
#include "Filmstrip.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "HostError.h"

TFilmstrip::TFilmstrip(int count, int64_t totalBytes) : fCount(std::max(count, 1)), fTotal(totalBytes) {}

bool TFilmstrip::Due(int64_t bytesSoFar) const {
  const int64_t last = fSnapshots.empty() ? 0 : fSnapshots.back().bytes;
  if (fTotal < 0) return fSnapshots.empty() || bytesSoFar / fSpacing != last / fSpacing;
  // The next threshold not yet passed by a kept snapshot.
  for (int k = 1; k < fCount; ++k) {
    const int64_t threshold = Threshold(k, fTotal);
    // With 1000 bytes and 4 tiles the thresholds are 250, 500 and 750; after a window kept at 600
    // the next is due at 750, and Compose uses that one window for both 250 and 500.
    if (threshold > last || fSnapshots.empty()) return bytesSoFar >= threshold;
  }
  return false;
}

// Thinning repeats because one doubling may merge nothing when the kept windows lie far apart.
void TFilmstrip::Keep(int64_t bytesSoFar, TFrameImage window) {
  fSnapshots.push_back(TSnapshot{bytesSoFar, std::move(window)});
  while (fTotal < 0 && fSnapshots.size() > static_cast<size_t>(4 * fCount)) Thin();
}

void TFilmstrip::Thin() {
  // Intervals twice as long: the first window of each one stays.
  fSpacing *= 2;
  // Going from 4096 to 8192, windows at 4096, 8192 and 12288 fall in intervals 0, 1 and 1, so the
  // third is dropped.
  std::vector<TSnapshot> kept;
  for (TSnapshot& snapshot : fSnapshots)
    if (kept.empty() || snapshot.bytes / fSpacing != kept.back().bytes / fSpacing) kept.push_back(std::move(snapshot));
  fSnapshots = std::move(kept);
}

void TFilmstrip::Finish(int64_t totalBytes, TFrameImage window) {
  fFinalBytes = totalBytes;
  fFinal = std::move(window);
}

TFrameImage TFilmstrip::Compose() const {
  if (fFinalBytes < 0 || fFinal.width <= 0) throw THostError(kExitDecodeFailed, "the filmstrip has no last window");
  const int64_t total = fTotal >= 0 ? fTotal : fFinalBytes;
  std::vector<const TFrameImage*> tiles;
  for (int k = 1; k < fCount; ++k) {
    const int64_t threshold = Threshold(k, total);
    // The finished window stands in when no snapshot reached the threshold.
    const TFrameImage* chosen = &fFinal;
    if (fTotal >= 0) {
      for (const TSnapshot& snapshot : fSnapshots) {
        if (snapshot.bytes >= threshold) {
          chosen = &snapshot.window;
          break;
        }
      }
    } else {
      // The finished window competes too, and wins ties.
      int64_t nearest = Distance(fFinalBytes, threshold);
      for (const TSnapshot& snapshot : fSnapshots) {
        if (Distance(snapshot.bytes, threshold) < nearest) {
          nearest = Distance(snapshot.bytes, threshold);
          chosen = &snapshot.window;
        }
      }
    }
    tiles.push_back(chosen);
  }
  tiles.push_back(&fFinal);

  const int width = fFinal.width, height = fFinal.height;
  // Computed in 64 bits so the limit is checked before narrowing to int; 4 tiles of 300 give 1212.
  const int64_t stripWidth = int64_t(width) * fCount + int64_t(kGap) * (fCount - 1);
  if (stripWidth > 1000000) throw THostError(kExitUnusable, "the filmstrip would be too wide; use fewer snapshots");
  TFrameImage strip;
  strip.width = static_cast<int>(stripWidth);
  strip.height = height;
  strip.samples.assign(static_cast<size_t>(strip.width) * height * 3, kGapLevel);
  for (size_t t = 0; t < tiles.size(); ++t) {
    const TFrameImage& tile = *tiles[t];
    if (tile.width != width || tile.height != height || tile.hasMask) continue;  // one window: never happens
    const size_t left = t * static_cast<size_t>(width + kGap);
    for (int y = 0; y < height; ++y)
      std::memcpy(&strip.samples[(static_cast<size_t>(y) * strip.width + left) * 3],
                  &tile.samples[static_cast<size_t>(y) * width * 3], static_cast<size_t>(width) * 3);
  }
  return strip;
}
