// QelPluginMakeNewObject and QelPluginCanHandleData with every allocation they make failing
// in turn: the platform's blocks and handles through its failure switch, C++ objects through
// the operator new of this program, which counts live allocations and can refuse one.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include <qelplatform/QelPlatformHost.h>

#include "PluginBundle.h"
#include "TestHost.h"
#include "datasource/QelDataSource.h"
#include "plugin/QelPlugin.h"

namespace {

std::atomic<long> sLiveNews{0};
std::atomic<int> sFailNewCountdown{0};  // > 0: operator new calls left until the refused one

// Takes one from the countdown per call and refuses the call that takes it from 1 to 0. With a
// countdown of 3, two calls pass (3 to 2, 2 to 1) and the third throws; at 0 the countdown is off
// and later calls pass. A failed exchange reloads left, so after the loop left is the value this
// call claimed.
void* CountedNew(std::size_t size) {
  int left = sFailNewCountdown.load();
  while (left > 0 && !sFailNewCountdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) throw std::bad_alloc();
  // malloc(0) may return null, but operator new must give a real address for size 0, so one byte
  // is asked for.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  ++sLiveNews;
  return p;
}

void CountedDelete(void* p) {
  if (p == nullptr) return;
  --sLiveNews;
  std::free(p);
}

}  // namespace

// Replaces the global operators for the whole program, so gtest's own allocations are counted too,
// and refused while a countdown runs. The forms go together: memory from malloc here must come
// back to free.
void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
void operator delete(void* p) noexcept { CountedDelete(p); }
void operator delete[](void* p) noexcept { CountedDelete(p); }
void operator delete(void* p, std::size_t) noexcept { CountedDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedDelete(p); }

namespace {

// A plug-in that holds a platform block from its constructor and another from Initialize,
// so that both failure paths of object creation are taken.
class AllocatingPlugin : public QelPlugin {
 public:
  explicit AllocatingPlugin(CFBundleRef bundle) : QelPlugin(bundle), fScratch(NewHandle(64)) {
    // The destructor does not run when a constructor throws; here there is no block to release
    // yet, and the base class undoes its own part.
    if (fScratch == nullptr) qel::Throw(memFullErr);
  }
  ~AllocatingPlugin() override {
    DisposeHandle(fScratch);
    DisposePtr(fTable);
  }
  void Initialize(UInt32 code1, UInt32 code2, const char* s1, const char* s2) override {
    QelPlugin::Initialize(code1, code2, s1, s2);
    fTable = NewPtr(128);
    // By now the constructor has finished, so the object must be deleted for fScratch to be
    // released. That is the second failure path.
    if (fTable == nullptr) qel::Throw(memFullErr);
  }
  Boolean CanHandleData(const char*, const char*) override {
    char head[4];
    fDataSource->ReadBytes(4, head, 0);
    // A short read is reported in fLastError, not thrown, so that is tested first; head may be
    // partly unfilled otherwise.
    return fDataSource->fLastError == noErr && head[0] == 'Q';
  }
  void Display(const Rect&, unsigned char) override {}
  void PrepareDrag(OpaqueDragRef*, UInt32, const Rect&, unsigned char& imageSet) override { imageSet = 0; }
  void CleanupDrag() override {}
  void GetData(UInt32& dataType, Handle* data) override { QelPlugin::GetData(dataType, data); }
  void GetDisplayRect(const Rect& hostRect, Rect& displayRect) override { displayRect = hostRect; }
  void Render() override {}

 private:
  Handle fScratch;
  Ptr fTable = nullptr;
};

// The member initializers take the three readings when a Counts is made, so each declaration of
// before marks the moment to compare with.
struct Counts {
  SInt32 blocks = QelLiveBlockCount();
  SInt32 cfObjects = QelLiveCFObjectCount();
  long news = sLiveNews.load();
};

class FrameworkCreationAlloc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real bundle, opened without loading its executable, so its references are counted.
    bundle = QelBundleCreateFromPath(BuiltBundlePath("QelTestPlugin").c_str());
    ASSERT_NE(bundle, nullptr) << QelBundleLastError();
  }
  void TearDown() override {
    // A test that stops at an ASSERT may leave a refusal armed; both switches are turned off here
    // before anything else.
    QelClearAllocationFailure();
    sFailNewCountdown = 0;
    if (bundle != nullptr) CFRelease(bundle);
  }
  OSErr Make(QelPluginRef* object) {
    return QelPluginMakeNewObject(bundle, TestHost::Calls(), 1, 2, "one", "two", object);
  }

  CFBundleRef bundle = nullptr;
};

