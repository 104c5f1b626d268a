// Making objects through the two creating entry points of the test bundle, and the search of
// the document types that the bundle declares.
#include <string>
#include <vector>

#include "BundleFixture.h"

namespace {

class FrameworkCreation : public BundleTest {
 protected:
  OSErr Make(const PluginHostCalls* calls, QelPluginRef* object, CFBundleRef bundle) {
    // The result is not recorded in fObjects, so a test that makes an object this way must free it
    // itself; TearDown's live count catches one left over.
    return b.plugin.MakeNewObject(bundle, calls, 0, 0, "t1", "t2", object);
  }
  Boolean CanHandle(const std::vector<uint8_t>& data, const char* text1 = "", const char* text2 = "") {
    return b.plugin.CanHandleData(b.plugin.bundle, data.data(), static_cast<SInt32>(data.size()), text1, text2);
  }
};

const std::vector<uint8_t> kSigned = {'Q', 'T', 'S', 'T', 0, 1, 2, 3};
// Fails the signature test, so a 1 for these bytes can come only from the bundle's declared
// document types.
const std::vector<uint8_t> kUnsigned = {'P', 'N', 'G', '?', 0, 1, 2, 3};

// Called first in the test, so (run alone, as CTest runs it) no object and no callback
// table exist yet.
TEST_F(FrameworkCreation, CanHandleDataSniffsTheDataWithoutAnyObjectOrTable) {
  EXPECT_EQ(CanHandle(kSigned, "whatever/type", "zzz"), 1);
  EXPECT_EQ(CanHandle(kUnsigned), 0);
  EXPECT_EQ(CanHandle({'Q', 'T', 'S'}), 0);  // fewer bytes than the signature
  EXPECT_EQ(CanHandle({}), 0);
  // No address at all, whatever length the host claims.
  EXPECT_EQ(b.plugin.CanHandleData(b.plugin.bundle, nullptr, 8, "", ""), 0);
  EXPECT_EQ(b.LiveObjects(), 0);
}

TEST_F(FrameworkCreation, CanHandleDataAnswersFalseForAnythingThrown) {
  // Two operations by two kinds of exception make four rounds; each must end in a plain 0 with the
  // object gone and no exception reaching the caller.
  for (UInt32 operation : {UInt32(kTestOpConstructor), UInt32(kTestOpCanHandleData)}) {
    for (bool other : {false, true}) {
      SCOPED_TRACE(std::to_string(operation) + (other ? " non-code" : " code"));
      script.throwIn = operation;
      script.throwOther = other;
      script.throwCode = kQelErrDataEnded;
      EXPECT_EQ(CanHandle(kSigned), 0);
      EXPECT_EQ(b.LiveObjects(), 0);
    }
  }
  // Initialize is not called for the throw-away object.
  script.throwIn = kTestOpInitialize;
  // throwOther is still true from the last round, so a call to Initialize would throw and turn
  // this 1 into 0.
  EXPECT_EQ(CanHandle(kSigned), 1);
}

TEST_F(FrameworkCreation, DocumentTypesAreFoundIgnoringCaseWithBadEntriesSkipped) {
  struct Case {
    const char* mimeType;
    const char* extension;
    Boolean expected;
  };
  const Case cases[] = {
      {"image/x-qeltest", "", 1},
      {"IMAGE/X-QELTEST", "", 1},
      {"image/x-qel-second", "", 1},  // declared as Image/X-Qel-Second
      {"", "qtst", 1},
      {"", "QtSt", 1},
      {"", "qt2", 1},                 // in an entry without MIME types, after a number
      {"image/x-qel-single", "", 0},  // declared, but not inside an array
      {"", "qsgl", 0},
      {"image/x-qel-bare", "", 0},  // an element that is not a dictionary
      {"qtst", "", 0},              // an extension is not a MIME type
      {"", "image/x-qeltest", 0},
      {"image/x-qeltes", "", 0},
      {"image/x-qeltest ", "", 0},
      {"caf\xC3\xA9", "", 0},  // not ASCII
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mimeType) + " | " + c.extension);
    EXPECT_EQ(CanHandle(kUnsigned, c.mimeType, c.extension), c.expected);
  }

  // The same search asked through the control functions on a live object, where a null string is
  // allowed and matches nothing.
  QelPluginRef object = MakeObject(NewHost());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(b.CanHandleMimeType(object, "Image/X-QelTest"), 1);
  EXPECT_EQ(b.CanHandleMimeType(object, nullptr), 0);
  EXPECT_EQ(b.CanHandleFileExtension(object, "QTST"), 1);
  EXPECT_EQ(b.CanHandleFileExtension(object, nullptr), 0);
}

