// The decode driver through QelPluginDecodeObject: what the host hears, what the entry point
// returns and what the object keeps, for every way a decoder can end.
#include <cstring>
#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "BundleFixture.h"
#include "RectOps.h"

namespace {

// Runs DecodeObject against a scripted decoder and a fake host, then checks three things against
// each other: the code returned, the calls the host recorded and the fields the object kept. A
// test puts its step list, and a stream buffer if it reads into one, into the shared script, makes
// an object for a host and starts the decode. Render then plays the steps and leaves counters and
// results in the script. The script holds plain pointers, so steps, texts and buffers must be in
// place before DecodeObject and stay alive until it returns.
class FrameworkDecode : public BundleTest {
 protected:
  // The script points into fSteps, so the pointer is taken after the move and a second call
  // replaces the earlier list. Keeping the vector in the fixture lets a test pass a braced
  // temporary. A step's text is still only a pointer to the caller's characters.
  void Steps(std::vector<QelTestStep> steps) {
    fSteps = std::move(steps);
    script.steps = fSteps.data();
    script.stepCount = static_cast<SInt32>(fSteps.size());
  }
  // The script borrows the vector's storage and takes its current size as the capacity. The caller
  // must keep the vector alive and must not resize it until the decode is over.
  void StreamInto(std::vector<uint8_t>& buffer) {
    script.streamBuffer = buffer.data();
    script.streamCapacity = static_cast<SInt32>(buffer.size());
  }
  // Turns the entry point's out parameter into a value, so that a test can compare it in one
  // expression.
  OSErr RenderingError(QelPluginRef object) {
    OSErr error = 0;
    b.plugin.GetObjectRenderingError(object, &error);
    return error;
  }

 private:
  std::vector<QelTestStep> fSteps;
};

// The rectangle starts as zeros and the text as null. A test that sets a rectangle or a comment
// fills in that field on the returned step.
QelTestStep Step(SInt32 kind, SInt32 a = 0, SInt32 b = 0) { return {kind, a, b, {0, 0, 0, 0}, nullptr}; }

// The complete good path. The host is asked for 4096, 4096 and 1808 bytes, which makes the three
// data calls expected for 10000 bytes.
TEST_F(FrameworkDecode, SuccessReadsEverythingReportsZeroAndFreesTheCache) {
  TestHost& host = NewHost(CountingBytes(10000));
  std::vector<uint8_t> stream(16384);
  StreamInto(stream);
  Steps({Step(kTestStepReadStream, 4096)});
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);
  // Counted after the object is made, so the object's own blocks belong to the baseline and a
  // difference can come only from the decode.
  const SInt32 blocksBefore = QelLiveBlockCount();

  EXPECT_EQ(b.plugin.DecodeObject(object), noErr);

  // Must hold before the comparison below, which reads 10000 bytes. The buffer has room for 16384,
  // so a decoder that read too much would show up here as a larger length.
  ASSERT_EQ(script.streamLength, 10000);
  EXPECT_EQ(std::memcmp(stream.data(), host.data.data(), 10000), 0);
  EXPECT_EQ(script.results[0].readOffset, 10000);
  // One host call for the first cache fill and one for each further 4096-byte window.
  EXPECT_EQ(host.dataCalls.size(), 3u);
  // Comparing with a one-element vector checks the number of reports as well as the code.
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{noErr});
  EXPECT_EQ(RenderingError(object), noErr);
  EXPECT_EQ(script.renderCalls, 1);
  EXPECT_EQ(script.disposeDecodingDataCalls, 1);
  // A thread was recorded while Render ran, yet the object's decodingThread is 0 again afterwards.
  // A finished decode has to clear it.
  EXPECT_NE(script.threadInRender, 0u);
  QelTestInspection fields = Inspect(object);
  EXPECT_EQ(fields.decodingThread, 0u);
  EXPECT_EQ(fields.renderingDone, 1);
  EXPECT_EQ(QelLiveBlockCount(), blocksBefore) << "the cache outlived the decode";
}