TEST_F(FrameworkCreationAlloc, EveryRefusedBlockGivesMemFullAndLeavesNothing) {
  const CFIndex retains = CFGetRetainCount(bundle);
  int failures = 0;
  // Round n refuses the nth block; the first round that asks for fewer than n blocks succeeds and
  // ends the loop.
  for (SInt32 n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100) << "creation never succeeded";
    const Counts before;
    // A non-null value to begin with, so the null found after a failure was written by the entry
    // point.
    QelPluginRef object = reinterpret_cast<QelPluginRef>(const_cast<Counts*>(&before));
    QelFailAllocationAfter(n);
    const OSErr result = Make(&object);
    QelClearAllocationFailure();
    if (result == noErr) {
      ASSERT_NE(object, nullptr);
      QelPluginFreeObject(object);
      break;
    }
    ++failures;
    EXPECT_EQ(result, memFullErr);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(QelLiveBlockCount(), before.blocks);
    EXPECT_EQ(QelLiveCFObjectCount(), before.cfObjects);
    EXPECT_EQ(sLiveNews.load(), before.news);
    EXPECT_EQ(CFGetRetainCount(bundle), retains);
  }
  EXPECT_GE(failures, 2);  // the constructor's handle and Initialize's block
}

TEST_F(FrameworkCreationAlloc, EveryRefusedOperatorNewGivesMinus50AndLeavesNothing) {
  const CFIndex retains = CFGetRetainCount(bundle);
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100) << "creation never succeeded";
    const Counts before;
    QelPluginRef object = reinterpret_cast<QelPluginRef>(const_cast<Counts*>(&before));
    sFailNewCountdown = n;
    const OSErr result = Make(&object);
    // Switched off before the checks, since gtest allocates with the same operator new and could
    // be refused instead.
    sFailNewCountdown = 0;
    if (result == noErr) {
      ASSERT_NE(object, nullptr);
      QelPluginFreeObject(object);
      EXPECT_EQ(sLiveNews.load(), before.news);
      break;
    }
    ++failures;
    EXPECT_EQ(result, paramErr);  // never -108 for an exception that is not a code
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(QelLiveBlockCount(), before.blocks);
    EXPECT_EQ(QelLiveCFObjectCount(), before.cfObjects);
    EXPECT_EQ(sLiveNews.load(), before.news);
    EXPECT_EQ(CFGetRetainCount(bundle), retains);
  }
  EXPECT_GE(failures, 2);  // the object and its data source
}

TEST_F(FrameworkCreationAlloc, CanHandleDataAnswersFalseWhenMemoryIsShort) {
  const char data[] = "QTST";
  // Shows that the data is accepted with memory at hand, so a 0 in the loop comes from the
  // refusal.
  ASSERT_EQ(QelPluginCanHandleData(bundle, data, 4, "", ""), 1);
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100);
    const Counts before;
    sFailNewCountdown = n;
    const Boolean answer = QelPluginCanHandleData(bundle, data, 4, "", "");
    sFailNewCountdown = 0;
    EXPECT_EQ(QelLiveBlockCount(), before.blocks);
    EXPECT_EQ(sLiveNews.load(), before.news);
    if (answer) break;
    ++failures;
  }
  EXPECT_GE(failures, 2);
  const Counts before;
  QelFailAllocationAfter(1);  // the constructor's handle
  EXPECT_EQ(QelPluginCanHandleData(bundle, data, 4, "", ""), 0);
  QelClearAllocationFailure();
  EXPECT_EQ(QelLiveBlockCount(), before.blocks);
  EXPECT_EQ(sLiveNews.load(), before.news);
}

}  // namespace

// This new goes through CountedNew and is itself one of the allocations refused. If the
// constructor throws, the language returns the object's memory.
QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new AllocatingPlugin(bundle); }
