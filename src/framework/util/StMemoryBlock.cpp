// The Memory Manager block owner of decoders.
#include "util/StMemoryBlock.h"

#include <cstring>

#include <qelplatform/MacMemory.h>

#include "plugin/QelErrors.h"

StMemoryBlock::~StMemoryBlock() {
  if (fBlock != nullptr) DisposePtr(fBlock);
}

void StMemoryBlock::Reserve(SInt64 bytes, SInt64 keep) {
  if (bytes <= fCapacity && fBlock != nullptr) return;
  if (bytes > SInt64{0x7FFFFFFF}) qel::Throw(memFullErr);
  // Growth moves to a fresh block and disposes of the old one last, so a pointer taken from
  // Bytes() is stale after a Reserve that grows.
  Ptr grown = NewPtr(static_cast<Size>(bytes > 0 ? bytes : 1));
  if (grown == nullptr) qel::Throw(memFullErr);
  if (fBlock != nullptr) {
    // With 100 bytes held, Reserve(200, 150) copies only 100, so the copy stays inside the old
    // block.
    if (keep > fCapacity) keep = fCapacity;
    if (keep > 0) std::memcpy(grown, fBlock, static_cast<size_t>(keep));
    DisposePtr(fBlock);
  }
  fBlock = grown;
  fCapacity = bytes > 0 ? bytes : 1;
}