// How each ending of Render is converted: the host hears the code converted once, the entry
// point returns it converted twice (the base conversion is stable, so both agree).
TEST_F(FrameworkDecode, RenderOutcomesAreConvertedReportedAndReturned) {
  // Keeps two codes apart: the one caught around Render, which the object stores raw, and the
  // converted one that the host and the caller see.
  struct Case {
    const char* name;
    QelTestStep step;
    OSErr decodeError;  // as caught around Render
    OSErr reported;     // renderingDone and GetRenderingError
  };
  // Code 5 shows the difference: decodeError stays 5, while the report, the return value and the
  // rendering error become kQelErrDecodeFailed. Codes 1200, 1207 and 1210 and the negative ones
  // come through unchanged. An exception that carries no code is already kQelErrDecodeFailed when
  // it is caught.
  const Case cases[] = {
      // clang-format off
      {"code 1200", Step(kTestStepThrowCode, 1200), 1200, 1200},
      {"code 1207", Step(kTestStepThrowCode, 1207), 1207, 1207},
      {"code 1210", Step(kTestStepThrowCode, 1210), 1210, 1210},
      {"code 5", Step(kTestStepThrowCode, 5), 5, kQelErrDecodeFailed},
      {"code 1206", Step(kTestStepThrowCode, 1206), 1206, kQelErrDecodeFailed},
      {"platform -108", Step(kTestStepThrowCode, memFullErr), memFullErr, memFullErr},
      {"non-code", Step(kTestStepThrowOther), kQelErrDecodeFailed, kQelErrDecodeFailed},
      {"ThrowWithError(-43)", Step(kTestStepThrowWithError, -43), -43, -43},
      {"ThrowWithError(1203)", Step(kTestStepThrowWithError, 1203), 1203, kQelErrDecodeFailed},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case starts with an empty renderingDone, so the one-element comparison
    // below sees this case's report alone.
    TestHost& host = NewHost(CountingBytes(100));
    Steps({c.step});
    QelPluginRef object = MakeObject(host);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(b.plugin.DecodeObject(object), c.reported);
    EXPECT_EQ(host.renderingDone, std::vector<OSErr>{c.reported});
    EXPECT_EQ(RenderingError(object), c.reported);
    QelTestInspection fields = Inspect(object);
    EXPECT_EQ(fields.decodeError, c.decodeError);
    EXPECT_EQ(fields.renderingError, c.reported);
    EXPECT_EQ(fields.decodingThread, 0u);
  }
}

// An error of zero thrown out of Render still stops the remaining steps, but the decode ends as
// noErr and keeps what was done before the throw.
TEST_F(FrameworkDecode, ThrowWithErrorZeroEndsRenderEarlyAsASuccess) {
  TestHost& host = NewHost(CountingBytes(100));
  QelTestStep setRect = Step(kTestStepSetRect);
  setRect.rect = {0, 0, 20, 30};
  QelTestStep setComment = Step(kTestStepSetComment);
  setComment.text = "never set";
  Steps({setRect, Step(kTestStepThrowWithError, 0), setComment});
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);

  EXPECT_EQ(b.plugin.DecodeObject(object), noErr);
  // The throwing step is not counted: the rectangle step makes 1, and the comment step after the
  // throw is not reached. That is why the rectangle arrives at the host and the comment stays
  // empty.
  EXPECT_EQ(script.stepsDone, 1);
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{noErr});
  EXPECT_EQ(host.gotRects, std::vector<Rect>{setRect.rect});
  EXPECT_STREQ(Inspect(object).comment, "");
}

TEST_F(FrameworkDecode, WithoutADataSourceDecodeFailsWithMinus50AndReportsNothing) {
  TestHost& host = NewHost(CountingBytes(100));
  // A marker step. If Render ran in spite of the missing source, its 1202 would come back instead
  // of paramErr.
  Steps({Step(kTestStepThrowCode, 1202)});
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);
  b.DropDataSource(object);

  EXPECT_EQ(b.plugin.DecodeObject(object), paramErr);
  EXPECT_EQ(script.renderCalls, 0);
  EXPECT_TRUE(host.renderingDone.empty());
  EXPECT_TRUE(host.dataCalls.empty());
  // The refused call leaves the object in its initial state, as if no decode had been tried.
  EXPECT_EQ(RenderingError(object), kQelErrNotFinished);
}

