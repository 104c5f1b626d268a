// Memory Manager: block sizes and clearing, handle resizing and lock state, MemError per
// thread, the allocation-failure switch, and the live-block count.
#include <qelplatform/MacMemory.h>
#include <qelplatform/QelPlatformHost.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

namespace {

// Every test must leave as many live blocks as it found, and no failure switch armed.
class PlatformMemory : public ::testing::Test {
 protected:
  // The switch is disarmed before the baseline is taken, so a test starts from a known state
  // whatever ran before it.
  void SetUp() override {
    QelClearAllocationFailure();
    fLiveAtStart = QelLiveBlockCount();
  }
  // This also runs after a failed ASSERT has ended a test early. Such a test may not have reached
  // its dispose calls, so a leak reported here can be a consequence of the earlier failure.
  void TearDown() override {
    QelClearAllocationFailure();
    EXPECT_EQ(QelLiveBlockCount(), fLiveAtStart) << "blocks leaked or freed twice";
  }

  SInt32 fLiveAtStart = 0;
};

// The four allocators behind one shape: allocate, size, bytes, free.
struct TAllocator {
  const char* name;
  bool clears;
  // Blocks travel as void* because Ptr and Handle are different types; each table row casts back
  // to its own type before calling the Memory Manager.
  void* (*allocate)(Size);
  Size (*size)(void*);
  // For a handle this reads the master pointer, so the address is good only until the block is
  // resized.
  char* (*bytes)(void*);
  void (*dispose)(void*);
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// TAllocator.
const TAllocator sAllocators[] = {
    {"NewPtr", false, [](Size n) -> void* { return NewPtr(n); },
     [](void* b) { return GetPtrSize(static_cast<Ptr>(b)); }, [](void* b) { return static_cast<char*>(b); },
     [](void* b) { DisposePtr(static_cast<Ptr>(b)); }},
    {"NewPtrClear", true, [](Size n) -> void* { return NewPtrClear(n); },
     [](void* b) { return GetPtrSize(static_cast<Ptr>(b)); }, [](void* b) { return static_cast<char*>(b); },
     [](void* b) { DisposePtr(static_cast<Ptr>(b)); }},
    {"NewHandle", false, [](Size n) -> void* { return NewHandle(n); },
     [](void* b) { return GetHandleSize(static_cast<Handle>(b)); }, [](void* b) { return *static_cast<Handle>(b); },
     [](void* b) { DisposeHandle(static_cast<Handle>(b)); }},
    {"NewHandleClear", true, [](Size n) -> void* { return NewHandleClear(n); },
     [](void* b) { return GetHandleSize(static_cast<Handle>(b)); }, [](void* b) { return *static_cast<Handle>(b); },
     [](void* b) { DisposeHandle(static_cast<Handle>(b)); }},
};

TEST_F(PlatformMemory, BlocksHaveTheirSizeAndClearOnesAreZero) {
  // The sizes cover an empty block, a single byte, an odd length, and blocks of 4096 and 1,048,576
  // bytes.
  const Size sizes[] = {0, 1, 17, 4096, 1 << 20};
  for (const TAllocator& a : sAllocators) {
    for (Size size : sizes) {
      SCOPED_TRACE(std::string(a.name) + " of " + std::to_string(size));
      void* block = a.allocate(size);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(MemError(), noErr);
      EXPECT_EQ(a.size(block), size);
      char* bytes = a.bytes(block);
      ASSERT_NE(bytes, nullptr) << "even an empty block has an address";
      if (a.clears) {
        bool allZero = true;
        // For size 0 the loop does not run and allZero stays true, so an empty block passes.
        for (Size i = 0; i < size; ++i) allZero = allZero && bytes[i] == 0;
        EXPECT_TRUE(allZero);
      }
      // The fill also leaves nonzero bytes behind, so a clearing allocator that is later given the
      // same memory has something to clear.
      if (size > 0) std::memset(bytes, 0xA5, static_cast<size_t>(size));  // the whole block is ours
      // A handle counts as one live block, the same as a pointer, although it is reached through a
      // master pointer.
      EXPECT_EQ(QelLiveBlockCount(), fLiveAtStart + 1);
      a.dispose(block);
      EXPECT_EQ(MemError(), noErr);
    }
  }
}

TEST_F(PlatformMemory, NegativeSizesAreRefused) {
  for (const TAllocator& a : sAllocators) {
    for (Size size : {Size{-1}, Size{INT32_MIN}}) {
      SCOPED_TRACE(std::string(a.name) + " of " + std::to_string(size));
      EXPECT_EQ(a.allocate(size), nullptr);
      EXPECT_EQ(MemError(), memFullErr);
    }
  }
  Handle h = NewHandle(8);
  ASSERT_NE(h, nullptr);
  // A refused resize has to report the error and leave the old size of 8 in place.
  SetHandleSize(h, -5);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 8);
  DisposeHandle(h);
}

TEST_F(PlatformMemory, SetHandleSizeKeepsTheContent) {
  Handle h = NewHandle(100);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 100; ++i) (*h)[i] = static_cast<char>(i);

