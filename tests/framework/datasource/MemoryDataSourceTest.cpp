// The reading operations over the two memory sources: block reads, typed reads, positioning
// and the byte scan, with the end of the data and bad positions.
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include <qelplatform/QelPlatformHost.h>

#include <qel/QelDecoderServices.h>

#include "StubPlugin.h"
#include "datasource/QelDataSource.h"
#include "plugin/ServiceContext.h"

namespace {

std::vector<uint8_t> Counting(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Runs a test body over a pointer source and over a handle source with the same bytes.
template <typename Body>
void ForBothSources(const std::vector<uint8_t>& bytes, Body body) {
  std::vector<uint8_t> copy = bytes;
  {
    SCOPED_TRACE("pointer source");
    QelPointerDataSource source(copy.data(), static_cast<SInt32>(copy.size()));
    body(static_cast<QelDataSource&>(source));
  }
  {
    SCOPED_TRACE("handle source");
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    ASSERT_NE(h, nullptr);
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    {
      QelHandleDataSource source(h, static_cast<SInt32>(bytes.size()));
      body(static_cast<QelDataSource&>(source));
    }
    // The source leaves its block to the caller.
    EXPECT_EQ(GetHandleSize(h), static_cast<Size>(bytes.size()));
    DisposeHandle(h);
  }
}

TEST(DataSourceMemory, FetchesRunningOverOrPastTheEnd) {
  struct Case {
    SInt32 offset, count;
    OSErr result;
    SInt32 countAfter, copied;
  };
  const Case cases[] = {
      {0, 60, noErr, 60, 60},
      {0, 100, noErr, 100, 100},
      {95, 10, kQelErrDataEnded, 5, 5},
      {100, 10, kQelErrDataEnded, 0, 0},  // at the end: nothing delivered, a count of 0
      {250, 1, kQelErrDataEnded, 0, 0},
      {-1, 4, kQelErrNotAvailable, 0, 0},
      {40, 0, noErr, 0, 0},
      {40, -3, paramErr, 0, 0},  // a negative count reads nothing
  };
  ForBothSources(Counting(100), [&](QelDataSource& source) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
      std::vector<uint8_t> buffer(128, 0xEE);
      SInt32 count = c.count;
      EXPECT_EQ(source.GetBytes(buffer.data(), c.offset, &count), c.result);
      EXPECT_EQ(count, c.countAfter);
      for (SInt32 i = 0; i < c.copied; ++i) ASSERT_EQ(buffer[i], c.offset + i);
      EXPECT_EQ(buffer[c.copied], 0xEE);
    }
    // With throwAtEnd the end is thrown; a bad offset still is not.
    SInt32 count = 10;
    uint8_t buffer[10];
    EXPECT_THROW(source.FetchDataFromSource(buffer, 95, &count, 1), OSErr);
    count = 1;
    EXPECT_EQ(source.FetchDataFromSource(buffer, -5, &count, 1), kQelErrNotAvailable);
  });
}

TEST(DataSourceMemory, BlockReadsReportThroughCountAndLastError) {
  ForBothSources(Counting(10000), [](QelDataSource& source) {
    std::vector<uint8_t> buffer(4096);
    SInt32 counts[3];
    for (SInt32& c : counts) {
      c = 4096;
      source.ReadByteStream(&c, buffer.data(), 0);  // the flag is ignored: always advances
    }
    EXPECT_EQ(counts[0], 4096);
    EXPECT_EQ(counts[1], 4096);
    EXPECT_EQ(counts[2], 1808);
    EXPECT_EQ(buffer[0], 8192 % 256);
    EXPECT_EQ(source.fReadOffset, 10000);
    EXPECT_EQ(source.fLastError, kQelErrDataEnded);

    source.SkipToOffset(20);
    SInt32 count = 50;
    source.ReadAvailableBytes(&count, buffer.data(), 0);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(source.fReadOffset, 20);
    EXPECT_EQ(source.fLastError, noErr);
    source.ReadBytes(30, buffer.data(), 1);
    EXPECT_EQ(source.fReadOffset, 50);
    EXPECT_EQ(buffer[0], 20);

    count = -7;
    source.ReadAvailableBytes(&count, buffer.data(), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.fReadOffset, 50);
    EXPECT_EQ(source.fLastError, paramErr);
    count = -7;
    source.ReadByteStream(&count, buffer.data(), 0);
    EXPECT_EQ(source.fReadOffset, 50);
    count = 5;
    source.ReadByteStream(&count, nullptr, 0);  // nowhere to put the bytes
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.fLastError, paramErr);
    EXPECT_EQ(source.fReadOffset, 50);
  });
}

