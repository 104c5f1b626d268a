// Fuzz target for the data sources: random sequences of block reads, typed reads, skips,
// positioning, scans and direct primitive calls, through the member functions and through
// the exported C functions, on the host-fed source (with its cache, without one, with a host
// that delivers in pieces, marks the data complete early, late or never, fails at some call,
// and with the cache allocation failing) and on the two memory sources (a pointer range, and
// a relocatable block that shrinks and grows underneath).
//
// After every operation the source must agree with a model of the data:
// - a block read never delivers more than asked nor reports a negative count, delivers
//   exactly the bytes of the data at the offset, as many as the data hold there, writes
//   nothing into the caller's buffer beyond them, and moves the read offset by its count
//   only when it advances;
// - typed reads give the stored bytes or throw 1200 (leaving output and offset alone);
// - skips, end-relative positioning and scans put the offset where documented;
// - a host failure comes out of the operation that met it as the host's own code, and
//   leaves the offset and the last result alone;
// - destroying the source leaves the memory it read untouched, and nothing leaks.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <qel/QelDecoderServices.h>
#include <qelplatform/MacMemory.h>
#include <qelplatform/QelPlatformHost.h>

#include "FuzzSupport.h"
#include "ScriptedHost.h"
#include "StubPlugin.h"
#include "datasource/Offsets.h"
#include "datasource/QelDataSource.h"
#include "host/HostCalls.h"
#include "plugin/QelPlugin.h"
#include "plugin/ServiceContext.h"

namespace {

using qel::fuzz::ScriptedHost;
using qel::fuzz::TByteReader;
using qel::fuzz::TLiveCounts;
using qel::fuzz::TNoise;
using qel::fuzz::Trace;

// Upper bound on one input's sequence. Run also stops as soon as the input is used up, so short
// inputs end sooner.
constexpr int kMaxOperations = 64;
// Three times 4096, so that data can extend well past the 4096-byte boundaries that Amount aims
// its values at.
constexpr SInt32 kMaxData = 3 * 4096;
// Extra bytes at the end of each buffer that BufferFor makes. They must still hold kUnwritten
// after a read, which turns a write just past the requested count into a failed check.
constexpr size_t kGuard = 32;
constexpr uint8_t kUnwritten = 0xC7;

enum class TKind { kPointer, kHandle, kHost };

// The test for zero comes first because the pointers may then be null, as with the data of an
// empty vector, and memcmp requires valid pointers even for a count of zero.
bool SameBytes(const void* a, const void* b, size_t count) { return count == 0 || std::memcmp(a, b, count) == 0; }

// Picks a count, offset or distance, weighted towards values where arithmetic goes wrong: around
// 4096, around the end of the data, slightly negative, and the limits of the type. The size passed
// in may itself be negative, when a memory source was given a negative length.
SInt32 Amount(TByteReader& in, SInt32 size) {
  // The last entry is chosen for sums that overflow: adding 4096 to it gives one more than
  // INT32_MAX.
  static const SInt32 kEdges[] = {INT32_MIN, INT32_MAX, -1, 0, 1, 4095, 4096, 4097, 8192, INT32_MAX - 4095};
  switch (in.Byte() % 8) {
    case 0: return in.Byte();
    // Mostly inside the data, but up to 63 past the end: a size of 100 gives 0 to 163. The clamp
    // keeps a negative size from turning into a huge unsigned modulus.
    case 1: return static_cast<SInt32>(in.U16() % (static_cast<uint32_t>(std::max<SInt32>(size, 0)) + 64));
    case 2: return 4096 + static_cast<int8_t>(in.Byte());
    case 3: return size + static_cast<int8_t>(in.Byte());
    case 4: return -static_cast<SInt32>(in.Byte() % 16);
    case 5: return in.Pick(kEdges);
    case 6: return in.S32();
    default: return static_cast<SInt32>(in.Below(16));
  }
}

// Holds one source together with the model it is compared to. Run builds both and then calls
// Operation repeatedly; the handlers note the source's public state, make one call through
// Guarded, and compare the outcome with Bytes() and Available(). The model is never taken from the
// source under test, except for facts about the source itself, such as whether it has a cache.
class SourceFuzz {
 public:
  explicit SourceFuzz(TByteReader& in) : fIn(in) {}
  void Run();

 private:
  // What the source may read: bytes [0, Available()) of Bytes().
  SInt32 Available() const;
  // May be null when there are no bytes. For a block source this is the model copy, not the block,
  // so damage to the block shows up as a difference.
  const uint8_t* Bytes() const;
  // The size the source should report, which differs from Available() when a memory source was
  // given an odd length. A block of 10 bytes given the length 21 has DataSize() 21 and Available()
  // 10; a negative length is returned as it stands.
  SInt32 DataSize() const { return fKind == TKind::kHost ? static_cast<SInt32>(fHost.fData.size()) : fLength; }
  // An unchecked cast, valid only while fKind is kHost; callers test the kind first.
  QelPluginDataSource* Host() const { return static_cast<QelPluginDataSource*>(fSource); }
  bool HasCache() const { return fKind == TKind::kHost && Host()->fCacheHandle != nullptr; }

  void Operation();
  void BlockRead(uint8_t how);
  void TypedRead(uint8_t which);
  void EndRelative();
  void Scan();
  void DirectGetBytes();
  void DirectDataPtr();
  void DirectFetch();
  void Resize();

  // The outcome of a block read of count bytes at offset, as the data say it must be.
  struct TExpected {
    // fDelivered says how many buffer bytes are compared with the data, and fCount what the call
    // must report. At most one of the two flags is set, and fCode counts only when neither is.
    SInt32 fDelivered;
    SInt32 fCount;
    bool fMayEnd;   // 1207 (or, for complete host data, 0) allowed
    bool fMustEnd;  // only 1207 allowed
    OSErr fCode;    // when neither: exactly this
  };
  TExpected ExpectBlockRead(SInt32 offset, SInt32 count) const;
  void CheckBlockRead(const char* what, SInt32 offset, SInt32 asked, SInt32 count, OSErr code,
                      const std::vector<uint8_t>& buffer) const;
  std::vector<uint8_t> BufferFor(SInt32 offset, SInt32 count) const;

