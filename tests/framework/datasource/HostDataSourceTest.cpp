// The host-fed data source, counting host calls: cache hits and refills, the bypass for
// large reads, the end of complete data, host errors, end-relative positioning, life without
// a cache, and hosts that report counts they should not.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <qelplatform/QelPlatformHost.h>

#include "StubPlugin.h"
#include "TestHost.h"
#include "datasource/QelDataSource.h"
#include "host/HostCalls.h"

namespace {

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return v;
}

class DataSourceHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SetupPluginHostCalls(TestHost::Calls()), 1);
    fBlocks = QelLiveBlockCount();
  }
  void TearDown() override { QelClearAllocationFailure(); }

  void Serve(std::vector<uint8_t> data) {
    host.data = std::move(data);
    host.Attach(&plugin);
  }
  size_t Calls() const { return host.dataCalls.size(); }
  // The bytes of the served data from offset, for comparing with what a read delivered.
  std::vector<uint8_t> Expected(SInt32 offset, SInt32 count) const {
    return std::vector<uint8_t>(host.data.begin() + offset, host.data.begin() + offset + count);
  }

  StubPlugin plugin;
  TestHost host{{}};
  QelPluginDataSource source{plugin};
  SInt32 fBlocks = 0;
};

TEST_F(DataSourceHost, PrepareFillsTheCacheWithOneCallAndSmallReadsHitIt) {
  Serve(Counting(10000));
  source.PrepareDataSource();
  ASSERT_EQ(Calls(), 1u);
  EXPECT_EQ(host.dataCalls[0].offset, 0);
  EXPECT_EQ(host.dataCalls[0].asked, 4096);
  EXPECT_FALSE(host.dataCalls[0].nullBuffer);
  EXPECT_EQ(source.fCacheCapacity, 4096);
  EXPECT_EQ(source.fCacheLength, 4096);
  EXPECT_EQ(source.fDataSize, 10000);
  EXPECT_EQ(source.fDataComplete, 0);

  std::vector<uint8_t> buffer(4096);
  source.ReadBytes(8, buffer.data(), 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 8), Expected(0, 8));
  source.ReadBytes(4096, buffer.data(), 0);
  EXPECT_EQ(buffer, Expected(0, 4096));
  UInt32 value;
  source.SkipToOffset(4092);
  source.ReadULong(&value, 1);
  EXPECT_EQ(Calls(), 1u);  // all from the cache
}

TEST_F(DataSourceHost, LargeReadBypassesTheCacheWithOneCall) {
  Serve(Counting(10000));
  source.PrepareDataSource();
  std::vector<uint8_t> buffer(5000);
  SInt32 count = 5000;
  source.SkipToOffset(100);
  source.ReadAvailableBytes(&count, buffer.data(), 1);
  ASSERT_EQ(Calls(), 2u);
  EXPECT_EQ(host.dataCalls[1].offset, 100);
  EXPECT_EQ(host.dataCalls[1].asked, 5000);
  EXPECT_EQ(count, 5000);
  EXPECT_EQ(buffer, Expected(100, 5000));
  EXPECT_EQ(source.fReadOffset, 5100);
  EXPECT_EQ(source.fCacheOffset, 0);  // the cache as it was
  EXPECT_EQ(source.fCacheLength, 4096);
}

TEST_F(DataSourceHost, MissesRefillTheWholeCacheFromTheMissedOffset) {
  Serve(Counting(10000));
  source.PrepareDataSource();
  std::vector<uint8_t> buffer(100);
  source.SkipToOffset(4050);
  source.ReadBytes(100, buffer.data(), 0);
  ASSERT_EQ(Calls(), 2u);
  EXPECT_EQ(host.dataCalls[1].offset, 4050);
  EXPECT_EQ(host.dataCalls[1].asked, 4096);
  EXPECT_EQ(buffer, Expected(4050, 100));
  EXPECT_EQ(source.fCacheOffset, 4050);

  // A typed read across the cache end refills from its own offset.
  source.SkipToOffset(4050 + 4094);
  SInt32 value;
  source.ReadLong(&value, 0);
  ASSERT_EQ(Calls(), 3u);
  EXPECT_EQ(host.dataCalls[2].offset, 4050 + 4094);
  SInt32 expected;
  std::memcpy(&expected, &host.data[4050 + 4094], 4);
  EXPECT_EQ(value, expected);
}