  SetHandleSize(h, 100000);  // far beyond the block: it must move and carry its bytes
  ASSERT_EQ(MemError(), noErr);
  ASSERT_EQ(GetHandleSize(h), 100000);
  for (int i = 0; i < 100; ++i) ASSERT_EQ((*h)[i], static_cast<char>(i)) << "byte " << i;
  // Writes the 99,900 added bytes, so the growth must be real memory and not just a larger
  // recorded size.
  std::memset(*h + 100, 1, 100000 - 100);

  // Shrinking gives up bytes 10 to 99; from here on only the first ten still carry the old
  // pattern.
  SetHandleSize(h, 10);
  ASSERT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 10);
  for (int i = 0; i < 10; ++i) ASSERT_EQ((*h)[i], static_cast<char>(i)) << "byte " << i;

  // Growing in many small steps keeps every byte too.
  for (Size size = 11; size <= 3000; ++size) {
    // Each step adds one byte at offset size - 1 and stores the low eight bits of size there. At
    // size 300, offset 299 gets 300 - 256 = 44.
    SetHandleSize(h, size);
    ASSERT_EQ(MemError(), noErr);
    (*h)[size - 1] = static_cast<char>(size);
  }
  for (int i = 0; i < 10; ++i) ASSERT_EQ((*h)[i], static_cast<char>(i));
  // Offsets 0 to 9 hold the first pattern, where byte i is i. From offset 10 on, the byte is its
  // offset plus one, so this check starts at 11.
  for (Size i = 11; i <= 3000; ++i) ASSERT_EQ((*h)[i - 1], static_cast<char>(i));
  DisposeHandle(h);
}

TEST_F(PlatformMemory, LockedHandleThatCannotGrowInPlaceStaysAsItWas) {
  Handle h = NewHandle(64);
  ASSERT_NE(h, nullptr);
  std::memset(*h, 7, 64);
  HLock(h);
  // A copy of the master pointer, to be compared after each resize; a moved block would change *h
  // but not this copy.
  Ptr lockedAt = *h;

  // From 64 bytes to 1,048,576: a request taken to be too large for the block to grow where it
  // lies.
  SetHandleSize(h, 1 << 20);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 64);
  EXPECT_EQ(*h, lockedAt) << "a locked block never moves";
  EXPECT_NE(HGetState(h) & 0x80, 0) << "and stays locked";
  for (int i = 0; i < 64; ++i) ASSERT_EQ((*h)[i], 7);

  SetHandleSize(h, 16);  // shrinking happens in place
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(*h, lockedAt);
  EXPECT_EQ(GetHandleSize(h), 16);
  SetHandleSize(h, 64);  // and so does growing back into the room it had
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(*h, lockedAt);

  HUnlock(h);
  // The request refused above now succeeds, so the lock was what stood in its way.
  SetHandleSize(h, 1 << 20);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 1 << 20);
  // Only 16 bytes are compared, because the shrink to 16 gave up the content of the rest.
  for (int i = 0; i < 16; ++i) ASSERT_EQ((*h)[i], 7);
  DisposeHandle(h);
}