  // Runs op, which may throw a host failure; true when it threw the host's code, and then
  // checks that it left the offset and last result alone (unless midway says the operation
  // moves them step by step, as a scan does). Any other exception fails the run unless
  // allowed says it may be thrown.
  template <typename Op>
  bool Guarded(const char* what, Op op, OSErr allowed = noErr, OSErr* thrown = nullptr, bool midway = false);

  TByteReader& fIn;
  TKind fKind = TKind::kPointer;
  // Chosen anew for each operation from the top bit of its code: call the exported C function
  // instead of the member function, where the handler offers both.
  bool fViaC = false;
  StubPlugin fPlugin;
  QelDataSource* fSource = nullptr;  // owned by fPlugin
  ScriptedHost fHost;
  std::vector<uint8_t> fStorage;  // the pointer source's bytes, exactly as long as given
  Handle fHandle = nullptr;       // the block source's bytes
  // What the block should contain. Resize must change it in step with the block, since the checks
  // read this copy through Bytes().
  std::vector<uint8_t> fHandleModel;
  SInt32 fLength = 0;  // the length given to a memory source
  TNoise fNoise{0};
};

SInt32 SourceFuzz::Available() const {
  switch (fKind) {
    case TKind::kPointer: return std::max<SInt32>(fLength, 0);
    case TKind::kHandle:
      // The given length and the block's present size both limit what can be read, and Resize
      // changes the second without the first. With length 50, a block grown to 200 bytes still
      // offers 50, and one shrunk to 20 offers 20.
      return std::max<SInt32>(0, std::min<SInt32>(static_cast<SInt32>(fHandleModel.size()), fLength));
    case TKind::kHost: return static_cast<SInt32>(fHost.fData.size());
  }
  return 0;
}

const uint8_t* SourceFuzz::Bytes() const {
  switch (fKind) {
    case TKind::kPointer: return fStorage.data();
    case TKind::kHandle: return fHandleModel.data();
    case TKind::kHost: return fHost.fData.data();
  }
  return nullptr;
}

// Works out the outcome from the offset, the count and the model alone. Callers pass a count of
// zero or more. On 10 bytes, 5 asked at offset 8 deliver 2: a memory source must then answer 1207,
// while a host-fed one may also answer 0 if its data are marked complete.
SourceFuzz::TExpected SourceFuzz::ExpectBlockRead(SInt32 offset, SInt32 count) const {
  const SInt32 a = Available();
  // The count always comes back as what was delivered: 0 at a negative offset or at the end.
  if (offset < 0) return TExpected{0, 0, false, false, kQelErrNotAvailable};
  if (fKind != TKind::kHost) {
    // For a memory source the end is tested before the count, so even a read of zero bytes at the
    // end must answer 1207. Past this line the offset lies inside the data and the subtraction
    // below gives at least 1.
    if (offset >= a) return TExpected{0, 0, false, true, kQelErrDataEnded};
    const SInt32 n = std::min(count, a - offset);
    if (n >= count) return TExpected{n, count, false, false, noErr};
    return TExpected{n, n, false, true, kQelErrDataEnded};
  }
  const SInt32 n = offset >= a ? 0 : std::min(count, a - offset);
  // Has to come before the comparison of n with count: at the end both are 0, and that comparison
  // would insist on noErr where 1207 is acceptable too.
  if (count == 0) {
    // Nothing wanted: at or past the end the source may say that the data end there.
    if (offset >= a) return TExpected{0, 0, true, false, noErr};
    return TExpected{0, 0, false, false, noErr};
  }
  if (n == count) return TExpected{n, n, false, false, noErr};
  // A short delivery from the host. Which codes are acceptable depends on the complete flag, which
  // CheckBlockRead reads after the call.
  return TExpected{n, n, true, false, noErr};
}

// Must be called before the read, with the offset the read will start from, so that the size
// matches what ExpectBlockRead later predicts.
std::vector<uint8_t> SourceFuzz::BufferFor(SInt32 offset, SInt32 count) const {
  // Room for all that is asked, up to 64 KiB; beyond, for all that the data could give, so
  // that the sanitizer catches a source writing bytes that do not exist.
  size_t room = 0;
  if (count > 0) {
    const int64_t possible = offset < 0 ? 0 : std::max<int64_t>(0, int64_t{Available()} - offset);
    // For 100 bytes asked, the buffer has 100 plus the guard. For 70000 asked at offset 4 of 10
    // bytes, it has 6 plus the guard, so a huge count does not lead to a huge allocation.
    room = count <= 65536 ? static_cast<size_t>(count) : static_cast<size_t>(std::min<int64_t>(count, possible));
  }
  return std::vector<uint8_t>(room + kGuard, kUnwritten);
}

// The shared verdict on block reads, whichever function made them. The buffer must come from
// BufferFor with the same offset and count, and the model must not have changed since the call,
// because the expectation is worked out again here.
void SourceFuzz::CheckBlockRead(const char* what, SInt32 offset, SInt32 asked, SInt32 count, OSErr code,
                                const std::vector<uint8_t>& buffer) const {
  const TExpected e = ExpectBlockRead(offset, asked);
  QEL_FUZZ_CHECK(count >= 0 && (asked < 0 || count <= asked), "%s of %d at %d reported the count %d", what,
                 static_cast<int>(asked), static_cast<int>(offset), static_cast<int>(count));
  QEL_FUZZ_CHECK(count == e.fCount, "%s of %d at %d (data %d) reported %d bytes, the data hold %d", what,
                 static_cast<int>(asked), static_cast<int>(offset), static_cast<int>(Available()),
                 static_cast<int>(count), static_cast<int>(e.fCount));
  if (e.fMustEnd) {
    QEL_FUZZ_CHECK(code == kQelErrDataEnded, "%s of %d at %d returned %d, expected 1207", what, static_cast<int>(asked),
                   static_cast<int>(offset), code);
  } else if (e.fMayEnd) {
    // Read after the call, since the host may have set the flag while serving this very read. A
    // short delivery with noErr is accepted only when the flag is set or nothing was asked for.
    const bool complete = fSource->fDataComplete != 0;
    QEL_FUZZ_CHECK(code == kQelErrDataEnded || (code == noErr && (complete || asked == 0)),
                   "%s of %d at %d delivered %d and returned %d (data complete %d)", what, static_cast<int>(asked),
                   static_cast<int>(offset), static_cast<int>(count), code, complete);
  } else {
    QEL_FUZZ_CHECK(code == e.fCode, "%s of %d at %d returned %d, expected %d", what, static_cast<int>(asked),
                   static_cast<int>(offset), code, e.fCode);
  }
  const uint8_t* bytes = Bytes();
  // A negative offset has an expected delivery of 0, so the loop does not run and the data are not
  // indexed below their start.
  for (SInt32 i = 0; i < e.fDelivered; ++i) {
    QEL_FUZZ_CHECK(buffer[static_cast<size_t>(i)] == bytes[offset + i],
                   "%s of %d at %d delivered %02x at byte %d, the data hold %02x", what, static_cast<int>(asked),
                   static_cast<int>(offset), buffer[static_cast<size_t>(i)], static_cast<int>(i), bytes[offset + i]);
  }
  // Starts at the first byte that should not have been delivered and runs through the guard, so it
  // covers both the unused part of the request and the space after it.
  for (size_t i = static_cast<size_t>(e.fDelivered); i < buffer.size(); ++i) {
    QEL_FUZZ_CHECK(buffer[i] == kUnwritten, "%s of %d at %d delivered %d bytes but wrote byte %zu", what,
                   static_cast<int>(asked), static_cast<int>(offset), static_cast<int>(e.fDelivered), i);
  }
}

// Callers must stop checking when this returns true: the operation was cut short by the host and
// the model of a finished operation does not apply. On false, thrown tells a permitted exception
// from a normal return; it stays noErr after the latter.
template <typename Op>
bool SourceFuzz::Guarded(const char* what, Op op, OSErr allowed, OSErr* thrown, bool midway) {
  // The host's failure flag may already be set by an earlier operation. Remembering it means that
  // only a failure occurring during op is expected to come out of op.
  const bool failedBefore = fHost.fFailed;
  const SInt32 offset = fSource->fReadOffset;
  const OSErr last = fSource->fLastError;
  if (thrown != nullptr) *thrown = noErr;
  try {
    op();
  } catch (OSErr code) {
    const bool hostFailed = fKind == TKind::kHost && fHost.fFailed && !failedBefore;
    if (hostFailed) {
      QEL_FUZZ_CHECK(code == fHost.fFailCode, "%s met the host failure %d but threw %d", what, fHost.fFailCode, code);
      QEL_FUZZ_CHECK(midway || (fSource->fReadOffset == offset && fSource->fLastError == last),
                     "%s, failing with the host's %d, moved the offset %d -> %d or the last result %d -> %d", what,
                     code, static_cast<int>(offset), static_cast<int>(fSource->fReadOffset), last, fSource->fLastError);
      return true;
    }
    // With allowed left at noErr no exception is acceptable; otherwise exactly the one given code
    // is.
    QEL_FUZZ_CHECK(allowed != noErr && code == allowed, "%s threw %d", what, code);
    if (thrown != nullptr) *thrown = code;
    return false;
  } catch (...) {
    QEL_FUZZ_CHECK(false, "%s threw something that is not an error code", what);
  }
  // The opposite case: op returned normally although the host failed during it, so the failure was
  // swallowed.
  QEL_FUZZ_CHECK(!(fKind == TKind::kHost && fHost.fFailed && !failedBefore),
                 "%s met the host failure %d and did not throw it", what, fHost.fFailCode);
  return false;
}

// how selects the function: 0 ReadBytes, 1 ReadAvailableBytes, 2 ReadByteStream. These leave their
// result in fLastError instead of returning it, and that is the code handed to CheckBlockRead.
void SourceFuzz::BlockRead(uint8_t how) {
  const SInt32 offset = fSource->fReadOffset;
  const SInt32 asked = Amount(fIn, Available());
  // ReadByteStream has no choice about advancing, so the model takes it as advancing and no input
  // byte is spent on the flag.
  const unsigned char advance = how == 2 ? 1 : fIn.Byte() & 1;
  std::vector<uint8_t> buffer = BufferFor(offset, asked);
  SInt32 count = asked;
  static const char* const kNames[] = {"ReadBytes", "ReadAvailableBytes", "ReadByteStream"};
  Trace("  %s(%d, advance %d)", kNames[how], static_cast<int>(asked), advance);
  if (Guarded(kNames[how], [&] {
        QelPluginRef object = &fPlugin;
        switch (how) {
          case 0:
            if (fViaC) {
              ::ReadBytes(object, asked, buffer.data(), advance);
            } else {
              fSource->ReadBytes(asked, buffer.data(), advance);
            }
            break;
          case 1:
            if (fViaC) {
              ::ReadAvailableBytes(object, &count, buffer.data(), advance);
            } else {
              fSource->ReadAvailableBytes(&count, buffer.data(), advance);
            }
            break;
          default:
            if (fViaC) {
              ::ReadByteStream(object, &count, buffer.data());
            } else {
              fSource->ReadByteStream(&count, buffer.data(), fIn.Byte());
            }
            break;
        }
      })) {
    return;
  }
  const OSErr code = fSource->fLastError;
  // Handled apart from the other reads because ExpectBlockRead has no answer for a negative count:
  // its minimum would come out as a negative delivery.
  if (asked < 0) {
    // A negative count reads nothing and moves nothing.
    QEL_FUZZ_CHECK(code == paramErr && fSource->fReadOffset == offset, "%s of %d: result %d, offset %d -> %d",
                   kNames[how], static_cast<int>(asked), code, static_cast<int>(offset),
                   static_cast<int>(fSource->fReadOffset));
    // ReadBytes takes its count by value, so the local count still holds the negative request and
    // says nothing about the source. The other two must set it to 0.
    QEL_FUZZ_CHECK(how == 0 || count == 0, "%s of %d came back with the count %d", kNames[how], static_cast<int>(asked),
                   static_cast<int>(count));
    for (uint8_t b : buffer)
      QEL_FUZZ_CHECK(b == kUnwritten, "%s of a negative count wrote into the buffer", kNames[how]);
    return;
  }
  // Without advancing, ReadBytes leaves no trace of its count, so the expected one is filled in.
  // The result code, the bytes and the unmoved offset are then what is really tested.
  if (how == 0) {
    // ReadBytes keeps its count to itself; what came shows in the offset when it advances.
    count = advance ? qel::WrapSub(fSource->fReadOffset, offset) : ExpectBlockRead(offset, asked).fCount;
  }
  CheckBlockRead(kNames[how], offset, asked, count, code, buffer);
  const SInt32 expectedOffset = advance ? qel::WrapAdd(offset, count) : offset;
  QEL_FUZZ_CHECK(fSource->fReadOffset == expectedOffset, "%s of %d at %d (advance %d) left the offset at %d, not %d",
                 kNames[how], static_cast<int>(asked), static_cast<int>(offset), advance,
                 static_cast<int>(fSource->fReadOffset), static_cast<int>(expectedOffset));
}

// which indexes kSizes and kNames and selects the case in the switch, so the three must stay in
// the same order. Unlike a block read, a typed read is all or nothing: 4 bytes at offset 8 of 10
// must throw 1200, not deliver two.
void SourceFuzz::TypedRead(uint8_t which) {
  static const SInt32 kSizes[] = {1, 1, 2, 2, 4, 4, 4};
  static const char* const kNames[] = {"ReadUChar", "ReadChar",  "ReadShort",      "ReadUShort",
                                       "ReadLong",  "ReadULong", "ReadULongNative"};
  const SInt32 size = kSizes[which];
  const SInt32 offset = fSource->fReadOffset;
  const OSErr last = fSource->fLastError;
  const unsigned char advance = fIn.Byte() & 1;
  uint8_t value[4];
  std::memset(value, kUnwritten, sizeof value);
  Trace("  %s(advance %d)", kNames[which], advance);
  QelPluginRef object = &fPlugin;
  OSErr thrown = noErr;
  if (Guarded(
          kNames[which],
          [&] {
            switch (which) {
              // The one-byte types may point straight into the array. The wider ones below go
              // through a local variable of their own type, because a byte array need not be
              // aligned for them.
              case 0: {
                auto* v = reinterpret_cast<unsigned char*>(value);
                fViaC ? ::ReadUChar(object, v, advance) : fSource->ReadUChar(v, advance);
                break;
              }
              case 1: {
                auto* v = reinterpret_cast<char*>(value);
                fViaC ? ::ReadChar(object, v, advance) : fSource->ReadChar(v, advance);
                break;
              }
              case 2: {
                SInt16 v;
                std::memcpy(&v, value, 2);
                fViaC ? ::ReadShort(object, &v, advance) : fSource->ReadShort(&v, advance);
                std::memcpy(value, &v, 2);
                break;
              }
              case 3: {
                UInt16 v;
                std::memcpy(&v, value, 2);
                fViaC ? ::ReadUShort(object, &v, advance) : fSource->ReadUShort(&v, advance);
                std::memcpy(value, &v, 2);
                break;
              }
              case 4: {
                SInt32 v;
                std::memcpy(&v, value, 4);
                fViaC ? ::ReadLong(object, &v, advance) : fSource->ReadLong(&v, advance);
                std::memcpy(value, &v, 4);
                break;
              }
              case 5: {
                UInt32 v;
                std::memcpy(&v, value, 4);
                fViaC ? ::ReadULong(object, &v, advance) : fSource->ReadULong(&v, advance);
                std::memcpy(value, &v, 4);
                break;
              }
              default: {
                UInt32 v;
                std::memcpy(&v, value, 4);
                fViaC ? ::ReadULongNative(object, &v, advance) : fSource->ReadULongNative(&v, advance);
                std::memcpy(value, &v, 4);
                break;
              }
            }
          },
          kQelErrNotAvailable, &thrown)) {
    return;
  }
  const bool within = qel::RangeWithin(offset, size, Available());
  if (thrown == kQelErrNotAvailable) {
    // Without a cache the host-fed source has nowhere to read a value from.
    QEL_FUZZ_CHECK(!within || (fKind == TKind::kHost && !HasCache()),
                   "%s at %d threw 1200 though the data (%d bytes) hold the range", kNames[which],
                   static_cast<int>(offset), static_cast<int>(Available()));
    QEL_FUZZ_CHECK(fSource->fLastError == kQelErrNotAvailable && fSource->fReadOffset == offset,
                   "%s at %d threw 1200 with last result %d and offset %d", kNames[which], static_cast<int>(offset),
                   fSource->fLastError, static_cast<int>(fSource->fReadOffset));
    for (uint8_t b : value) QEL_FUZZ_CHECK(b == kUnwritten, "%s threw but wrote its output", kNames[which]);
    return;
  }
  QEL_FUZZ_CHECK(within, "%s at %d succeeded outside the data (%d bytes)", kNames[which], static_cast<int>(offset),
                 static_cast<int>(Available()));
  // All seven reads are compared byte for byte in memory order, without swapping: stored bytes 01
  // 02 03 04 must lie in the output in that order, for ReadLong as much as for ReadULongNative.
  QEL_FUZZ_CHECK(SameBytes(value, Bytes() + offset, static_cast<size_t>(size)),
                 "%s at %d did not give the stored bytes", kNames[which], static_cast<int>(offset));
  // A successful typed read leaves the last result of an earlier operation standing, whereas a
  // block read replaces it with its own.
  QEL_FUZZ_CHECK(fSource->fLastError == last, "%s changed the last result %d -> %d", kNames[which], last,
                 fSource->fLastError);
  const SInt32 expected = advance ? offset + size : offset;
  QEL_FUZZ_CHECK(fSource->fReadOffset == expected, "%s at %d (advance %d) left the offset at %d", kNames[which],
                 static_cast<int>(offset), advance, static_cast<int>(fSource->fReadOffset));
}

// Distances count back from the end. On 10 bytes, 3 leads to offset 7, and -4 leads to offset 14
// without an exception, but -10 throws 1207 and moves nothing. The handler expects the throw to
// depend on the negated distance compared with the available bytes.
void SourceFuzz::EndRelative() {
  const SInt32 distance = Amount(fIn, DataSize());
  const SInt32 offset = fSource->fReadOffset;
  const OSErr last = fSource->fLastError;
  OSErr thrown = noErr;
  if (Guarded(
          "SkipToOffsetFromBufferEnd",
          [&] {
            fViaC ? ::SkipToOffsetFromBufferEnd(&fPlugin, distance) : fSource->SkipToOffsetFromBufferEnd(distance);
          },
          kQelErrDataEnded, &thrown)) {
    return;
  }
  // The negated distance. INT32_MIN has no positive counterpart, so the negation must wrap; it
  // stays negative and therefore does not count as at or past the end.
  const SInt32 asked = qel::WrapSub(0, distance);
  const bool atOrPastEnd = asked >= 0 && asked >= Available();
  if (thrown == kQelErrDataEnded) {
    QEL_FUZZ_CHECK(atOrPastEnd, "SkipToOffsetFromBufferEnd(%d) threw 1207 on %d bytes", static_cast<int>(distance),
                   static_cast<int>(Available()));
    QEL_FUZZ_CHECK(fSource->fReadOffset == offset && fSource->fLastError == last,
                   "SkipToOffsetFromBufferEnd(%d) threw 1207 and moved the offset or result",
                   static_cast<int>(distance));
    return;
  }
  QEL_FUZZ_CHECK(!atOrPastEnd, "SkipToOffsetFromBufferEnd(%d) on %d bytes did not throw 1207",
                 static_cast<int>(distance), static_cast<int>(Available()));
  // A positive distance on a memory source leaves 1200 as the last result, yet does not throw, and
  // the offset still moves as the check below requires.
  const OSErr expectedCode = asked < 0 && fKind != TKind::kHost ? OSErr(kQelErrNotAvailable) : OSErr(noErr);
  QEL_FUZZ_CHECK(fSource->fLastError == expectedCode, "SkipToOffsetFromBufferEnd(%d): result %d, expected %d",
                 static_cast<int>(distance), fSource->fLastError, expectedCode);
  QEL_FUZZ_CHECK(fSource->fDataSize == DataSize(), "the source's size is %d, the data's %d",
                 static_cast<int>(fSource->fDataSize), static_cast<int>(DataSize()));
  // Measured from DataSize(), not Available(): with a block of 10 bytes given the length 21, a
  // distance of 1 leads to offset 20, beyond the bytes that exist.
  QEL_FUZZ_CHECK(fSource->fReadOffset == qel::WrapSub(DataSize(), distance),
                 "SkipToOffsetFromBufferEnd(%d) put the offset at %d on %d bytes", static_cast<int>(distance),
                 static_cast<int>(fSource->fReadOffset), static_cast<int>(DataSize()));
}

// Compares SkipTo with a plain linear search of the model. For data 5 6 7 6 from offset 1, looking
// for 7 gives distance 1 and ends at offset 2 if stop is set, else at 1. Looking for 9 gives
// distance 3, kQelErrDataEnded as the last result, and the offset back at 1.
void SourceFuzz::Scan() {
  const unsigned char value = fIn.Byte();
  const unsigned char stop = fIn.Byte() & 1;
  const SInt32 start = fSource->fReadOffset;
  // No check below expects a negative distance, so a scan that forgets to write its output is
  // caught.
  SInt32 distance = -12345;
  if (Guarded(
          "SkipTo",
          [&] { fViaC ? ::SkipTo(&fPlugin, value, &distance, stop) : fSource->SkipTo(value, &distance, stop); }, noErr,
          nullptr, true)) {
    return;
  }
  // The model cannot be indexed from a negative start, so here just the offset is checked, not the
  // distance or the result.
  if (start < 0) {
    QEL_FUZZ_CHECK(fSource->fReadOffset == start, "SkipTo from %d moved the offset to %d", static_cast<int>(start),
                   static_cast<int>(fSource->fReadOffset));
    return;
  }
  const SInt32 a = Available();
  const uint8_t* bytes = Bytes();
  // If the start is already at or past the end, the loop does not run, found stays at or above the
  // available size, and the case counts as not found with distance 0.
  SInt32 found = start;
  while (found < a && bytes[found] != value) ++found;
  if (found < a) {
    QEL_FUZZ_CHECK(distance == found - start && fSource->fLastError == noErr,
                   "SkipTo(%02x) from %d: distance %d, result %d; the byte is at %d", value, static_cast<int>(start),
                   static_cast<int>(distance), fSource->fLastError, static_cast<int>(found));
    QEL_FUZZ_CHECK(fSource->fReadOffset == (stop ? found : start),
                   "SkipTo(%02x, stop %d) from %d left the offset at %d", value, stop, static_cast<int>(start),
                   static_cast<int>(fSource->fReadOffset));
  } else {
    QEL_FUZZ_CHECK(fSource->fReadOffset == start && distance == std::max<SInt32>(0, a - start) &&
                       fSource->fLastError == kQelErrDataEnded,
                   "SkipTo(%02x) from %d found nothing in %d bytes: offset %d, distance %d, result %d", value,
                   static_cast<int>(start), static_cast<int>(a), static_cast<int>(fSource->fReadOffset),
                   static_cast<int>(distance), fSource->fLastError);
  }
}

// Calls the primitive with an offset of its own, unrelated to the read offset, which must
// therefore stay where it is. The count is clamped to zero or more because CheckBlockRead models
// no negative request.
void SourceFuzz::DirectGetBytes() {
  const SInt32 offset = Amount(fIn, Available());
  const SInt32 asked = std::max<SInt32>(0, Amount(fIn, Available()));
  std::vector<uint8_t> buffer = BufferFor(offset, asked);
  SInt32 count = asked;
  OSErr code = noErr;
  const SInt32 readOffset = fSource->fReadOffset;
  if (Guarded("GetBytes", [&] { code = fSource->GetBytes(buffer.data(), offset, &count); })) return;
  CheckBlockRead("GetBytes", offset, asked, count, code, buffer);
  QEL_FUZZ_CHECK(fSource->fReadOffset == readOffset, "GetBytes moved the read offset");
}

void SourceFuzz::DirectDataPtr() {
  static const SInt32 kLengths[] = {1, 2, 4, 3, 16, 4095, 4096, 4097, -1, 0};
  const SInt32 offset = Amount(fIn, Available());
  const SInt32 length = fIn.Pick(kLengths);
  char* address = nullptr;
  OSErr thrown = noErr;
  if (Guarded(
          "GetBytesDataPtr", [&] { address = fSource->GetBytesDataPtr(offset, length); }, kQelErrNotAvailable,
          &thrown)) {
    return;
  }
  const bool within = qel::RangeWithin(offset, length, Available());
  // Comes before the general checks because null is the right answer here even for a range that
  // the data hold. If the call threw instead, control goes on to the 1200 check, which requires
  // the range to be outside the data.
  if (fKind == TKind::kHost && (!HasCache() || length > Host()->fCacheCapacity) && thrown == noErr) {
    QEL_FUZZ_CHECK(address == nullptr, "GetBytesDataPtr(%d, %d) gave an address the cache cannot hold",
                   static_cast<int>(offset), static_cast<int>(length));
    return;
  }
  if (length == 0) return;  // no bytes to show; either answer will do
  if (thrown == kQelErrNotAvailable) {
    QEL_FUZZ_CHECK(!within, "GetBytesDataPtr(%d, %d) threw 1200 on %d bytes", static_cast<int>(offset),
                   static_cast<int>(length), static_cast<int>(Available()));
    QEL_FUZZ_CHECK(fSource->fLastError == kQelErrNotAvailable, "GetBytesDataPtr threw 1200 with last result %d",
                   fSource->fLastError);
    return;
  }
  QEL_FUZZ_CHECK(within && address != nullptr, "GetBytesDataPtr(%d, %d) on %d bytes answered %p",
                 static_cast<int>(offset), static_cast<int>(length), static_cast<int>(Available()),
                 static_cast<void*>(address));
  if (fKind == TKind::kPointer) {
    QEL_FUZZ_CHECK(address == reinterpret_cast<char*>(fStorage.data()) + offset,
                   "GetBytesDataPtr(%d) of a pointer source is not the address in its range", static_cast<int>(offset));
  } else if (fKind == TKind::kHandle) {
    // The block's address is read again through the handle after the call, because a relocatable
    // block can move when its size changes.
    QEL_FUZZ_CHECK(address == *fHandle + offset, "GetBytesDataPtr(%d) of a block source is not in the block",
                   static_cast<int>(offset));
  }
  QEL_FUZZ_CHECK(SameBytes(address, Bytes() + offset, static_cast<size_t>(length)),
                 "GetBytesDataPtr(%d, %d) points at bytes other than the data's", static_cast<int>(offset),
                 static_cast<int>(length));
}

// Reports the end of the data in two ways, chosen by throwAtEnd: as a return code or as an
// exception. Both are brought to one form for CheckBlockRead.
void SourceFuzz::DirectFetch() {
  const SInt32 offset = Amount(fIn, Available());
  const SInt32 asked = std::max<SInt32>(0, Amount(fIn, Available()));
  const unsigned char throwAtEnd = fIn.Byte() & 1;
  std::vector<uint8_t> buffer = BufferFor(offset, asked);
  SInt32 count = asked;
  OSErr code = noErr;
  OSErr thrown = noErr;
  Guarded(
      "FetchDataFromSource", [&] { code = fSource->FetchDataFromSource(buffer.data(), offset, &count, throwAtEnd); },
      throwAtEnd ? OSErr(kQelErrDataEnded) : OSErr(noErr), &thrown);
  const TExpected e = ExpectBlockRead(offset, asked);
  if (thrown == kQelErrDataEnded) {
    QEL_FUZZ_CHECK(e.fMustEnd, "FetchDataFromSource(%d, %d) threw 1207 on %d bytes", static_cast<int>(offset),
                   static_cast<int>(asked), static_cast<int>(Available()));
    // An exception leaves code unset, so it is filled in here. The count and buffer are still
    // checked: reading 5 bytes at offset 8 of 10 must deliver 2 and report 2 before throwing.
    code = kQelErrDataEnded;
  } else {
    QEL_FUZZ_CHECK(!(e.fMustEnd && throwAtEnd), "FetchDataFromSource(%d, %d) at the end did not throw 1207",
                   static_cast<int>(offset), static_cast<int>(asked));
  }
  CheckBlockRead("FetchDataFromSource", offset, asked, count, code, buffer);
}

// Changes the block underneath a source that keeps the length it was given. Later reads may thus
// find less data than that length promises, which Available() takes into account.
void SourceFuzz::Resize() {
  const Size old = GetHandleSize(fHandle);
  // From 0 to a little over double: an old size of 100 gives 0 to 263, and an empty block can
  // still grow, to at most 65.
  const Size wanted = static_cast<Size>(fIn.Below(static_cast<uint32_t>(2 * std::max<Size>(old, 1) + 64)));
  SetHandleSize(fHandle, wanted);
  // A refusal is an acceptable outcome, provided the old size stays. The model is then left alone
  // as well.
  if (MemError() != noErr) {
    QEL_FUZZ_CHECK(GetHandleSize(fHandle) == old, "a refused SetHandleSize changed the block's size");
    return;
  }
  QEL_FUZZ_CHECK(GetHandleSize(fHandle) == wanted, "SetHandleSize(%d) gave %d bytes", static_cast<int>(wanted),
                 static_cast<int>(GetHandleSize(fHandle)));
  fHandleModel.resize(static_cast<size_t>(wanted));
  // The bytes gained by growing have no known content, so block and model are given the same
  // noise. When the block shrinks the loop does not run.
  for (Size i = old; i < wanted; ++i) {
    const uint8_t b = static_cast<uint8_t>(fNoise.Next());
    (*fHandle)[i] = static_cast<char>(b);
    fHandleModel[static_cast<size_t>(i)] = b;
  }
  QEL_FUZZ_CHECK(SameBytes(*fHandle, fHandleModel.data(), fHandleModel.size()),
                 "SetHandleSize did not keep the block's bytes");
}

// One input byte chooses the operation: the top bit selects the C functions, the low seven bits
// modulo 24 the case. 0x85, for example, is case 5 through C, which is TypedRead(2), ReadShort.
// Changing the numbering gives existing fuzz inputs another meaning.
void SourceFuzz::Operation() {
  const uint8_t code = fIn.Byte();
  const uint8_t op = (code & 0x7F) % 24;
  fViaC = (code & 0x80) != 0;
  Trace("op %d%s at offset %d, last result %d", op, fViaC ? " (C)" : "", static_cast<int>(fSource->fReadOffset),
        fSource->fLastError);
  switch (op) {
    case 0:
    case 1:
    case 2: BlockRead(op); break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: TypedRead(static_cast<uint8_t>(op - 3)); break;
    case 10: {
      const SInt32 offset = fSource->fReadOffset, count = Amount(fIn, Available());
      // Not limited to the data: the offset may become negative or pass INT32_MAX, so the expected
      // sum has to be formed with wrapping, plain signed overflow being undefined. Later
      // operations then start from such offsets.
      fViaC ? ::SkipBytes(&fPlugin, count) : fSource->SkipBytes(count);
      QEL_FUZZ_CHECK(fSource->fReadOffset == qel::WrapAdd(offset, count), "SkipBytes(%d) from %d",
                     static_cast<int>(count), static_cast<int>(offset));
      break;
    }
    case 11: {
      const SInt32 to = Amount(fIn, Available());
      fViaC ? ::SkipToOffset(&fPlugin, to) : fSource->SkipToOffset(to);
      QEL_FUZZ_CHECK(fSource->fReadOffset == to, "SkipToOffset(%d)", static_cast<int>(to));
      break;
    }
    case 12: EndRelative(); break;
    case 13: Scan(); break;
    case 14: {
      const SInt32 offset = fSource->fReadOffset, size = fSource->fDataSize;
      const OSErr last = fSource->fLastError;
      if (Guarded("PrepareDataSource", [&] { fSource->PrepareDataSource(); })) break;
      QEL_FUZZ_CHECK(fSource->fReadOffset == offset && fSource->fLastError == last,
                     "PrepareDataSource moved the offset or the last result");
      if (fKind != TKind::kHost) {
        QEL_FUZZ_CHECK(fSource->fDataSize == size, "PrepareDataSource changed a memory source's size");
      } else if (HasCache()) {
        // Preparing must fill the cache from the start of the data, wherever the read offset
        // stands, and fill it completely even if the host delivers in small pieces.
        QEL_FUZZ_CHECK(Host()->fCacheCapacity == QelPluginDataSource::kCacheSize && Host()->fCacheOffset == 0 &&
                           Host()->fCacheLength == std::min(Available(), QelPluginDataSource::kCacheSize),
                       "a prepared cache holds %d bytes at %d (capacity %d) of %d",
                       static_cast<int>(Host()->fCacheLength), static_cast<int>(Host()->fCacheOffset),
                       static_cast<int>(Host()->fCacheCapacity), static_cast<int>(Available()));
      } else {
        // Having no cache after preparation is not treated as an error, since case 20 can make an
        // allocation fail. The source must then show a capacity and length of 0 and remain usable.
        QEL_FUZZ_CHECK(Host()->fCacheCapacity == 0 && Host()->fCacheLength == 0, "no cache, yet a capacity");
      }
      break;
    }
    case 15:
      // The sequence carries on after this, so the following operations also exercise a host-fed
      // source without its cache, where typed reads may throw 1200 inside the data.
      fSource->TerminateDataSource();
      if (fKind == TKind::kHost) {
        QEL_FUZZ_CHECK(!HasCache() && Host()->fCacheCapacity == 0, "TerminateDataSource kept the cache");
      }
      break;
    case 16: DirectGetBytes(); break;
    case 17: DirectDataPtr(); break;
    case 18:
      // Kept to memory sources: DirectFetch ignores the answer of Guarded, which would matter only
      // with a host failure.
      if (fKind != TKind::kHost) DirectFetch();
      break;
    case 19:
      if (fKind == TKind::kHandle) Resize();
      break;
    // Arms a failure one to three allocations ahead. It can strike in a later operation, and Run
    // disarms whatever is left after the loop.
    case 20: QelFailAllocationAfter(1 + fIn.Below(3)); break;
    case 21: QEL_FUZZ_CHECK(GetReadOffset(&fPlugin) == fSource->fReadOffset, "GetReadOffset differs"); break;
    // Codes 22 and 23 land here and give block reads extra weight.
    default: BlockRead(fIn.Byte() % 3); break;
  }
  if (fKind == TKind::kHost) {
    // Until the host has been called it has written no flag to compare with. From then on the
    // source must pass on the latest value unaltered.
    QEL_FUZZ_CHECK(fHost.fCalls == 0 || fSource->fDataComplete == fHost.fCompleteWritten,
                   "the complete flag is %d, the host wrote %d", fSource->fDataComplete, fHost.fCompleteWritten);
  } else {
    QEL_FUZZ_CHECK(fSource->fDataComplete == 0 && fSource->fDataSize == fLength,
                   "a memory source changed its size %d -> %d or completeness %d", static_cast<int>(fLength),
                   static_cast<int>(fSource->fDataSize), fSource->fDataComplete);
  }
}

// Builds data, source and model from the first input bytes, spends the rest on operations, then
// destroys the source and looks at the memory it read from. The order of the reads from fIn is the
// input format; moving one changes what existing inputs mean.
void SourceFuzz::Run() {
  fKind = static_cast<TKind>(fIn.Byte() % 3);
  const SInt32 size = static_cast<SInt32>(fIn.U16() % (kMaxData + 1));
  fNoise = TNoise(fIn.U32());
  const uint32_t alphabet = 1 + fIn.Byte();  // few distinct bytes make scans stop early
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(fNoise.Next() % alphabet);

  switch (fKind) {
    case TKind::kPointer: {
      // Exactly the given length of memory, so that the sanitizer sees any read past it.
      static const int kShapes = 4;
      const uint8_t shape = fIn.Byte() % kShapes;
      // The whole data, a part of them, nothing, or a negative length from -1 to -256. With a
      // length of zero or less, the storage is empty and the source is given a null pointer.
      fLength = shape == 0   ? size
                : shape == 1 ? static_cast<SInt32>(fIn.Below(static_cast<uint32_t>(size) + 1))
                : shape == 2 ? 0
                             : -static_cast<SInt32>(1 + fIn.Byte());
      fStorage.assign(bytes.begin(), bytes.begin() + std::max<SInt32>(fLength, 0));
      fStorage.shrink_to_fit();
      fSource = new QelPointerDataSource(fStorage.empty() ? nullptr : fStorage.data(), fLength);
      break;
    }
    case TKind::kHandle: {
      fHandle = NewHandle(size);
      QEL_FUZZ_CHECK(fHandle != nullptr, "no block of %d bytes", static_cast<int>(size));
      if (size > 0) std::memcpy(*fHandle, bytes.data(), bytes.size());
      fHandleModel = bytes;
      const uint8_t shape = fIn.Byte() % 5;
      // For a size of 100 the lengths are 100, 50, 201, 0 and -1. The third promises more than the
      // block holds, so reads must respect the block's real size.
      fLength = shape == 0 ? size : shape == 1 ? size / 2 : shape == 2 ? 2 * size + 1 : shape == 3 ? 0 : -1;
      fSource = new QelHandleDataSource(fHandle, fLength);
      break;
    }
    case TKind::kHost: {
      static const SInt32 kPieces[] = {0, 0, 1, 2, 3, 7, 100, 1000, 4095, 4096, 5000};
      static const OSErr kFailures[] = {ioErr, paramErr, memFullErr, 1, kQelErrDecodeFailed, 2000, -1, 32767, -32768};
      fHost.fData = bytes;
      for (SInt32& piece : fHost.fPieces) piece = fIn.Pick(kPieces);
      // A host marks the data complete when nothing beyond what it delivered will come: it
      // may say so for good only if it always delivers all it has.
      fHost.fCompleteMode = static_cast<ScriptedHost::TComplete>(fIn.Byte() % ScriptedHost::kCompleteModes);
      const bool pieces =
          std::any_of(std::begin(fHost.fPieces), std::end(fHost.fPieces), [](SInt32 p) { return p > 0; });
      if (pieces && (fHost.fCompleteMode == ScriptedHost::kCompleteSticky ||
                     fHost.fCompleteMode == ScriptedHost::kCompleteAlways)) {
        fHost.fCompleteMode = ScriptedHost::kCompleteAtEnd;
      }
      fHost.fFailAtCall = fIn.Byte() % 16;
      fHost.fFailCode = fIn.Pick(kFailures);
      fHost.fFailDelivers = fIn.Bit();
      fHost.Serve(&fPlugin);
      fSource = new QelPluginDataSource(fPlugin);
      break;
    }
  }
  // The C functions receive just the plug-in, so this link has to be in place before the first
  // operation.
  fPlugin.fDataSource = fSource;
  Trace("source kind %d over %d bytes, length %d", static_cast<int>(fKind), static_cast<int>(size),
        static_cast<int>(fLength));
  if (fKind == TKind::kHost) {
    Trace("host pieces %d %d %d %d, complete mode %d, failing call %u with %d%s", static_cast<int>(fHost.fPieces[0]),
          static_cast<int>(fHost.fPieces[1]), static_cast<int>(fHost.fPieces[2]), static_cast<int>(fHost.fPieces[3]),
          fHost.fCompleteMode, fHost.fFailAtCall, fHost.fFailCode, fHost.fFailDelivers ? " after delivering" : "");
  }

  for (int n = 0; n < kMaxOperations && fIn.Left() > 0; ++n) Operation();
  // Disarmed before the teardown, so that a failure still pending cannot disturb what follows.
  QelClearAllocationFailure();

  // Deleted before the comparisons below, so that they also cover what the destructor does. The
  // plug-in's pointer is then cleared, because as the owner it must not keep a deleted source.
  delete fSource;
  fPlugin.fDataSource = nullptr;
  fSource = nullptr;
  if (fKind == TKind::kPointer) {
    // Compares as many bytes as the source was given, which may be fewer than were generated.
    QEL_FUZZ_CHECK(std::equal(fStorage.begin(), fStorage.end(), bytes.begin()), "a pointer source changed its memory");
  } else if (fKind == TKind::kHandle) {
    QEL_FUZZ_CHECK(GetHandleSize(fHandle) == static_cast<Size>(fHandleModel.size()) &&
                       SameBytes(*fHandle, fHandleModel.data(), fHandleModel.size()),
                   "a block source changed or freed its block");
    // The block belongs to this class, not to the source, and is released once it has been checked
    // to have survived the source.
    DisposeHandle(fHandle);
    fHandle = nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, at the first input, and before the counts are taken, so whatever the
  // setup keeps is not mistaken for a leak.
  static const bool sReady = [] {
    QEL_FUZZ_CHECK(SetupPluginHostCalls(ScriptedHost::Calls()) == 1, "the callback table was refused");
    return true;
  }();
  (void)sReady;
  const TLiveCounts before = TLiveCounts::Now();
  {
    // The inner scope destroys the reader, the fuzz object with its plug-in and host, and the
    // decoder marker before the live counts are compared.
    TByteReader in(data, size);
    SourceFuzz fuzz(in);
    qel::StPluginCode asDecoder;  // the C services are called as a decoder calls them
    fuzz.Run();
  }
  QelClearAllocationFailure();
  before.CheckSameAs("the data sources");
  return 0;
}