TEST_F(DataSourceHost, ReadsOverTheEndOfCompleteDataComeBackShorter) {
  Serve(Counting(10000));
  source.PrepareDataSource();
  std::vector<uint8_t> buffer(4096);
  SInt32 counts[4];
  OSErr results[4];
  for (int i = 0; i < 4; ++i) {
    counts[i] = 4096;
    source.ReadByteStream(&counts[i], buffer.data(), 0);
    results[i] = source.fLastError;
  }
  EXPECT_EQ(counts[0], 4096);
  EXPECT_EQ(counts[1], 4096);
  EXPECT_EQ(counts[2], 1808);
  EXPECT_EQ(results[2], noErr);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1808), Expected(8192, 1808));
  EXPECT_EQ(counts[3], 0);  // at the very end: nothing, and the host's answer
  EXPECT_EQ(results[3], kQelErrDataEnded);
  EXPECT_EQ(source.fReadOffset, 10000);
  EXPECT_EQ(source.fDataComplete, 1);
  EXPECT_EQ(Calls(), 4u);

  // A typed read that the data cannot serve.
  source.SkipToOffset(9998);
  SInt32 value = 3;
  EXPECT_THROW(source.ReadLong(&value, 1), OSErr);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(source.fLastError, kQelErrNotAvailable);
  EXPECT_EQ(source.fReadOffset, 9998);
}

// A host error is thrown unchanged and leaves the offset and fLastError alone. A refill that
// fails has already let the host write into the cache block, so the cache then holds nothing
// (it never describes its old range over bytes of another one); the bypass leaves it alone.
TEST_F(DataSourceHost, HostErrorsAreThrownAndAFailedRefillEmptiesTheCache) {
  Serve(Counting(10000));
  source.PrepareDataSource();
  source.fLastError = 55;
  std::vector<uint8_t> buffer(5000);
  source.SkipToOffset(6000);
  struct Case {
    SInt32 count;
    int failAtCall;
    SInt32 cacheLength;
  };
  for (const Case& c : {Case{100, 2, 0}, Case{5000, 3, 0}}) {  // a refill, then the bypass
    SCOPED_TRACE(c.count);
    host.failAtCall = c.failAtCall;
    host.failCode = -39;
    try {
      source.ReadBytes(c.count, buffer.data(), 1);
      ADD_FAILURE() << "the host error was not thrown";
    } catch (OSErr e) {
      EXPECT_EQ(e, -39);
    }
    EXPECT_EQ(source.fLastError, 55);
    EXPECT_EQ(source.fReadOffset, 6000);
    EXPECT_EQ(source.fCacheLength, c.cacheLength);
  }
  host.failAtCall = 4;
  unsigned char u;
  EXPECT_THROW(source.ReadUChar(&u, 1), OSErr);
  // Once the host answers again, the bytes read are the data's own.
  host.failAtCall = 0;
  source.SkipToOffset(0);
  source.ReadBytes(100, buffer.data(), 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 100), Expected(0, 100));
}

// A host that delivers in pieces and fails part way through a refill has overwritten the start
// of the cache block with bytes of the new range: reading the old range afterwards must give
// the old range's bytes, not those.
// A host that keeps saying "complete" once everything has arrived, while it still hands the
// bytes over in pieces, is asked again up to the size it reported: reads get all their bytes.
TEST_F(DataSourceHost, APieceLimitedHostWhoseDataAreCompleteIsAskedUpToTheSize) {
  Serve(Counting(10000));
  host.pieceSize = 700;
  host.completeStaysSet = true;
  source.PrepareDataSource();
  std::vector<uint8_t> buffer(4096);
  SInt32 count = 4096;
  source.ReadByteStream(&count, buffer.data(), 1);  // in the cache
  EXPECT_EQ(count, 4096);
  source.SkipToOffset(9000);
  count = 4096;
  source.ReadByteStream(&count, buffer.data(), 1);  // reaches the end: complete is now set
  EXPECT_EQ(count, 1000);
  source.SkipToOffset(100);
  count = 4096;
  source.ReadByteStream(&count, buffer.data(), 1);  // complete, but 4096 bytes remain from 100
  EXPECT_EQ(count, 4096);
  EXPECT_EQ(buffer, Expected(100, 4096));
}