// The first cache fill happens before Render, outside the part that converts and reports errors.
// The host's code therefore goes straight back to the caller, renderingDone is not called and the
// object still counts as not finished.
TEST_F(FrameworkDecode, HostErrorInTheFirstFillLeavesDecodeBeforeRender) {
  TestHost& host = NewHost(CountingBytes(100));
  // Calls are counted from 1, so this fails the very first data request.
  host.failAtCall = 1;
  host.failCode = ioErr;
  Steps({Step(kTestStepReadStream, 4096)});
  // Taken before the object exists, unlike in the success test, because the object itself is freed
  // before the second count.
  const SInt32 blocksBefore = QelLiveBlockCount();
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);

  EXPECT_EQ(b.plugin.DecodeObject(object), ioErr);
  EXPECT_EQ(script.renderCalls, 0);
  EXPECT_TRUE(host.renderingDone.empty());
  EXPECT_EQ(RenderingError(object), kQelErrNotFinished);
  QelTestInspection fields = Inspect(object);
  EXPECT_EQ(fields.renderingDone, 0);
  EXPECT_NE(fields.decodingThread, 0u);  // the decode never reached its end
  Free(object);                          // frees the cache the source still holds
  EXPECT_EQ(QelLiveBlockCount(), blocksBefore);
}

// The same kind of host failure, one call later. The first fill succeeds and the second request
// fails while Render is reading, so this time the error is caught, stored and reported. As a
// negative code, -39 passes the conversion unchanged.
TEST_F(FrameworkDecode, HostErrorDuringRenderIsReportedAsTheHostsCode) {
  TestHost& host = NewHost(CountingBytes(10000));
  host.failAtCall = 2;
  host.failCode = -39;
  std::vector<uint8_t> stream(16384);
  StreamInto(stream);
  Steps({Step(kTestStepReadStream, 4096)});
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);

  EXPECT_EQ(b.plugin.DecodeObject(object), -39);
  EXPECT_EQ(host.renderingDone, std::vector<OSErr>{-39});
  EXPECT_EQ(script.streamLength, 4096);  // the first chunk came from the cache
}

// The host may query the object from inside its data callback; it sees the decode as far as
// it has got.
TEST_F(FrameworkDecode, QueriesDuringTheDecodeSeeItsProgress) {
  TestHost& host = NewHost(CountingBytes(10000));
  QelTestStep setRect = Step(kTestStepSetRect);
  setRect.rect = {0, 0, 50, 60};
  // The order matters: the rectangle is set between the two data calls. Offset 8000 lies outside
  // the first 4096 cached bytes, so the read there forces a second call.
  Steps({setRect, Step(kTestStepSkipToOffset, 8000), Step(kTestStepReadUChar, 0, 1)});
  std::vector<std::pair<Boolean, OSErr>> seen;
  // Runs inside the host's data callback, while DecodeObject is still on the stack. It captures
  // locals by reference, so they must outlive the decode.
  host.onGetData = [&](TestHost& h) {
    OSErr error = 0;
    b.plugin.GetObjectRenderingError(h.Object(), &error);
    seen.emplace_back(b.plugin.HaveObjectDimensions(h.Object()), error);
  };
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);

  EXPECT_EQ(b.plugin.DecodeObject(object), noErr);
  ASSERT_EQ(seen.size(), 2u);  // the first fill, then the refill at 8000
  // The first fill comes before Render, so there are no dimensions yet. At the refill the
  // rectangle step has run and the dimensions are there, but the rendering error stays at not
  // finished until the decode ends.
  EXPECT_EQ(seen[0], std::make_pair(Boolean(0), OSErr(kQelErrNotFinished)));
  EXPECT_EQ(seen[1], std::make_pair(Boolean(1), OSErr(kQelErrNotFinished)));
  // Results are indexed by step, so 2 is the read after the skip. The counting pattern gives 8000
  // - 31 * 256 = 64 at that offset.
  EXPECT_EQ(script.results[2].value, 8000 % 256);
  EXPECT_EQ(b.plugin.HaveObjectDimensions(object), 1);
}