TEST(DataSourceMemory, ChunkedStreamEndingAtAChunkBoundaryStopsThere) {
  // 8192 bytes in 4096-byte chunks: two full chunks, then an empty one that ends the stream;
  // reading on never moves the offset past the end.
  ForBothSources(Counting(8192), [](QelDataSource& source) {
    std::vector<uint8_t> buffer(4096);
    std::vector<SInt32> counts;
    for (int read = 0; read < 5; ++read) {
      SInt32 count = 4096;
      source.ReadByteStream(&count, buffer.data(), 0);
      counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<SInt32>{4096, 4096, 0, 0, 0}));
    EXPECT_EQ(source.fReadOffset, 8192);
    EXPECT_EQ(source.fLastError, kQelErrDataEnded);
    // From a negative offset nothing comes either, and the offset stays.
    source.SkipToOffset(-10);
    SInt32 count = 4096;
    source.ReadByteStream(&count, buffer.data(), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.fReadOffset, -10);
    EXPECT_EQ(source.fLastError, kQelErrNotAvailable);
  });
}

TEST(DataSourceMemory, ShortSignatureReadFillsWhatThereIsWithoutThrowing) {
  ForBothSources({'Q', 'T', 'S', 'T', 'x'}, [](QelDataSource& source) {
    char buffer[8] = {};
    EXPECT_NO_THROW(source.ReadBytes(8, buffer, 0));
    EXPECT_EQ(std::string(buffer, 5), "QTSTx");
    EXPECT_EQ(source.fReadOffset, 0);
    EXPECT_EQ(source.fLastError, kQelErrDataEnded);
  });
}

TEST(DataSourceMemory, TypedReadsTakeStoredBytesAndRefuseRangesOutside) {
  ForBothSources(Counting(100, 1), [](QelDataSource& source) {
    source.SkipToOffset(96);
    UInt32 value = 0, native = 0;
    source.ReadULong(&value, 0);
    source.ReadULongNative(&native, 0);
    const uint8_t stored[4] = {97, 98, 99, 100};
    UInt32 expected;
    std::memcpy(&expected, stored, 4);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(native, expected);
    EXPECT_EQ(source.fReadOffset, 96);

    source.fLastError = 7;
    source.SkipToOffset(97);
    SInt32 signedValue = 42;
    try {
      source.ReadLong(&signedValue, 1);
      ADD_FAILURE() << "a read past the end did not throw";
    } catch (OSErr e) {
      EXPECT_EQ(e, kQelErrNotAvailable);
    }
    EXPECT_EQ(source.fLastError, kQelErrNotAvailable);
    EXPECT_EQ(signedValue, 42);
    EXPECT_EQ(source.fReadOffset, 97);

    source.SkipBytes(-98);  // before the start
    SInt16 s = 5;
    EXPECT_THROW(source.ReadShort(&s, 1), OSErr);
    EXPECT_EQ(s, 5);

    source.SkipToOffset(0);
    source.fLastError = 3;
    unsigned char u = 0;
    char c = 0;
    UInt16 us = 0;
    source.ReadUChar(&u, 1);
    source.ReadChar(&c, 1);
    source.ReadUShort(&us, 1);
    EXPECT_EQ(u, 1);
    EXPECT_EQ(c, 2);
    const uint8_t pair[2] = {3, 4};
    UInt16 expectedShort;
    std::memcpy(&expectedShort, pair, 2);
    EXPECT_EQ(us, expectedShort);
    EXPECT_EQ(source.fReadOffset, 4);
    EXPECT_EQ(source.fLastError, 3);  // successful typed reads leave it alone
  });
}

TEST(DataSourceMemory, PositioningFromTheEnd) {
  ForBothSources(Counting(100), [](QelDataSource& source) {
    source.SkipToOffsetFromBufferEnd(10);
    EXPECT_EQ(source.fReadOffset, 90);
    EXPECT_EQ(source.fLastError, kQelErrNotAvailable);  // the negative offset is refused, not thrown
    source.SkipToOffsetFromBufferEnd(0);
    EXPECT_EQ(source.fReadOffset, 100);
    EXPECT_EQ(source.fLastError, noErr);
    source.SkipToOffsetFromBufferEnd(-5);
    EXPECT_EQ(source.fReadOffset, 105);
    EXPECT_EQ(source.fLastError, noErr);
    EXPECT_THROW(source.SkipToOffsetFromBufferEnd(-100), OSErr);
    source.SkipToOffset(1000);  // never validated
    EXPECT_EQ(source.fReadOffset, 1000);
    source.SkipBytes(-4);
    EXPECT_EQ(source.fReadOffset, 996);
  });
  ForBothSources({}, [](QelDataSource& source) {
    try {
      source.SkipToOffsetFromBufferEnd(0);
      ADD_FAILURE() << "no end of data on empty data";
    } catch (OSErr e) {
      EXPECT_EQ(e, kQelErrDataEnded);
    }
  });
}

