// Memory Manager: plain blocks (Ptr) and relocatable blocks (Handle) on the C heap.
//
// A Ptr block carries a small header in front of it with its size. A Handle points at the
// first field of a master record that holds the block's address, its size, its capacity and
// its state byte; the block itself is separate, so that it can move when it grows while the
// Handle stays the same. Every allocation asks the failure switch once, and the live-block
// counter tracks one unit per Ptr and per Handle. MemError is kept per thread.
#include "LiveCounts.h"

#include <qelplatform/MacMemory.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace qel::platform {
namespace {

// Every Memory Manager call sets it, so it is reached without a call into the dynamic linker
// (the default model for a shared library): the initial-exec model takes a few bytes of the
// static TLS block, which the C library reserves for libraries like this one.
__attribute__((tls_model("initial-exec"))) thread_local OSErr tMemError = noErr;

constexpr SInt8 kHandleLocked = static_cast<SInt8>(0x80);
constexpr SInt8 kHandleStateBits = static_cast<SInt8>(0xE0);  // locked, purgeable, resource

// Sits in front of every Ptr block; 16 bytes keep the block as aligned as malloc's own.
struct alignas(16) TPtrHeader {
  Size fSize;
};
static_assert(sizeof(TPtrHeader) == 16);

// The master record of a Handle. fBlock must stay the first field: a Handle is its address.
struct THandleRecord {
  Ptr fBlock;
  Size fSize;
  size_t fCapacity;
  SInt8 fState;
};

THandleRecord* RecordOf(Handle h) { return reinterpret_cast<THandleRecord*>(h); }

// One counted allocation: false (MemError -108) when the size is refused or the failure
// switch says this one must fail.
bool MayAllocate(Size byteCount) {
  if (byteCount < 0) return false;
  return !ShouldFailAllocation();
}

Ptr AllocatePtr(Size byteCount, bool clear) {
  if (!MayAllocate(byteCount)) {
    tMemError = memFullErr;
    return nullptr;
  }
  size_t total = sizeof(TPtrHeader) + static_cast<size_t>(byteCount);
  void* raw = clear ? std::calloc(1, total) : std::malloc(total);
  if (raw == nullptr) {
    tMemError = memFullErr;
    return nullptr;
  }
  auto* header = new (raw) TPtrHeader{byteCount};
  gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  tMemError = noErr;
  return reinterpret_cast<Ptr>(header + 1);
}

TPtrHeader* HeaderOf(Ptr p) { return reinterpret_cast<TPtrHeader*>(p) - 1; }

Handle AllocateHandle(Size byteCount, bool clear) {
  if (!MayAllocate(byteCount)) {
    tMemError = memFullErr;
    return nullptr;
  }
  size_t capacity = static_cast<size_t>(byteCount);
  // A block of zero bytes still gets a real address, so that *h is never null while it lives.
  void* block = clear ? std::calloc(1, capacity > 0 ? capacity : 1) : std::malloc(capacity > 0 ? capacity : 1);
  void* raw = block != nullptr ? std::malloc(sizeof(THandleRecord)) : nullptr;
  if (raw == nullptr) {
    std::free(block);
    tMemError = memFullErr;
    return nullptr;
  }
  auto* record = new (raw) THandleRecord{static_cast<Ptr>(block), byteCount, capacity, 0};
  gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  tMemError = noErr;
  return &record->fBlock;
}

// Grows or shrinks a handle's block. Growth within the capacity stays in place; beyond it the
// block moves (new block, copy, free the old one), which a locked block refuses. Growth leaves
// room for more, so that a block grown in small steps is not copied at every step.
OSErr ResizeHandle(Handle h, Size newSize) {
  if (h == nullptr) return nilHandleErr;
  THandleRecord* record = RecordOf(h);
  if (newSize < 0) return memFullErr;
  if (newSize <= record->fSize) {
    record->fSize = newSize;
    return noErr;
  }
  if (ShouldFailAllocation()) return memFullErr;
  size_t wanted = static_cast<size_t>(newSize);
  if (wanted <= record->fCapacity) {
    record->fSize = newSize;
    return noErr;
  }
  if ((record->fState & kHandleLocked) != 0) return memFullErr;
  size_t capacity = record->fCapacity + record->fCapacity / 2;
  if (capacity < wanted) capacity = wanted;
  void* block = std::malloc(capacity);
  if (block == nullptr && capacity > wanted) {
    capacity = wanted;
    block = std::malloc(capacity);
  }
  if (block == nullptr) return memFullErr;
  std::memcpy(block, record->fBlock, static_cast<size_t>(record->fSize));
  std::free(record->fBlock);
  record->fBlock = static_cast<Ptr>(block);
  record->fSize = newSize;
  record->fCapacity = capacity;
  return noErr;
}

}  // namespace
}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT Ptr NewPtr(Size byteCount) { return AllocatePtr(byteCount, false); }