TEST_F(DataSourceHost, AHostFailingPartWayThroughARefillInPiecesLeavesNoStaleCache) {
  Serve(Counting(10000));
  host.pieceSize = 1000;
  source.PrepareDataSource();  // calls 1 to 5 fill offsets 0..4095
  std::vector<uint8_t> buffer(100);
  host.failAtCall = 8;  // the refill from 6000 gets two pieces, then fails
  host.failCode = -39;
  source.SkipToOffset(6000);
  EXPECT_THROW(source.ReadBytes(100, buffer.data(), 1), OSErr);
  host.failAtCall = 0;
  source.SkipToOffset(0);
  source.ReadBytes(100, buffer.data(), 1);
  EXPECT_EQ(buffer, Expected(0, 100));
}

TEST_F(DataSourceHost, ErrorInTheFirstFillIsThrownAndTheCacheFreedLater) {
  Serve(Counting(100));
  host.failAtCall = 1;
  host.failCode = -36;
  EXPECT_THROW(source.PrepareDataSource(), OSErr);
  EXPECT_EQ(QelLiveBlockCount(), fBlocks + 1);
  // A second prepare replaces the cache instead of losing it.
  host.failAtCall = 0;
  source.PrepareDataSource();
  EXPECT_EQ(QelLiveBlockCount(), fBlocks + 1);
  EXPECT_EQ(source.fCacheLength, 100);
  source.TerminateDataSource();
  source.TerminateDataSource();
  EXPECT_EQ(QelLiveBlockCount(), fBlocks);
  EXPECT_EQ(source.fCacheCapacity, 0);
  EXPECT_EQ(source.fCacheHandle, nullptr);
}

TEST_F(DataSourceHost, PositionFromTheEndAsksTheHostForTheSize) {
  Serve(Counting(10000));
  source.SkipToOffsetFromBufferEnd(12);
  ASSERT_EQ(Calls(), 1u);
  EXPECT_TRUE(host.dataCalls[0].nullBuffer);
  EXPECT_EQ(host.dataCalls[0].offset, -12);
  EXPECT_EQ(host.dataCalls[0].asked, 0);
  EXPECT_EQ(source.fReadOffset, 10000 - 12);
  EXPECT_EQ(source.fLastError, noErr);

  host.failAtCall = 2;
  host.failCode = -36;
  EXPECT_THROW(source.SkipToOffsetFromBufferEnd(1), OSErr);
  EXPECT_EQ(source.fReadOffset, 10000 - 12);
}

TEST_F(DataSourceHost, WithoutMemoryForTheCacheReadsGoToTheHost) {
  Serve(Counting(10000));
  QelFailAllocationAfter(1);
  source.PrepareDataSource();
  QelClearAllocationFailure();
  EXPECT_EQ(source.fCacheHandle, nullptr);
  EXPECT_EQ(source.fCacheCapacity, 0);
  EXPECT_EQ(Calls(), 0u);

  unsigned char byte = 0;
  source.SkipToOffset(300);
  source.ReadBytes(1, &byte, 1);
  ASSERT_EQ(Calls(), 1u);
  EXPECT_FALSE(host.dataCalls[0].nullBuffer);
  EXPECT_EQ(host.dataCalls[0].asked, 1);
  EXPECT_EQ(byte, host.data[300]);

  // Nothing to read, nothing to touch: no call.
  SInt32 count = 0;
  EXPECT_EQ(source.GetBytes(&byte, 301, &count), noErr);
  EXPECT_EQ(Calls(), 1u);
  // A typed read has no storage to read from.
  UInt16 value = 9;
  try {
    source.ReadUShort(&value, 1);
    ADD_FAILURE() << "a typed read without a cache did not throw";
  } catch (OSErr e) {
    EXPECT_EQ(e, kQelErrNotAvailable);
  }
  EXPECT_EQ(value, 9);
  EXPECT_EQ(source.fLastError, kQelErrNotAvailable);
  EXPECT_EQ(Calls(), 1u);
  EXPECT_EQ(QelLiveBlockCount(), fBlocks);
}