// The pattern around a host write into a cache block: save the state, lock, restore.
TEST_F(PlatformMemory, HandleStateRoundTrips) {
  Handle h = NewHandle(16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HGetState(h), 0) << "a new block is unlocked";

  SInt8 saved = HGetState(h);
  HLock(h);
  // The state is a signed byte, so a locked state is negative once widened to int. Masking with
  // 0x80 gives 0x80 whatever the sign extension added.
  EXPECT_EQ(HGetState(h) & 0x80, 0x80);
  HSetState(h, saved);
  EXPECT_EQ(HGetState(h), saved) << "restoring an unlocked state unlocks";

  HLock(h);
  saved = HGetState(h);
  HUnlock(h);
  EXPECT_EQ(HGetState(h) & 0x80, 0);
  // The saved state was taken while locked, so putting it back must set the lock bit that HUnlock
  // has just cleared.
  HSetState(h, saved);
  EXPECT_EQ(HGetState(h) & 0x80, 0x80) << "restoring a locked state locks again";
  EXPECT_EQ(MemError(), noErr);

  // The state is replaced as a whole: the lock bit restored above goes away because 0x40 does not
  // contain it.
  HSetState(h, 0x40);  // purgeable, unlocked: the other state bits are kept too
  EXPECT_EQ(HGetState(h), 0x40);
  DisposeHandle(h);  // disposing of a locked or purgeable block is allowed
}

TEST_F(PlatformMemory, NullHandlesGiveNilHandleError) {
  struct TCase {
    const char* call;
    void (*run)();
  };
  const TCase cases[] = {
      {"GetHandleSize", [] { EXPECT_EQ(GetHandleSize(nullptr), 0); }},
      {"SetHandleSize", [] { SetHandleSize(nullptr, 10); }},
      {"HLock", [] { HLock(nullptr); }},
      {"HUnlock", [] { HUnlock(nullptr); }},
      {"HGetState", [] { EXPECT_EQ(HGetState(nullptr), 0); }},
      {"HSetState", [] { HSetState(nullptr, static_cast<SInt8>(0x80)); }},
      {"GetPtrSize", [] { EXPECT_EQ(GetPtrSize(nullptr), 0); }},
  };
  // A successful NewPtr resets the error first. Without that, nilHandleErr left by the previous
  // case would hide a call that reports nothing.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.call);
    Ptr ok = NewPtr(1);  // MemError is 0 before each call
    DisposePtr(ok);
    c.run();
    EXPECT_EQ(MemError(), nilHandleErr);
  }
  // Disposing of nothing is ignored and is no error.
  DisposeHandle(nullptr);
  // The loop left nilHandleErr behind, so noErr here shows that disposing of null sets the error
  // to noErr rather than leaving it alone.
  EXPECT_EQ(MemError(), noErr);
  DisposePtr(nullptr);
  EXPECT_EQ(MemError(), noErr);
}

