// The count of copies drawn by a fast path (QelFastCopyCount), kept per thread: a locked add
// on every copy would wait for all the stores of the copy before it, which for a progressive
// draw's bands is a good part of each band's set-up. Each thread counts in a slot of its own,
// which only it writes; the query sums the slots. Slots are never freed: a thread that ends
// gives its slot (and its count, which stays in the sum) to the next thread that copies.
#include "QuickDrawCopy.h"

#include <atomic>
#include <new>

namespace qel::platform {
namespace {

struct TCountSlot {
  std::atomic<SInt32> fCount{0};
  std::atomic<bool> fTaken{true};
  TCountSlot* fNext = nullptr;
};

std::atomic<TCountSlot*> sSlots{nullptr};

// A free slot, or a new one at the head of the list; null when there is no memory for one
// (that thread's copies then go uncounted).
TCountSlot* TakeSlot() {
  for (TCountSlot* slot = sSlots.load(std::memory_order_acquire); slot; slot = slot->fNext) {
    bool taken = false;
    if (slot->fTaken.compare_exchange_strong(taken, true, std::memory_order_acquire)) return slot;
  }
  auto* slot = new (std::nothrow) TCountSlot;
  if (!slot) return nullptr;
  slot->fNext = sSlots.load(std::memory_order_relaxed);
  while (!sSlots.compare_exchange_weak(slot->fNext, slot, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return slot;
}

// Gives the thread's slot back when the thread ends.
class StSlotOwner {
 public:
  ~StSlotOwner() {
    if (fSlot) fSlot->fTaken.store(false, std::memory_order_release);
  }
  TCountSlot* fSlot = nullptr;
};

// Reached on every copy, so without the dynamic linker (initial-exec, as the current port).
__attribute__((tls_model("initial-exec"))) thread_local TCountSlot* tSlot = nullptr;

TCountSlot* ThreadSlot() {
  if (!tSlot) {
    thread_local StSlotOwner owner;
    owner.fSlot = TakeSlot();
    tSlot = owner.fSlot;
  }
  return tSlot;
}

}  // namespace

void CountFastCopy() {
  TCountSlot* slot = ThreadSlot();
  if (!slot) return;
  std::atomic<SInt32>& count = slot->fCount;
  // Only this thread writes its slot: a plain load and store, no locked add.
  count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

SInt32 FastCopyCount() {
  SInt32 total = 0;
  for (TCountSlot* slot = sSlots.load(std::memory_order_acquire); slot; slot = slot->fNext)
    total += slot->fCount.load(std::memory_order_relaxed);
  return total;
}

}  // namespace qel::platform