TEST_F(FrameworkDecode, EverySetDisplayRectIsReported) {
  TestHost& host = NewHost();
  QelTestStep first = Step(kTestStepSetRect);
  first.rect = {0, 0, 10, 10};
  QelTestStep second = Step(kTestStepSetRect);
  second.rect = {0, 0, 20, 40};
  // The same rectangle is set twice on purpose: a repeated value is reported again and not merged
  // with the one before. The object keeps the last one.
  Steps({first, first, second});
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);

  EXPECT_EQ(b.plugin.DecodeObject(object), noErr);
  EXPECT_EQ(host.gotRects, (std::vector<Rect>{first.rect, first.rect, second.rect}));
  EXPECT_EQ(Inspect(object).displayRect, second.rect);
  EXPECT_EQ(b.plugin.HaveObjectDimensions(object), 1);
}

// Reading through the exported C functions inside Render reaches the object's data source.
TEST_F(FrameworkDecode, DecoderReadsThroughTheExportedFunctions) {
  // 0x82 at index 1 and 0xF5 at index 4 have their top bit set, so a mix-up of signed and unsigned
  // reads changes the results. 0x2A at index 9 is the target of the search step.
  const std::vector<uint8_t> bytes = {0x01, 0x82, 0x03, 0x04, 0xF5, 0x06, 0x07, 0x08, 0x09, 0x2A, 0x0B, 0x0C};
  TestHost& host = NewHost(bytes);
  std::vector<uint8_t> stream(16);
  StreamInto(stream);
  // For the typed reads, a last argument of 1 moves the offset past the value and 0 leaves it in
  // place. The offsets noted on the steps build on each other, so changing one step shifts those
  // after it.
  Steps({Step(kTestStepReadUChar, 0, 1),        // 0x01, offset 1
         Step(kTestStepReadChar, 0, 0),         // 0x82 as a signed char, offset stays
         Step(kTestStepReadShort, 0, 1),        // bytes 1-2, offset 3
         Step(kTestStepReadULong, 0, 0),        // bytes 3-6
         Step(kTestStepReadULongNative, 0, 1),  // the same bytes, offset 7
         Step(kTestStepSkipTo, 0x2A, 1),        // two bytes on, offset 9
         Step(kTestStepSkipBytes, -4),          // offset 5
         Step(kTestStepReadAvailable, 4, 0),    // bytes 5-8, offset stays
         Step(kTestStepSkipFromEnd, 2),         // offset 10
         Step(kTestStepReadLong, 0, 1)});       // only 2 bytes left: 1200
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);

  EXPECT_EQ(b.plugin.DecodeObject(object), kQelErrNotAvailable);
  // Nine of the ten steps finish; the last wants 4 bytes with 2 left and ends the decode with
  // kQelErrNotAvailable. The results below are valid only for finished steps, hence the assert.
  ASSERT_EQ(script.stepsDone, 9);
  // Builds the expected value from the same bytes in the machine's own byte order, so the test
  // holds on either kind. Bytes 1-2 are 82 03, which is 0x0382 = 898 on a little-endian machine.
  // memcpy is used because the positions need not be aligned. Two bytes are read as signed, four
  // as unsigned.
  auto native = [&](size_t at, size_t n) {
    SInt64 v = 0;
    if (n == 2) {
      SInt16 s;
      std::memcpy(&s, &bytes[at], 2);
      v = s;
    } else {
      UInt32 u;
      std::memcpy(&u, &bytes[at], 4);
      v = u;
    }
    return v;
  };
  EXPECT_EQ(script.results[0].value, 0x01);
  EXPECT_EQ(script.results[0].readOffset, 1);
  // The signed read gives -126; an unsigned one would give 130.
  EXPECT_EQ(script.results[1].value, static_cast<signed char>(0x82));
  EXPECT_EQ(script.results[1].readOffset, 1);
  EXPECT_EQ(script.results[2].value, native(1, 2));
  EXPECT_EQ(script.results[2].readOffset, 3);
  EXPECT_EQ(script.results[3].value, native(3, 4));
  EXPECT_EQ(script.results[3].readOffset, 3);
  EXPECT_EQ(script.results[4].value, script.results[3].value);
  EXPECT_EQ(script.results[4].readOffset, 7);
  // The search step returns the distance it moved: from offset 7 over 0x08 and 0x09 to the 0x2A at
  // 9.
  EXPECT_EQ(script.results[5].value, 2);
  EXPECT_EQ(script.results[5].readOffset, 9);
  EXPECT_EQ(script.results[6].readOffset, 5);
  EXPECT_EQ(script.results[7].count, 4);
  EXPECT_EQ(script.results[7].readOffset, 5);
  // The four bytes at offsets 5 to 8 are copied to the start of the stream buffer.
  EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 4),
            std::vector<uint8_t>(bytes.begin() + 5, bytes.begin() + 9));
  // Counted from the end: 12 bytes less 2 is offset 10.
  EXPECT_EQ(script.results[8].readOffset, 10);
}