TEST_F(DataSourceHost, BadOffsetsCountsAndBuffersNeverReachTheHost) {
  Serve(Counting(100));
  source.PrepareDataSource();
  uint8_t buffer[16];
  SInt32 count = 4;
  EXPECT_EQ(source.GetBytes(buffer, -3, &count), kQelErrNotAvailable);
  EXPECT_EQ(count, 0) << "nothing was delivered";
  count = -4;
  EXPECT_EQ(source.GetBytes(buffer, 5000, &count), paramErr);
  EXPECT_EQ(count, 0);
  count = 8000;
  EXPECT_EQ(source.GetBytes(nullptr, 0, &count), paramErr);
  EXPECT_EQ(count, 0);
  source.SkipToOffset(-2);
  SInt16 value;
  EXPECT_THROW(source.ReadShort(&value, 0), OSErr);
  EXPECT_EQ(Calls(), 1u);
}

TEST_F(DataSourceHost, HostLimitedToSmallPiecesIsAskedForTheRest) {
  Serve(Counting(10000));
  host.pieceSize = 1000;
  source.PrepareDataSource();
  ASSERT_EQ(Calls(), 5u);  // 1000 + 1000 + 1000 + 1000 + 96
  EXPECT_EQ(host.dataCalls[1].offset, 1000);
  EXPECT_EQ(host.dataCalls[1].asked, 3096);
  EXPECT_EQ(host.dataCalls[4].asked, 96);
  EXPECT_EQ(source.fCacheLength, 4096);

  std::vector<uint8_t> buffer(5000);
  SInt32 count = 5000;
  source.SkipToOffset(4900);
  source.ReadAvailableBytes(&count, buffer.data(), 1);
  EXPECT_EQ(count, 5000);
  EXPECT_EQ(buffer, Expected(4900, 5000));
  EXPECT_EQ(Calls(), 10u);

  // The last piece reaches the end and marks the data complete: no further call.
  count = 1000;
  source.SkipToOffset(9500);
  source.ReadAvailableBytes(&count, buffer.data(), 1);
  EXPECT_EQ(count, 500);
  EXPECT_EQ(Calls(), 11u);
}

// A host that has handed over everything that has arrived (a pipe whose writer paused: fewer
// bytes than asked, 0, the size it tells reached, not complete) is asked again for the rest
// only by a decoder that does not take pieces; one that does gets the piece from ReadArrived
// with 0 and reads on from there. A host that limits its pieces itself, telling the whole
// size, is asked again either way.
TEST_F(DataSourceHost, ADecoderTakingPiecesGetsWhatHasArrivedWithoutAskingAgain) {
  struct TCase {
    const char* what;
    bool takesPieces;
    bool writerPauses;  // else the host limits its pieces, telling the whole size
    size_t prepareCalls;
    SInt32 cached;
  };
  const TCase cases[] = {
      {"a decoder that takes pieces, a writer that pauses", true, true, 1, 1000},
      {"a decoder that does not, a writer that pauses", false, true, 5, 4096},
      {"a decoder that takes pieces, a host limiting its pieces", true, false, 5, 4096},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    StubPlugin taker;
    taker.fTakesDataInPieces = c.takesPieces ? 1 : 0;
    TestHost feeder(Counting(10000));
    (c.writerPauses ? feeder.writerPiece : feeder.pieceSize) = 1000;
    feeder.Attach(&taker);
    QelPluginDataSource piecesSource(taker);
    piecesSource.PrepareDataSource();
    EXPECT_EQ(feeder.dataCalls.size(), c.prepareCalls);
    EXPECT_EQ(piecesSource.fCacheLength, c.cached);
    // Reads of 4096 bytes get the data in order, with 0 for each piece; the last one, short
    // of the request, waits for bytes past the end unless the decoder takes pieces.
    const bool pieces = c.takesPieces && c.writerPauses;
    std::vector<uint8_t> read;
    while (read.size() < 10000) {
      std::vector<uint8_t> buffer(4096);
      SInt32 count = 4096;
      const OSErr result = piecesSource.ReadArrived(&count, buffer.data());
      ASSERT_GT(count, 0);
      const bool last = read.size() + size_t(count) >= 10000;
      if (!last) {
        EXPECT_EQ(result, noErr);
        EXPECT_EQ(count, pieces ? 1000 : 4096);
      }
      read.insert(read.end(), buffer.begin(), buffer.begin() + count);
    }
    EXPECT_EQ(read, feeder.data);
    EXPECT_EQ(feeder.writerHangs, c.writerPauses && !c.takesPieces ? 1 : 0);
    feeder.Detach();
  }
}

