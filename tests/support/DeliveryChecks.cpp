// The shared delivery checks: decodes through any bundle, frames read as stored, and the file
// cut, split, failed and starved of memory in turn.
#include "DeliveryChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "TestHost.h"

namespace {

void Figure(const std::string& text) { std::printf("[ figure ] %s\n", text.c_str()); }

using TFrameService = GWorldPtr (*)(QelPluginRef, SInt16);

// Finds a frame service by its exported name, since these are looked up as symbols and cast to the
// function type above. A bundle without the symbol throws here, before a null pointer could be
// called.
TFrameService Service(PluginBundle& bundle, const char* name) {
  auto service = reinterpret_cast<TFrameService>(bundle.Symbol(name));
  if (service == nullptr) throw std::runtime_error(std::string("the bundle lacks ") + name);
  return service;
}

// A world's pixel bytes row by row (its row padding left out), and an indexed world's table.
void ReadWorld(GWorldPtr world, int& width, int& height, int& depth, std::vector<uint8_t>& bytes,
               std::vector<RGBColor>* table) {
  PixMapHandle pixMap = GetGWorldPixMap(world);
  // LockPixels changes the state of the pixels, so the state found here is put back at the end and
  // reading a frame leaves its world as it was.
  const GWorldFlags state = GetPixelsState(pixMap);
  if (!LockPixels(pixMap)) throw std::runtime_error("frame pixels cannot be locked");
  const PixMap& map = **pixMap;
  width = map.bounds.right - map.bounds.left;
  height = map.bounds.bottom - map.bounds.top;
  depth = map.pixelSize;
  // Bits are rounded up to whole bytes: 9 pixels at depth 1 give (9 + 7) / 8 = 2 bytes. Unused
  // bits in the last byte are therefore copied and compared too.
  const size_t rowLength = (static_cast<size_t>(width) * static_cast<size_t>(depth) + 7) / 8;
  const auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  const SInt32 rowBytes = GetPixRowBytes(pixMap);
  bytes.clear();
  for (int y = 0; y < height; ++y) {
    // Rows lie rowBytes apart, which may be more than rowLength. Copying just rowLength bytes
    // keeps the padding out of the comparison.
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
    bytes.insert(bytes.end(), row, row + rowLength);
  }
  if (table != nullptr && depth <= 8 && map.pmTable != nullptr && *map.pmTable != nullptr) {
    const ColorTable& colours = **map.pmTable;
    // ctSize is the index of the last entry, not the number of entries, so the loop includes it: a
    // table with ctSize 255 yields 256 colours.
    for (int i = 0; i <= colours.ctSize; ++i) table->push_back(colours.ctTable[i].rgb);
  }
  SetPixelsState(pixMap, state);
}

// Copies each frame out of the object into plain vectors, so the result stays valid after the
// object is freed. It must run while the object still lives, and it throws when the bundle cannot
// count or describe its frames.
std::vector<TStoredFrame> ReadFrames(PluginBundle& bundle, QelPluginRef object) {
  const TFrameService getWorld = Service(bundle, "GetFrameGWorld");
  const TFrameService getMask = Service(bundle, "GetFrameMaskGWorld");
  SInt16 count = 0;
  if (bundle.CountObjectFrames(object, &count) != noErr) throw std::runtime_error("frames not counted");
  std::vector<TStoredFrame> frames;
  for (SInt16 index = 0; index < count; ++index) {
    QelPluginFrameInfo info = {};
    if (bundle.GetObjectFrameInfo(object, index, &info) != noErr) throw std::runtime_error("no frame info");
    TStoredFrame frame;
    frame.bounds = info.bounds;
    frame.delayTicks = info.delayTicks;
    frame.disposal = info.disposal;
    frame.userInput = info.userInput != 0;
    // A frame whose world a fall-back disposed of stays counted, empty.
    if (GWorldPtr world = getWorld(object, index))
      ReadWorld(world, frame.width, frame.height, frame.depth, frame.pixels, &frame.table);
    // The mask is optional; without one, maskDepth and mask keep their initial values. A mask has
    // to match its frame's width and height, and no colour table is read for it.
    if (GWorldPtr mask = getMask(object, index)) {
      int width = 0, height = 0;
      ReadWorld(mask, width, height, frame.maskDepth, frame.mask, nullptr);
      if (width != frame.width || height != frame.height) throw std::runtime_error("mask differs from its frame");
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The member initialisers read the counters, so declaring a TLive takes the sample at that point.
// The checks declare one before a decode and compare it with another made once the object is
// freed.
struct TLive {
  SInt32 blocks = QelLiveBlockCount();
  SInt32 worlds = QelLiveGWorldCount();
  SInt32 objects = QelLiveCFObjectCount();
  bool operator==(const TLive&) const = default;
};

std::string Describe(const TLive& live) {
  return std::to_string(live.blocks) + " blocks, " + std::to_string(live.worlds) + " worlds, " +
         std::to_string(live.objects) + " CF objects";
}

// A host that has all its data from the start says so on every call: complete, the size query
// too. Otherwise it says so once a delivery reaches the end.
void HoldAllAtHand(TestHost& host, bool allAtHand) { host.complete = host.completeStaysSet = allAtHand; }

// A decode delivered in some other way ends as the one-shot decode did, with the same frames.
void ExpectOneShot(const TDelivered& other, const TDelivered& whole) {
  EXPECT_EQ(other.decoded, whole.decoded);
  EXPECT_EQ(other.renderingDone, whole.renderingDone);
  // The loop below indexes both vectors by the same i, so unequal counts must end this function
  // here. An ASSERT leaves only the function it stands in; the caller carries on.
  ASSERT_EQ(other.frames.size(), whole.frames.size());
  for (size_t i = 0; i < whole.frames.size(); ++i) EXPECT_TRUE(other.frames[i] == whole.frames[i]) << "frame " << i;
  EXPECT_EQ(other.looping, whole.looping);
  EXPECT_EQ(other.loopCount, whole.loopCount);
}

// Every frame but the first and the last is the one-shot decode's: those completed whole.
void ExpectCompletedFrames(const TDelivered& cut, const TDelivered& whole) {
  ASSERT_LE(cut.frames.size(), whole.frames.size()) << "more frames than the whole file has";
  // Writing i + 1 < size() rather than i < size() - 1 avoids unsigned wrap-around when there are
  // no frames. Of four frames, indexes 1 and 2 are compared; with two or fewer, none is.
  for (size_t i = 1; i + 1 < cut.frames.size(); ++i)
    EXPECT_TRUE(cut.frames[i] == whole.frames[i]) << "frame " << i << " of " << cut.frames.size();
}

}  // namespace

bool TStoredFrame::operator==(const TStoredFrame& o) const {
  auto sameColours = [](const std::vector<RGBColor>& a, const std::vector<RGBColor>& b) {
    // The sizes are compared first because this form of std::equal reads as many elements from b
    // as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const RGBColor& x, const RGBColor& y) {
             return x.red == y.red && x.green == y.green && x.blue == y.blue;
           });
  };
  return std::memcmp(&bounds, &o.bounds, sizeof bounds) == 0 && delayTicks == o.delayTicks && disposal == o.disposal &&
         userInput == o.userInput && width == o.width && height == o.height && depth == o.depth && pixels == o.pixels &&
         sameColours(table, o.table) && maskDepth == o.maskDepth && mask == o.mask;
}

// Runs one object through its whole life: make, attach the host, decode, read back, detach, free.
// What the caller gets is copied out before the host and the object go away, so live counts taken
// after the return should match those taken before the call. When creation fails, only made is
// set.
TDelivered DecodeDelivered(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDeliveryOptions& options) {
  TDelivered outcome;
  TestHost host(file);
  host.pieceSize = options.pieceSize;
  host.failAtCall = options.failAtCall;
  host.failCode = options.failCode;
  host.writerPiece = options.writerPiece;
  HoldAllAtHand(host, options.allAtHand);
  QelPluginRef object = nullptr;
  outcome.made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  if (outcome.made != noErr) return outcome;
  host.Attach(object);
  outcome.decoded = bundle.DecodeObject(object);
  bundle.GetObjectRenderingError(object, &outcome.renderingError);
  outcome.renderingDone = host.renderingDone;
  outcome.dataCalls = host.dataCalls.size();
  outcome.dataCallLog = host.dataCalls;
  outcome.writerHangs = host.writerHangs;
  outcome.frames = ReadFrames(bundle, object);
  Boolean looping = 0;
  bundle.GetObjectLooping(object, &looping, &outcome.loopCount);
  outcome.looping = looping != 0;
  host.Detach();
  bundle.FreeObject(object);
  return outcome;
}

void CheckEveryPrefix(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole,
                      const TDeliveryChecks& checks) {
  size_t lastFrames = 0;
  size_t tried = 0;
  // A step of 0 would never advance the loop, so it becomes 1, which tries each length from 0 up
  // to one byte short of the whole file. Each length is a fresh decode, so larger files need a
  // larger step.
  const size_t step = checks.prefixStep > 0 ? checks.prefixStep : 1;
  for (size_t length = 0; length < file.size(); length += step) {
    SCOPED_TRACE("the first " + std::to_string(length) + " of " + std::to_string(file.size()) + " bytes");
    const TLive before;
    const TDelivered cut = DecodeDelivered(bundle, std::vector<uint8_t>(file.begin(), file.begin() + ptrdiff_t(length)),
                                           {0, 0, ioErr, checks.allAtHand});
    ++tried;
    const TLive after;
    EXPECT_TRUE(after == before) << Describe(before) << " before, " << Describe(after) << " after";
    ASSERT_EQ(cut.made, noErr);
    // A prefix may also end with noErr, whether or not prefixOutcomes lists it; any other result
    // has to be in that list.
    const bool allowed = cut.decoded == noErr || std::find(checks.prefixOutcomes.begin(), checks.prefixOutcomes.end(),
                                                           cut.decoded) != checks.prefixOutcomes.end();
    EXPECT_TRUE(allowed) << "a prefix ends with " << cut.decoded;
    // Lengths rise from one pass to the next, so the previous pass's frame count is a lower bound
    // for this one.
    EXPECT_GE(cut.frames.size(), lastFrames) << "frames never go away as more data come";
    lastFrames = cut.frames.size();
    ExpectCompletedFrames(cut, whole);
    if (checks.onPrefix) checks.onPrefix(length, cut, whole);
    if (testing::Test::HasFailure()) return;  // one account per file is enough
  }
  Figure("prefixes decoded: " + std::to_string(tried) + " of a " + std::to_string(file.size()) + "-byte file");
}

void CheckPieceSizes(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole, bool allAtHand) {
  // Pieces of 1 and 7 bytes split the file's fields at many places; 4095, 4096 and 4097 fall just
  // below, on and just above a 4096-byte boundary.
  for (SInt32 piece : {1, 7, 4095, 4096, 4097}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    const TLive before;
    const TDelivered pieces = DecodeDelivered(bundle, file, {piece, 0, noErr, allAtHand});
    EXPECT_TRUE(TLive() == before);
    // Checks the host itself: had it ignored pieceSize, each run would be another one-shot decode
    // and the comparison below would prove nothing.
    for (const GetDataCall& call : pieces.dataCallLog)
      ASSERT_LE(call.delivered, piece) << "the host kept to its pieces";
    ExpectOneShot(pieces, whole);
  }
}

void CheckPausingWriter(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole) {
  // The last size is the whole file, so that writer has delivered everything by its first pause.
  // The casts give the list a single element type.
  for (SInt32 piece : {SInt32{1}, SInt32{4000}, static_cast<SInt32>(file.size())}) {
    SCOPED_TRACE("a writer that pauses after each " + std::to_string(piece) + " bytes");
    const TLive before;
    TDeliveryOptions options;
    options.writerPiece = piece;
    const TDelivered paused = DecodeDelivered(bundle, file, options);
    EXPECT_TRUE(TLive() == before);
    // Equal frames alone would not show this: a decode can come out right and still have asked for
    // bytes that the writer will never deliver.
    EXPECT_EQ(paused.writerHangs, 0) << "the decode waited for bytes past the end of the file";
    ExpectOneShot(paused, whole);
  }
}

void CheckHostFailures(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole,
                       const TDeliveryChecks& checks) {
  const OSErr codes[] = {ioErr, fnfErr, -4000};  // platform errors, and one no platform uses
  int failures = 0;
  // The loop has no fixed end, since the number of data calls is not known beforehand. If a decode
  // makes 5 calls, passes 1 to 5 each fail one of them; pass 6 finds nothing to fail, sees 6 > 5,
  // expects the ordinary outcome and stops with failures at 5.
  for (int call = 1;; ++call) {
    // The codes rotate with the call: call 1 fails with fnfErr, call 2 with -4000, call 3 with
    // ioErr, call 4 with fnfErr again.
    const OSErr code = codes[call % 3];
    SCOPED_TRACE("data call " + std::to_string(call) + " fails with " + std::to_string(code));
    const TLive before;
    const TDelivered failed = DecodeDelivered(bundle, file, {checks.failurePieceSize, call, code, checks.allAtHand});
    EXPECT_TRUE(TLive() == before);
    if (size_t(call) > failed.dataCalls) {
      EXPECT_EQ(failed.decoded, whole.decoded) << "no call failed";
      break;
    }
    ++failures;
    // The host's own code must come back unchanged, even one the platform does not define; turning
    // it into a general decode error fails here.
    EXPECT_EQ(failed.decoded, code);
    ExpectCompletedFrames(failed, whole);
    if (checks.onFailure) checks.onFailure(call, failed, whole);
    if (testing::Test::HasFailure()) return;
  }
  // Without this, a decode that made no data calls would leave the loop on its first pass and the
  // check would pass untested.
  EXPECT_GT(failures, 0);
  Figure("host failures: " + std::to_string(failures) + " decodes, each failing at another data call (pieces of " +
         std::to_string(checks.failurePieceSize) + " bytes)");
}

void CheckRefusedAllocations(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole,
                             bool allAtHand) {
  // A trial run counts the allocations, and the loop then refuses each in turn. The count also
  // covers what DecodeDelivered does after decoding, so the last values of n may refuse nothing;
  // such passes must simply match the whole decode.
  QelResetAllocationCount();
  DecodeDelivered(bundle, file, {0, 0, ioErr, allAtHand});
  const SInt32 allocations = QelAllocationCount();
  ASSERT_GT(allocations, 0);
  int refused = 0;
  for (SInt32 n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations) + " refused");
    const TLive before;
    // The decode runs with the switch set; reading the frames back does not.
    TestHost host(file);
    HoldAllAtHand(host, allAtHand);
    QelPluginRef object = nullptr;
    // Armed after the host is built and before the object is made, so that refusals fall in
    // creation as well as in decoding.
    QelFailAllocationAfter(n);
    const OSErr made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
    OSErr decoded = noErr;
    if (made == noErr) {
      host.Attach(object);
      decoded = bundle.DecodeObject(object);
    }
    // Must come before ReadFrames and FreeObject: a refusal still pending could otherwise strike
    // there and be taken for a fault of the decode.
    QelClearAllocationFailure();
    if (made != noErr) {
      // No object came back, so there is nothing to detach or free, and the pass does not count as
      // a refused decode. The live counts below still have to match.
      EXPECT_EQ(made, memFullErr);
    } else {
      // A refusal has two permitted results: the decode ends with memFullErr, or it ends as the
      // whole decode did and with identical frames. A changed outcome with any other code fails.
      if (decoded != whole.decoded) {
        EXPECT_EQ(decoded, memFullErr);
        ++refused;
      } else {
        const std::vector<TStoredFrame> frames = ReadFrames(bundle, object);
        EXPECT_TRUE(frames == whole.frames) << "a refusal the decode survived changed its frames";
      }
      host.Detach();
      bundle.FreeObject(object);
    }
    EXPECT_TRUE(TLive() == before);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(refused, 0) << "no refusal ended a decode";
  Figure("allocations refused: " + std::to_string(allocations) + " in turn, " + std::to_string(refused) +
         " of them ending the decode with -108");
}