TEST_F(FrameworkDecode, CommentAndStringsAreCutTo255Characters) {
  const std::string longComment(300, 'c');
  TestHost& host = NewHost();
  QelTestStep setComment = Step(kTestStepSetComment);
  setComment.text = longComment.c_str();
  Steps({setComment});
  // 400 is far over the limit and 256 is one over it, so the boundary itself is covered.
  const std::string long1(400, '1'), long2(256, '2');
  QelPluginRef object = nullptr;
  // Called directly to pass strings of its own. The test must therefore attach the host before
  // decoding and free the object at the end.
  ASSERT_EQ(b.plugin.MakeNewObject(b.plugin.bundle, TestHost::Calls(), 1, 2, long1.c_str(), long2.c_str(), &object),
            noErr);
  host.Attach(object);
  ASSERT_EQ(b.plugin.DecodeObject(object), noErr);

  QelTestInspection fields = Inspect(object);
  EXPECT_EQ(std::string(fields.comment), longComment.substr(0, 255));
  EXPECT_EQ(std::string(fields.initString1), long1.substr(0, 255));
  EXPECT_EQ(std::string(fields.initString2), long2.substr(0, 255));

  // With a limit of 10 the text fills indexes 0 to 9 and the terminator goes to 10. The filler at
  // 11 must survive, so a caller's buffer needs one byte more than the limit it passes.
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  b.plugin.GetObjectComment(object, buffer, 10);
  EXPECT_EQ(std::string(buffer), std::string(10, 'c'));
  EXPECT_EQ(buffer[11], '#');  // exactly maxChars + 1 bytes written
  b.plugin.FreeObject(object);
}

// Zero and negative codes pass unchanged, and so do the positive codes 1200, 1202, 1207, 1209 and
// 1210. The other positive codes tried become 1202.
TEST_F(FrameworkDecode, ConvertErrorOfTheBase) {
  QelPluginRef object = MakeObject(NewHost());
  ASSERT_NE(object, nullptr);
  // Includes both ends of the 16-bit range and the close neighbours of the kept codes, such as
  // 1201, 1206 and 1208. Since 1202 maps to itself, converting a second time changes nothing.
  const std::pair<SInt16, OSErr> cases[] = {
      // clang-format off
      {0, 0},         {1200, 1200},     {1202, 1202},       {1207, 1207},     {1209, 1209},
      {1210, 1210},   {-108, -108},     {-50, -50},         {-32768, -32768}, {1, 1202},
      {5, 1202},      {1201, 1202},     {1203, 1202},       {1206, 1202},     {1208, 1202},
      {32767, 1202},
      // clang-format on
  };
  for (auto [code, expected] : cases) EXPECT_EQ(b.ConvertError(object, code), expected) << "code " << code;
}

// With 0 as the second argument the object remembers the host's answer; with 1 it goes to the
// host. The three calls on the first object therefore make two host calls.
TEST_F(FrameworkDecode, EstimateIsAskedOnceUnlessTheHostAnswersMinusOne) {
  TestHost& knowing = NewHost();
  knowing.estimate = 500;
  QelPluginRef first = MakeObject(knowing);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(b.Estimate(first, 0), 500);
  EXPECT_EQ(b.Estimate(first, 0), 500);
  EXPECT_EQ(knowing.estimateCalls, 1);
  EXPECT_EQ(b.Estimate(first, 1), 500);  // the direct report asks every time
  EXPECT_EQ(knowing.estimateCalls, 2);

  TestHost& unknowing = NewHost();
  unknowing.estimate = -1;
  QelPluginRef second = MakeObject(unknowing);
  ASSERT_NE(second, nullptr);
  // -1 is also what a fresh object holds before it has asked, so it cannot be remembered as an
  // answer, and both calls reach the host.
  EXPECT_EQ(b.Estimate(second, 0), -1);
  EXPECT_EQ(b.Estimate(second, 0), -1);
  EXPECT_EQ(unknowing.estimateCalls, 2);
}

}  // namespace

