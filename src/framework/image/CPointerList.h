// CPointerList<T*>: a growable array of pointers on the C heap, grown 4 slots at a time.
//
// Contract: ItemAt outside 0..fCount-1 throws -50; a failed growth throws -108 and leaves the
// list as it was; the array never shrinks below the items held. The list deletes its items
// only through Clear(true).
#pragma once

#include <cstdint>
#include <cstdlib>

#include <qelplatform/MacTypes.h>

#include "plugin/QelErrors.h"

namespace qel {
// The resize every CPointerList uses; a test can put a failing one in its place to drive the
// out-of-memory path of the list.
inline void* DefaultPointerListRealloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
inline void* (*gPointerListRealloc)(void*, size_t) = DefaultPointerListRealloc;
}  // namespace qel

template <typename P>
class CPointerList;

template <typename T>
class CPointerList<T*> {
 public:
  CPointerList() = default;
  ~CPointerList() {
    Clear(false);
    std::free(fItems);
  }
  CPointerList(const CPointerList&) = delete;
  CPointerList& operator=(const CPointerList&) = delete;

  T* ItemAt(SInt32 index) const {
    if (index < 0 || index >= fCount) qel::Throw(paramErr);
    return fItems[index];
  }

  // Resizes the array to the next multiple of 4 above count. A size that would drop items held
  // (or no slot at all) changes nothing.
  void EnsureSpace(SInt32 count) {
    const int64_t capacity = int64_t{count} / 4 * 4 + 4;
    if (capacity == fCapacity || capacity <= 0 || capacity < fCount) return;
    if (capacity > INT32_MAX || static_cast<uint64_t>(capacity) > SIZE_MAX / sizeof(T*)) qel::Throw(memFullErr);
    void* grown = qel::gPointerListRealloc(fItems, sizeof(T*) * static_cast<size_t>(capacity));
    if (grown == nullptr) qel::Throw(memFullErr);
    fItems = static_cast<T**>(grown);
    fCapacity = static_cast<SInt32>(capacity);
  }

  Boolean AppendItem(T* item, unsigned char unique) {
    if (unique) {
      for (SInt32 i = 0; i < fCount; ++i)
        if (fItems[i] == item) return 0;
    }
    if (fCount == fCapacity) EnsureSpace(fCount + 1);
    fItems[fCount++] = item;
    return 1;
  }

  void Clear(unsigned char deleteItems) {
    for (SInt32 i = 0; i < fCount; ++i) {
      if (deleteItems && fItems[i] != nullptr) delete fItems[i];
      fItems[i] = nullptr;
    }
    fCount = 0;
  }

  SInt32 Count() const { return fCount; }
  SInt32 Capacity() const { return fCapacity; }

  T** fItems = nullptr;
  SInt32 fCount = 0;
  SInt32 fCapacity = 0;
};