TEST_F(PlatformMemory, MemErrorBelongsToEachThread) {
  EXPECT_EQ(NewPtr(-1), nullptr);
  // This thread keeps memFullErr while the other one runs; the check after the join depends on it.
  ASSERT_EQ(MemError(), memFullErr);

  // The three start at 1, which is neither of the codes expected below, so a value the thread
  // never wrote would be noticed.
  OSErr otherAtStart = 1;
  OSErr otherAfterFailure = 1;
  OSErr otherAfterSuccess = 1;
  std::thread other([&] {
    otherAtStart = MemError();
    EXPECT_EQ(NewHandle(-1), nullptr);
    otherAfterFailure = MemError();
    Handle h = NewHandle(4);
    otherAfterSuccess = MemError();
    DisposeHandle(h);
  });
  // The results are read only after the join, so they need no lock.
  other.join();
  EXPECT_EQ(otherAtStart, noErr) << "a new thread has no error of its own yet";
  EXPECT_EQ(otherAfterFailure, memFullErr);
  EXPECT_EQ(otherAfterSuccess, noErr);
  EXPECT_EQ(MemError(), memFullErr) << "the other thread's calls do not touch this thread's error";

  Ptr p = NewPtr(4);
  EXPECT_EQ(MemError(), noErr);
  DisposePtr(p);
}

// Each kind of counted allocation: arming the switch for the n-th fails exactly that one.
TEST_F(PlatformMemory, FailureSwitchFailsExactlyTheNthAllocation) {
  struct TKind {
    const char* name;
    void* (*allocate)();
    void (*dispose)(void*);
  };
  const TKind kinds[] = {
      {"NewPtr", [] { return static_cast<void*>(NewPtr(32)); }, [](void* p) { DisposePtr(static_cast<Ptr>(p)); }},
      {"NewPtrClear", [] { return static_cast<void*>(NewPtrClear(32)); },
       [](void* p) { DisposePtr(static_cast<Ptr>(p)); }},
      {"NewHandle", [] { return static_cast<void*>(NewHandle(32)); },
       [](void* h) { DisposeHandle(static_cast<Handle>(h)); }},
      {"NewHandleClear", [] { return static_cast<void*>(NewHandleClear(32)); },
       [](void* h) { DisposeHandle(static_cast<Handle>(h)); }},
  };
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The switch counts from the moment it is armed and fires once: allocations 1 and 2 succeed, 3
    // returns null with memFullErr, and 4 succeeds again without the switch being cleared.
    QelFailAllocationAfter(3);
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      void* block = kind.allocate();
      EXPECT_EQ(block == nullptr, n == 3) << "only the third fails";
      EXPECT_EQ(MemError(), n == 3 ? memFullErr : noErr);
      // MemError has to be read before this, since disposing sets it too. For the third allocation
      // the block is null, which the dispose calls ignore.
      kind.dispose(block);
    }
  }
}

TEST_F(PlatformMemory, FailureSwitchFailsHandleGrowthButNotShrinking) {
  Handle h = NewHandle(64);
  ASSERT_NE(h, nullptr);
  std::memset(*h, 3, 64);

  // NewHandle above was counted as well; the reset makes the counts below cover the resizes alone.
  QelResetAllocationCount();
  QelFailAllocationAfter(1);
  SetHandleSize(h, 32);  // no allocation: the switch stays armed
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(QelAllocationCount(), 0);

  SetHandleSize(h, 1 << 16);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 32) << "a failed growth leaves the block as it was";
  for (int i = 0; i < 32; ++i) ASSERT_EQ((*h)[i], 3);
  // The failed attempt is counted, and it has used up the switch, so the same request goes through
  // next.
  EXPECT_EQ(QelAllocationCount(), 1);

  SetHandleSize(h, 1 << 16);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 1 << 16);
  DisposeHandle(h);
}

TEST_F(PlatformMemory, BlockMoveHandlesOverlap) {
  char text[] = "0123456789";
  // Moves "012345" two places up over itself. A plain copy from low to high would read bytes it
  // had already overwritten and give "0101010189".
  BlockMove(text, text + 2, 6);
  EXPECT_STREQ(text, "0101234589");
  // The opposite overlap: "012345" goes from offset 2 to 0, where a copy from high to low would
  // spoil its own source. Offsets 6 and 7 keep their "45".
  BlockMoveData(text + 2, text, 6);
  EXPECT_STREQ(text, "0123454589");
  BlockMove(text, text + 1, 0);  // nothing to move
  EXPECT_STREQ(text, "0123454589");
}

}  // namespace