// A host that starts a decode of the same object from inside a data call of the running one
// (the first fill, or a refill while Render reads) is refused; the running decode goes on
// undisturbed and delivers every byte.
TEST_F(FrameworkDecode, DecodeFromInsideItsOwnDataCallIsRefused) {
  // 1 is the fill before Render, 2 is the first refill inside Render.
  for (size_t atCall : {1u, 2u}) {
    SCOPED_TRACE(atCall);
    TestHost& host = NewHost(CountingBytes(10000));
    std::vector<uint8_t> stream(16384);
    StreamInto(stream);
    Steps({Step(kTestStepReadStream, 4096)});
    // The script is shared by both turns of the loop, so the counters of the first must not run
    // into the second.
    script.renderCalls = 0;
    script.streamLength = 0;
    std::vector<OSErr> inner;
    bool tried = false;
    host.onGetData = [&](TestHost& h) {
      // The hook runs before the current call is added to dataCalls, hence the + 1: at the first
      // call the size is still 0. The tried flag prevents a recursion, because a nested decode
      // that did read would come back here with the size unchanged.
      if (tried || h.dataCalls.size() + 1 != atCall) return;
      tried = true;
      inner.push_back(b.plugin.DecodeObject(h.Object()));
    };
    QelPluginRef object = MakeObject(host);
    ASSERT_NE(object, nullptr);

    EXPECT_EQ(b.plugin.DecodeObject(object), noErr);
    // One attempt, refused with paramErr. The checks below show that the outer decode still
    // rendered once and reported once.
    EXPECT_EQ(inner, std::vector<OSErr>{paramErr});
    EXPECT_EQ(script.renderCalls, 1);
    ASSERT_EQ(script.streamLength, 10000);
    EXPECT_EQ(std::memcmp(stream.data(), host.data.data(), 10000), 0);
    EXPECT_EQ(host.renderingDone, std::vector<OSErr>{noErr});
    EXPECT_EQ(RenderingError(object), noErr);
  }
}

// A decode that has finished is not run again: a second call ends as the first did, without
// reading or reporting anything more. One that never got past the first fill runs afresh.
TEST_F(FrameworkDecode, SecondDecodeKeepsTheFinishedOutcome) {
  // failAtCall counts from 1, so 0 means that no call fails. first and second are the codes
  // returned by the two DecodeObject calls.
  struct Case {
    const char* name;
    std::vector<QelTestStep> steps;
    int failAtCall;
    OSErr first, second;
    size_t reports;  // renderingDone calls after both
  };
  // In the last case the first decode ends with ioErr and without a report. The second gets past
  // the failed call number and succeeds, so there is one report in total, as in the other two
  // cases.
  const Case cases[] = {
      // clang-format off
      {"success", {Step(kTestStepReadStream, 4096)}, 0, noErr, noErr, 1},
      {"decoder failure", {Step(kTestStepThrowCode, 5)}, 0, kQelErrDecodeFailed, kQelErrDecodeFailed, 1},
      {"host error in the first fill", {Step(kTestStepReadStream, 4096)}, 1, ioErr, noErr, 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost& host = NewHost(CountingBytes(5000));
    host.failAtCall = c.failAtCall;
    Steps(c.steps);
    std::vector<uint8_t> stream(16384);
    StreamInto(stream);
    script.renderCalls = 0;
    script.streamLength = 0;
    QelPluginRef object = MakeObject(host);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(b.plugin.DecodeObject(object), c.first);
    const size_t callsAfterFirst = host.dataCalls.size();
    const OSErr reportedFirst = RenderingError(object);
    EXPECT_EQ(b.plugin.DecodeObject(object), c.second);
    EXPECT_EQ(host.renderingDone.size(), c.reports);
    // Holds in each case for a different reason: a finished decode is not repeated, and one that
    // failed in the first fill had not reached Render.
    EXPECT_EQ(script.renderCalls, 1);
    // The host error case is left out because its second decode does read again and moves the
    // rendering error from not finished to noErr.
    if (c.failAtCall == 0) {
      EXPECT_EQ(host.dataCalls.size(), callsAfterFirst) << "nothing read again";
      EXPECT_EQ(RenderingError(object), reportedFirst);
    }
  }
}
