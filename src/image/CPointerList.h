// CPointerList<T*>: a growable array of pointers on the C heap, grown 4 slots at a time.
//
// Contract: ItemAt outside 0..fCount-1 throws -50; a failed growth throws -108 and leaves the
// list as it was. The list deletes its items only through Clear(true).
#pragma once

#include <cstdlib>

#include <qelplatform/MacTypes.h>

#include "plugin/QelErrors.h"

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

  void EnsureSpace(SInt32 count) {
    SInt32 capacity = count / 4 * 4 + 4;
    if (capacity == fCapacity) return;
    void* grown = std::realloc(fItems, sizeof(T*) * static_cast<size_t>(capacity));
    if (grown == nullptr) qel::Throw(memFullErr);
    fItems = static_cast<T**>(grown);
    fCapacity = capacity;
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