QEL_EXPORT Ptr NewPtrClear(Size byteCount) { return AllocatePtr(byteCount, true); }

QEL_EXPORT void DisposePtr(Ptr p) {
  tMemError = noErr;
  if (p == nullptr) return;
  TPtrHeader* header = HeaderOf(p);
  header->~TPtrHeader();
  std::free(header);
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

QEL_EXPORT Size GetPtrSize(Ptr p) {
  if (p == nullptr) {
    tMemError = nilHandleErr;
    return 0;
  }
  tMemError = noErr;
  return HeaderOf(p)->fSize;
}

QEL_EXPORT Handle NewHandle(Size byteCount) { return AllocateHandle(byteCount, false); }

QEL_EXPORT Handle NewHandleClear(Size byteCount) { return AllocateHandle(byteCount, true); }

QEL_EXPORT void DisposeHandle(Handle h) {
  tMemError = noErr;
  if (h == nullptr) return;
  THandleRecord* record = RecordOf(h);
  std::free(record->fBlock);
  record->~THandleRecord();
  std::free(record);
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

QEL_EXPORT Size GetHandleSize(Handle h) {
  if (h == nullptr) {
    tMemError = nilHandleErr;
    return 0;
  }
  tMemError = noErr;
  return RecordOf(h)->fSize;
}

QEL_EXPORT void SetHandleSize(Handle h, Size newSize) { tMemError = ResizeHandle(h, newSize); }

QEL_EXPORT void HLock(Handle h) {
  if (h == nullptr) {
    tMemError = nilHandleErr;
    return;
  }
  RecordOf(h)->fState |= kHandleLocked;
  tMemError = noErr;
}

QEL_EXPORT void HUnlock(Handle h) {
  if (h == nullptr) {
    tMemError = nilHandleErr;
    return;
  }
  RecordOf(h)->fState &= static_cast<SInt8>(~kHandleLocked);
  tMemError = noErr;
}

QEL_EXPORT SInt8 HGetState(Handle h) {
  if (h == nullptr) {
    tMemError = nilHandleErr;
    return 0;
  }
  tMemError = noErr;
  return RecordOf(h)->fState;
}

QEL_EXPORT void HSetState(Handle h, SInt8 flags) {
  if (h == nullptr) {
    tMemError = nilHandleErr;
    return;
  }
  RecordOf(h)->fState = static_cast<SInt8>(flags & kHandleStateBits);
  tMemError = noErr;
}

QEL_EXPORT OSErr MemError(void) { return tMemError; }

QEL_EXPORT void BlockMove(const void* src, void* dst, Size count) {
  tMemError = noErr;
  if (count <= 0 || src == nullptr || dst == nullptr) return;
  std::memmove(dst, src, static_cast<size_t>(count));
}

QEL_EXPORT void BlockMoveData(const void* src, void* dst, Size count) { BlockMove(src, dst, count); }
}