// The code an operation throws, 0 when it throws none.
template <typename Operation>
OSErr ThrownBy(Operation&& operation) {
  try {
    operation();
  } catch (OSErr e) {
    return e;
  }
  return noErr;
}

// A host of our own that misreports how many bytes it delivered.
enum class Lie { kMoreThanAsked, kNegative, kNothingButSuccess };
Lie sLie = Lie::kMoreThanAsked;
SInt32 sLyingCalls = 0;

OSErr LyingGetData(QelPluginRef, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                   unsigned char* dataComplete) {
  ++sLyingCalls;
  *dataSize = 1 << 20;
  *dataComplete = 0;
  if (sLie == Lie::kNothingButSuccess) {
    *count = 0;
    return noErr;
  }
  if (buffer != nullptr) std::memset(buffer, offset & 0xFF, static_cast<size_t>(*count));
  *count = sLie == Lie::kMoreThanAsked ? *count + 100000 : -5;
  return noErr;
}

OSErr IgnoreRect(QelPluginRef, const Rect*) { return noErr; }
OSErr IgnoreDone(QelPluginRef, OSErr) { return noErr; }
OSErr IgnoreChunk(QelPluginRef, SInt16, SInt16) { return noErr; }
OSErr IgnoreEstimate(QelPluginRef, SInt32*) { return noErr; }
const PluginHostCalls kLyingCalls = {IgnoreRect, IgnoreDone, IgnoreChunk, LyingGetData, IgnoreEstimate};

TEST_F(DataSourceHost, CountsReportedByTheHostBeyondWhatWasAskedFailTheRead) {
  ASSERT_EQ(SetupPluginHostCalls(&kLyingCalls), 1);
  struct Case {
    Lie lie;
    SInt32 cacheLength, bypassCount;
  };
  for (const Case& c : {Case{Lie::kNegative, 0, 0}, Case{Lie::kNothingButSuccess, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.lie));
    sLie = c.lie;
    sLyingCalls = 0;
    QelPluginDataSource lied(plugin);
    lied.PrepareDataSource();
    EXPECT_EQ(lied.fCacheLength, c.cacheLength);
    EXPECT_EQ(sLyingCalls, 1);  // a call that brings nothing is not repeated

    std::vector<uint8_t> buffer(5000);
    SInt32 count = 5000;
    lied.ReadAvailableBytes(&count, buffer.data(), 1);
    EXPECT_EQ(count, c.bypassCount);
    EXPECT_EQ(lied.fReadOffset, c.bypassCount);

    // A read within the cache size never reports bytes that did not come.
    count = 10;
    lied.SkipToOffset(9000);
    lied.ReadAvailableBytes(&count, buffer.data(), 0);
    EXPECT_EQ(count, 0);
  }

  // More than asked: every kind of read fails with -50 after one call, and the cache holds
  // nothing that a later read could take for data.
  sLie = Lie::kMoreThanAsked;
  sLyingCalls = 0;
  QelPluginDataSource lied(plugin);
  EXPECT_EQ(ThrownBy([&] { lied.PrepareDataSource(); }), paramErr);
  EXPECT_EQ(sLyingCalls, 1);
  EXPECT_EQ(lied.fCacheLength, 0);
  std::vector<uint8_t> buffer(5000);
  for (SInt32 asked : {1, 100, 4096, 5000}) {
    SCOPED_TRACE(asked);
    sLyingCalls = 0;
    SInt32 count = asked;
    lied.SkipToOffset(0);
    EXPECT_EQ(ThrownBy([&] { lied.ReadAvailableBytes(&count, buffer.data(), 1); }), paramErr);
    EXPECT_EQ(sLyingCalls, 1);
    EXPECT_EQ(lied.fReadOffset, 0);
    EXPECT_EQ(lied.fCacheLength, 0);
  }
  ASSERT_EQ(SetupPluginHostCalls(TestHost::Calls()), 1);
}

// A host that answers 1207 with whatever is left, short, and never marks the data complete.
std::vector<uint8_t> sEndingData;
SInt32 sEndingCalls = 0;

