// Out of memory at every allocation of an object's life: for PngSuite files of every kind and
// a corpus photo, the n-th counted allocation (blocks, handles, offscreen worlds, and libpng's
// own blocks, which come from the same Memory Manager) is refused, for every n up to the
// number a clean run makes. Each run either ends with -108 from the call that met the refusal
// or, where the refusal is survivable (the data cache, a text chunk libpng may drop), decodes
// the same frame as a clean run; and nothing is left behind once the object is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "ReliabilityHarness.h"

namespace {

std::atomic<long> sSitesFailed{0};
std::atomic<long> sSitesPassed{0};

class TFaultFigures : public testing::Environment {
 public:
  void TearDown() override {
    ReportFigure("allocation sites refused: " + std::to_string(sSitesFailed + sSitesPassed) + " (" +
                 std::to_string(sSitesFailed.load()) + " ended with -108, " + std::to_string(sSitesPassed.load()) +
                 " decoded the clean frame anyway)");
  }
};
const testing::Environment* const sFigures = testing::AddGlobalTestEnvironment(new TFaultFigures);

// The switch is process-wide: turned off whatever way a run ends.
class StFailAllocation {
 public:
  explicit StFailAllocation(SInt32 n) { QelFailAllocationAfter(n); }
  ~StFailAllocation() { QelClearAllocationFailure(); }
  StFailAllocation(const StFailAllocation&) = delete;
  StFailAllocation& operator=(const StFailAllocation&) = delete;
};

struct TLifeOutcome {
  OSErr made = noErr;
  OSErr decoded = noErr;
  std::vector<OSErr> renderingDone;
  TFrameSnapshot frame;
};

// Makes, decodes and frees one object with the n-th allocation refused (0: none is). The
// frame is read back with the switch off.
TLifeOutcome RunLife(const std::vector<uint8_t>& file, SInt32 n, SInt32* allocations) {
  PluginBundle& bundle = PngBundle();
  TestHost host(file);
  TLifeOutcome outcome;
  QelPluginRef object = nullptr;
  QelResetAllocationCount();
  {
    StFailAllocation failing(n);
    outcome.made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
    if (outcome.made == noErr) {
      host.Attach(object);
      outcome.decoded = bundle.DecodeObject(object);
    }
    if (allocations != nullptr) *allocations = QelAllocationCount();
  }
  if (object != nullptr) {
    outcome.frame = SnapshotFrame(object);
    bundle.FreeObject(object);
  }
  outcome.renderingDone = host.renderingDone;
  return outcome;
}

class AllocationFailure : public testing::TestWithParam<std::string> {};

TEST_P(AllocationFailure, AtEverySiteEndsWithMemFullOrTheCleanFrameAndLeaksNothing) {
  const std::vector<uint8_t> file = GetParam() == "corpus photo" ? CorpusPhoto() : SuiteFile(GetParam());
  const TPackedImage expected = ReferenceImage(file);

  SInt32 allocations = 0;
  const TAllCounts start = AllLiveCounts();
  const TLifeOutcome clean = RunLife(file, 0, &allocations);
  ASSERT_EQ(clean.decoded, noErr);
  ASSERT_TRUE(clean.frame.frame == expected) << FirstDifference(clean.frame.frame, expected);
  ASSERT_EQ(AllLiveCounts(), start);
  // The data cache, the read buffer, libpng's structures and the frame's world at least.
  ASSERT_GE(allocations, 6);

  int failed = 0;
  int passed = 0;
  for (SInt32 n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " refused");
    const TAllCounts before = AllLiveCounts();
    const TLifeOutcome run = RunLife(file, n, nullptr);
    EXPECT_EQ(AllLiveCounts(), before) << Describe(AllLiveCounts()) << " after, " << Describe(before) << " before";
    if (run.made != noErr) {
      EXPECT_EQ(run.made, memFullErr);
      ++failed;
    } else if (run.decoded != noErr) {
      EXPECT_EQ(run.decoded, memFullErr);
      // The first data call fills the cache before the decoder runs; a refusal there is not
      // reported (the decode goes on without the cache), so every report is the decoder's.
      EXPECT_EQ(run.renderingDone, std::vector<OSErr>{memFullErr});
      ++failed;
    } else {
      EXPECT_EQ(run.renderingDone, std::vector<OSErr>{noErr});
      EXPECT_TRUE(run.frame.frame == expected) << FirstDifference(run.frame.frame, expected);
      ++passed;
    }
    if (testing::Test::HasFailure()) return;
  }
  sSitesFailed += failed;
  sSitesPassed += passed;
  ReportFigure(GetParam() + ": " + std::to_string(allocations) + " allocations, " + std::to_string(failed) +
               " refusals ended with -108, " + std::to_string(passed) + " decoded anyway");
  // Refusing the data cache only makes reading slower.
  EXPECT_GE(passed, 1);
  EXPECT_GE(failed, 5);
}

// Every colour type and depth, interlaced and not, with and without tRNS and alpha, tiny and
// (for this suite) large; and a real photo.
const std::vector<std::string> sFaultFiles = {
    "basn0g01", "basn0g16", "basn2c08", "basn2c16", "basn3p04", "basn4a08", "basn6a16", "basi0g02", "basi2c16",
    "basi3p08", "basi4a16", "basi6a08", "tbrn2c08", "tp1n3p08", "s01i3p01", "s40n3p04", "bgai4a16", "corpus photo",
};

INSTANTIATE_TEST_SUITE_P(Files, AllocationFailure, testing::ValuesIn(sFaultFiles),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param == "corpus photo" ? std::string("corpus_photo") : info.param;
                         });

}  // namespace