// Decodes the file once in one go and uses that result as the reference for each check that
// follows. The reference must hold at least one frame, or the frame comparisons would pass with
// nothing to compare.
void CheckDelivery(PluginBundle& bundle, const std::string& what, const std::vector<uint8_t>& file,
                   const TDeliveryChecks& checks) {
  SCOPED_TRACE(what);
  Figure(what + ":");
  const TDelivered whole = DecodeDelivered(bundle, file, {0, 0, ioErr, checks.allAtHand});
  ASSERT_EQ(whole.made, noErr);
  ASSERT_FALSE(whole.frames.empty()) << "the file decodes to no frame";
  CheckPieceSizes(bundle, file, whole, checks.allAtHand);
  // A failed ASSERT inside a check returns only from that check, so the test's state is asked here
  // before the next one starts. HasFailure covers the whole running test, so a failure from before
  // this call stops the sequence too.
  if (testing::Test::HasFailure()) return;
  CheckPausingWriter(bundle, file, whole);
  if (testing::Test::HasFailure()) return;
  CheckEveryPrefix(bundle, file, whole, checks);
  if (testing::Test::HasFailure()) return;
  CheckHostFailures(bundle, file, whole, checks);
  if (testing::Test::HasFailure()) return;
  CheckRefusedAllocations(bundle, file, whole, checks.allAtHand);
}