TEST_F(FrameworkCreation, NullBundleWorksAndDeclaresNothing) {
  // Unsigned bytes with a type and an extension that the real bundle declares: without a bundle
  // there is nothing to search, so the answer is 0. The signed bytes below still pass, as the data
  // check needs no bundle.
  EXPECT_EQ(b.plugin.CanHandleData(nullptr, kUnsigned.data(), 8, "image/x-qeltest", "qtst"), 0);
  EXPECT_EQ(b.plugin.CanHandleData(nullptr, kSigned.data(), 8, "", ""), 1);

  QelPluginRef object = nullptr;
  ASSERT_EQ(Make(TestHost::Calls(), &object, nullptr), noErr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(Inspect(object).bundle, nullptr);
  EXPECT_EQ(b.CanHandleMimeType(object, "image/x-qeltest"), 0);
  EXPECT_EQ(b.CanHandleFileExtension(object, "qtst"), 0);
  b.plugin.FreeObject(object);
}

TEST_F(FrameworkCreation, ObjectKeepsAReferenceOnTheBundleForItsLifetime) {
  const CFIndex before = CFGetRetainCount(b.plugin.bundle);
  QelPluginRef object = MakeObject(NewHost());
  ASSERT_NE(object, nullptr);
  // One reference exactly: a second would outlive the object, and a missing one would let the
  // bundle go while the object still refers to it.
  EXPECT_EQ(CFGetRetainCount(b.plugin.bundle), before + 1);
  // Free also takes the object off the fixture's list; calling b.plugin.FreeObject directly would
  // have TearDown free it again.
  Free(object);
  EXPECT_EQ(CFGetRetainCount(b.plugin.bundle), before);
}

TEST_F(FrameworkCreation, MakeNewObjectRefusesAnIncompleteCallbackRecord) {
  const PluginHostCalls* good = TestHost::Calls();
  for (int missing = 0; missing < 5; ++missing) {
    SCOPED_TRACE(missing);
    // A fresh copy each round, so that just one entry is null: in round 3 only getData is missing.
    // A new required entry needs its own case here and a higher loop bound.
    PluginHostCalls calls = *good;
    switch (missing) {
      case 0: calls.gotRect = nullptr; break;
      case 1: calls.renderingDone = nullptr; break;
      case 2: calls.decodedChunk = nullptr; break;
      case 3: calls.getData = nullptr; break;
      case 4: calls.getEstimatedObjectBytes = nullptr; break;
    }
    // A non-null start value shows that a refusal clears the output instead of leaving it
    // untouched.
    QelPluginRef object = reinterpret_cast<QelPluginRef>(&calls);
    EXPECT_EQ(Make(&calls, &object, b.plugin.bundle), paramErr);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(b.LiveObjects(), 0);
  }
  QelPluginRef object = reinterpret_cast<QelPluginRef>(&script);
  EXPECT_EQ(Make(nullptr, &object, b.plugin.bundle), paramErr);
  EXPECT_EQ(object, nullptr);
  // With no place to return the object, creation must be refused, or the caller could never free
  // it.
  EXPECT_EQ(Make(good, nullptr, b.plugin.bundle), paramErr);
  EXPECT_EQ(b.LiveObjects(), 0);
}

// A refused record leaves the table installed before it serving the objects.
TEST_F(FrameworkCreation, RefusedRecordLeavesTheInstalledTableInPlace) {
  TestHost& host = NewHost(CountingBytes(64));
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);
  PluginHostCalls broken = *TestHost::Calls();
  broken.getData = nullptr;
  QelPluginRef other = nullptr;
  ASSERT_EQ(Make(&broken, &other, b.plugin.bundle), paramErr);

  EXPECT_EQ(b.plugin.DecodeObject(object), noErr);
  // One data call and one renderingDone reach the host, so the decode still ran through the first
  // table; in the broken one getData is null.
  EXPECT_EQ(host.dataCalls.size(), 1u);
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{noErr});
}