OSErr EndingGetData(QelPluginRef, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                    unsigned char* dataComplete) {
  ++sEndingCalls;
  const SInt32 size = static_cast<SInt32>(sEndingData.size());
  *dataSize = size;
  *dataComplete = 0;
  const SInt32 left = offset >= 0 && offset < size ? size - offset : 0;
  const SInt32 n = std::min(*count, left);
  if (buffer != nullptr && n > 0) std::memcpy(buffer, sEndingData.data() + offset, static_cast<size_t>(n));
  const bool shortDelivery = n < *count;
  *count = n;
  return shortDelivery ? OSErr(kQelErrDataEnded) : OSErr(noErr);
}

const PluginHostCalls kEndingCalls = {IgnoreRect, IgnoreDone, IgnoreChunk, EndingGetData, IgnoreEstimate};

TEST_F(DataSourceHost, AHostEndingWith1207WithoutMarkingCompleteIsTakenAtItsWord) {
  ASSERT_EQ(SetupPluginHostCalls(&kEndingCalls), 1);
  sEndingData = Counting(6000);
  sEndingCalls = 0;
  QelPluginDataSource ending(plugin);
  ending.PrepareDataSource();
  EXPECT_EQ(sEndingCalls, 1);

  // A chunked stream: the full chunk, the short one with 1207, then nothing, and it stops.
  std::vector<uint8_t> buffer(4096);
  std::vector<SInt32> counts;
  std::vector<OSErr> results;
  for (int read = 0; read < 4; ++read) {
    SInt32 count = 4096;
    ending.ReadByteStream(&count, buffer.data(), 0);
    counts.push_back(count);
    results.push_back(ending.fLastError);
    if (read == 1) {
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 1904),
                std::vector<uint8_t>(sEndingData.begin() + 4096, sEndingData.end()));
    }
  }
  EXPECT_EQ(counts, (std::vector<SInt32>{4096, 1904, 0, 0}));
  EXPECT_EQ(results, (std::vector<OSErr>{noErr, kQelErrDataEnded, kQelErrDataEnded, kQelErrDataEnded}));
  EXPECT_EQ(ending.fReadOffset, 6000);
  EXPECT_EQ(sEndingCalls, 4) << "each read past the end asks once, not over and over";

  // A small read over the end delivers what there is; a typed one there is refused.
  ending.SkipToOffset(5990);
  SInt32 count = 20;
  ending.ReadAvailableBytes(&count, buffer.data(), 1);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(ending.fLastError, kQelErrDataEnded);
  EXPECT_EQ(buffer[9], sEndingData[5999]);
  UInt32 value = 0;
  ending.SkipToOffset(5998);
  EXPECT_THROW(ending.ReadULong(&value, 0), OSErr);
  EXPECT_EQ(ending.fReadOffset, 5998);
  ASSERT_EQ(SetupPluginHostCalls(TestHost::Calls()), 1);
}

// ReadStream answers why a stream read came short, so that a streaming decoder reads no
// fLastError: 0 for a whole read, 1207 at the end of the data, -50 for a negative count, and a
// host failure is thrown as every read throws it.
TEST_F(DataSourceHost, StreamReadsAnswerWhyFewerBytesCame) {
  Serve(Counting(5000));
  source.PrepareDataSource();
  std::vector<uint8_t> buffer(4096);
  SInt32 count = 4096;
  EXPECT_EQ(source.ReadStream(&count, buffer.data()), noErr);
  EXPECT_EQ(count, 4096);
  EXPECT_EQ(source.fReadOffset, 4096);
  count = 4096;
  EXPECT_EQ(source.ReadStream(&count, buffer.data()), kQelErrDataEnded);
  EXPECT_EQ(count, 5000 - 4096);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + count), Expected(4096, count));
  count = 10;
  EXPECT_EQ(source.ReadStream(&count, buffer.data()), kQelErrDataEnded);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(source.ReadStream(&count, buffer.data()), paramErr);
  EXPECT_EQ(count, 0);
  source.SkipToOffset(100);
  host.failAtCall = static_cast<int>(Calls()) + 1;
  host.failCode = -39;
  count = 4096;
  try {
    source.ReadStream(&count, buffer.data());
    ADD_FAILURE() << "the host error was not thrown";
  } catch (OSErr e) {
    EXPECT_EQ(e, -39);
  }
}

}  // namespace
