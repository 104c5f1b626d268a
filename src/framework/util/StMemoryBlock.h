// StMemoryBlock: a block of the Memory Manager (NewPtr) that its owner disposes of, for a
// decoder's line buffers and gathered bytes, so that its memory counts where every other
// block of the plug-in counts (limits, fault injection).
//
// Contract:
// - Reserve(bytes, keep) makes sure the block holds at least `bytes` bytes, keeping the first
//   `keep` bytes it held (0: its contents need not be kept). Throws -108 without memory or
//   for more than a block can hold (0x7FFFFFFF bytes); the block is then as it was.
// - Bytes() is null until the first Reserve; Capacity() is what it holds.
#pragma once

#include <qelplatform/MacTypes.h>

class StMemoryBlock {
 public:
  StMemoryBlock() = default;
  ~StMemoryBlock();
  StMemoryBlock(const StMemoryBlock&) = delete;
  StMemoryBlock& operator=(const StMemoryBlock&) = delete;

  void Reserve(SInt64 bytes, SInt64 keep = 0);
  UInt8* Bytes() const { return reinterpret_cast<UInt8*>(fBlock); }
  SInt64 Capacity() const { return fCapacity; }

 private:
  Ptr fBlock = nullptr;
  SInt64 fCapacity = 0;
};