// The table is one for the whole plug-in: a second accepted record serves the objects made
// before it as well. Its entries count their calls and pass them on to the test hosts.
int sSecondDataCalls = 0;
int sSecondDoneCalls = 0;
OSErr SecondGetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                    unsigned char* dataComplete) {
  ++sSecondDataCalls;
  // Passing the call on lets the host record it as well, so the test can check both sides: one
  // call here is also one entry in host.dataCalls.
  return TestHost::Calls()->getData(object, buffer, offset, count, dataSize, dataComplete);
}
OSErr SecondRenderingDone(QelPluginRef object, OSErr error) {
  ++sSecondDoneCalls;
  return TestHost::Calls()->renderingDone(object, error);
}

TEST_F(FrameworkCreation, ASecondAcceptedRecordServesObjectsMadeBefore) {
  TestHost& host = NewHost(CountingBytes(64));
  QelPluginRef earlier = MakeObject(host);
  ASSERT_NE(earlier, nullptr);
  // A copy keeps the other three entries filled; an incomplete record would be refused.
  PluginHostCalls second = *TestHost::Calls();
  second.getData = SecondGetData;
  second.renderingDone = SecondRenderingDone;
  TestHost& laterHost = NewHost(CountingBytes(16));
  QelPluginRef later = nullptr;
  ASSERT_EQ(Make(&second, &later, b.plugin.bundle), noErr);
  // MakeObject attaches the earlier object itself; this one was made with Make, so it is attached
  // by hand before it is decoded.
  laterHost.Attach(later);

  EXPECT_EQ(b.plugin.DecodeObject(earlier), noErr);
  EXPECT_EQ(sSecondDataCalls, 1) << "the earlier object asks through the second record";
  EXPECT_EQ(sSecondDoneCalls, 1);
  EXPECT_EQ(host.dataCalls.size(), 1u);
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{noErr});
  EXPECT_EQ(b.plugin.DecodeObject(later), noErr);
  // The counter runs over both objects: 1 from earlier plus 1 from later, while each host has seen
  // just its own call.
  EXPECT_EQ(sSecondDataCalls, 2);
  EXPECT_EQ(laterHost.dataCalls.size(), 1u);
  b.plugin.FreeObject(later);
}

TEST_F(FrameworkCreation, FailuresWhileMakingLeaveNothingBehind) {
  struct Case {
    const char* name;
    UInt32 operation;
    bool other;
    OSErr code;
    OSErr expected;
  };
  const Case cases[] = {
      {"constructor code", kTestOpConstructor, false, 1234, 1234},
      {"constructor non-code", kTestOpConstructor, true, 0, paramErr},
      {"Initialize code", kTestOpInitialize, false, memFullErr, memFullErr},
      {"Initialize non-code", kTestOpInitialize, true, 0, paramErr},
      // No object came out, so a thrown 0 must not read as success.
      {"Initialize zero", kTestOpInitialize, false, noErr, paramErr},
  };
  const CFIndex retains = CFGetRetainCount(b.plugin.bundle);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bundle reads the script through the address given in SetUp, so these writes take effect
    // at the next call.
    script.throwIn = c.operation;
    script.throwOther = c.other;
    script.throwCode = c.code;
    QelPluginRef object = reinterpret_cast<QelPluginRef>(&script);
    EXPECT_EQ(Make(TestHost::Calls(), &object, b.plugin.bundle), c.expected);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(b.LiveObjects(), 0);
    // Covers the reference that a new object takes on the bundle: a failure in the constructor or
    // in Initialize must give it back.
    EXPECT_EQ(CFGetRetainCount(b.plugin.bundle), retains);
  }
}

TEST_F(FrameworkCreation, NullStringsAreKeptAsEmptyOnes) {
  QelPluginRef object = nullptr;
  ASSERT_EQ(b.plugin.MakeNewObject(b.plugin.bundle, TestHost::Calls(), 0, 0, nullptr, nullptr, &object), noErr);
  QelTestInspection fields = Inspect(object);
  EXPECT_STREQ(fields.initString1, "");
  EXPECT_STREQ(fields.initString2, "");
  b.plugin.FreeObject(object);
}

}  // namespace