TEST(DataSourceMemory, SkipToFindsTheByteOrStopsAtTheEnd) {
  const std::vector<uint8_t> bytes = {7, 1, 2, 3, 9, 4};
  struct Case {
    SInt32 start;
    unsigned char value, stopOnIt;
    SInt32 distance, offsetAfter;
    OSErr lastError;
  };
  const Case cases[] = {
      {0, 7, 0, 0, 0, noErr},  // at the current offset, measuring only
      {0, 7, 1, 0, 0, noErr},  // at the current offset, staying on it
      {1, 9, 0, 3, 1, noErr},
      {1, 9, 1, 3, 4, noErr},
      {2, 8, 0, 4, 2, kQelErrDataEnded},  // never comes: back to the start, distance to the end
      {2, 8, 1, 4, 2, kQelErrDataEnded},
      {6, 4, 1, 0, 6, kQelErrDataEnded},  // scanning from the end
  };
  ForBothSources(bytes, [&](QelDataSource& source) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "from " << c.start << " for " << int(c.value) << " stop " << int(c.stopOnIt));
      source.SkipToOffset(c.start);
      SInt32 distance = -99;
      source.SkipTo(c.value, &distance, c.stopOnIt);
      EXPECT_EQ(distance, c.distance);
      EXPECT_EQ(source.fReadOffset, c.offsetAfter);
      EXPECT_EQ(source.fLastError, c.lastError);
    }
  });
}

TEST(DataSourceHandle, AvailableLengthFollowsTheBlock) {
  std::vector<uint8_t> bytes = Counting(50);
  Handle h = NewHandle(50);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, bytes.data(), 50);
  uint8_t buffer[100];

  QelHandleDataSource longer(h, 100);  // more than the block holds
  SInt32 count = 100;
  EXPECT_EQ(longer.GetBytes(buffer, 0, &count), kQelErrDataEnded);
  EXPECT_EQ(count, 50);
  unsigned char u;
  longer.SkipToOffset(49);
  EXPECT_NO_THROW(longer.ReadUChar(&u, 0));
  longer.SkipToOffset(50);
  EXPECT_THROW(longer.ReadUChar(&u, 0), OSErr);

  QelHandleDataSource shorter(h, 20);  // less than the block holds
  count = 100;
  EXPECT_EQ(shorter.GetBytes(buffer, 0, &count), kQelErrDataEnded);
  EXPECT_EQ(count, 20);
  shorter.SkipToOffset(20);
  EXPECT_THROW(shorter.ReadUChar(&u, 0), OSErr);

  // A block that shrinks after the source was made is never read past its new end.
  SetHandleSize(h, 10);
  count = 30;
  EXPECT_EQ(shorter.GetBytes(buffer, 0, &count), kQelErrDataEnded);
  EXPECT_EQ(count, 10);
  DisposeHandle(h);
}

TEST(DataSourcePointer, NoAddressMeansNoBytes) {
  QelPointerDataSource source(nullptr, 8);
  uint8_t buffer[8];
  SInt32 count = 8;
  EXPECT_EQ(source.GetBytes(buffer, 0, &count), kQelErrDataEnded);
  unsigned char u;
  EXPECT_THROW(source.ReadUChar(&u, 0), OSErr);
}

}  // namespace

// The C reading functions given no address for their count, value or distance: a decoder's
// Render gets -50 thrown, a host's call does nothing; the read offset stays either way.
TEST(DataSourceFunctions, MissingOutputAddressesAreRefused) {
  std::vector<uint8_t> bytes = Counting(16);
  StubPlugin object;
  object.fDataSource = new QelPointerDataSource(bytes.data(), 16);
  uint8_t buffer[8];
  const std::vector<std::function<void()>> calls = {
      [&] { ReadAvailableBytes(&object, nullptr, buffer, 1); },
      [&] { ReadByteStream(&object, nullptr, buffer); },
      [&] { ReadUChar(&object, nullptr, 1); },
      [&] { ReadChar(&object, nullptr, 1); },
      [&] { ReadShort(&object, nullptr, 1); },
      [&] { ReadUShort(&object, nullptr, 1); },
      [&] { ReadLong(&object, nullptr, 1); },
      [&] { ReadULong(&object, nullptr, 1); },
      [&] { ReadULongNative(&object, nullptr, 1); },
      [&] { SkipTo(&object, 5, nullptr, 1); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i);
    OSErr thrown = noErr;
    {
      qel::StPluginCode asDecoder;
      try {
        calls[i]();
      } catch (OSErr e) {
        thrown = e;
      }
    }
    EXPECT_EQ(thrown, paramErr);
    calls[i]();  // from host code: nothing happens, nothing is thrown
    EXPECT_EQ(GetReadOffset(&object), 0);
  }
}
