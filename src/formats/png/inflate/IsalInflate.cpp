// zlib's inflate interface over ISA-L's streaming isal_inflate (see IsalZlib.h for the
// contract). ISA-L decodes the raw deflate data; the zlib header, the preset-dictionary refusal
// and the Adler-32 trailer are handled here, as zlib 1.2 does them.
#include "png/inflate/IsalZlib.h"

#include "png/inflate/WholeInflate.h"

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class EPhase : uint8_t {
  kHeader,   // gathering the 2-byte zlib header
  kDictId,   // gathering (or holding) the preset dictionary's id: the stream is refused
  kBody,     // ISA-L decodes the deflate blocks
  kTrailer,  // gathering the 4-byte Adler-32 trailer
  kDone,
  kBad,
};

// Output space from which ISA-L writes straight into the caller's buffer, and the size of the
// stage it fills when the caller offers less.
constexpr uInt kDirectOutput = 4096;
constexpr uInt kStageSize = 32768;
// A zlib header asking for a window this small or smaller marks a small stream: encoders (libpng
// among them) shrink the window to fit the data. Such a stream is first decoded whole from the
// first call's input into the stage, without ISA-L, whose table building would cost more than
// the decoding (see WholeInflate.h); a stream that is not all there falls back to ISA-L.
constexpr int kSmallStreamWindowBits = 14;

// What one stream holds besides ISA-L's own state. Everything but fIsal and fStage is set by
// a reset.
struct TIsalStream {
  inflate_state fIsal;
  uint8_t fStage[kStageSize];  // output ISA-L made that the caller had no room for yet
  uInt fStageHave;             // bytes in fStage
  uInt fStageUsed;             // of which handed out
  bool fIsalFull;              // ISA-L's last call stopped on a full output buffer: it may hold more
  bool fIsalDone;              // ISA-L decoded the last block (staged output may remain)
  z_streamp fOwner;            // the stream this state was made for
  EPhase fPhase;
  bool fWrapped;         // a zlib header and trailer surround the deflate data
  bool fValidate;        // the trailer is held against the output's Adler-32
  bool fHeld;            // the byte at next_in was already given to ISA-L (see InflateBody)
  bool fTryWhole;        // the body's first call is to try decoding the stream whole
  int fWindowBits;       // 8..15, or 0 while the header's size is to be taken
  uint32_t fCheck;       // Adler-32 of the output so far (while validating)
  uint32_t fHave;        // bytes of fBytes gathered
  uint8_t fBytes[4];     // the header, the dictionary id or the trailer, as gathered
  uint32_t fAheadCount;  // bytes ISA-L had read past the last deflate block
  uint32_t fAheadUsed;
  uint8_t fAhead[8];
};

// As zlib's own default: uncleared memory.
voidpf DefaultAlloc(voidpf, uInt items, uInt size) { return std::malloc(size_t(items) * size); }
void DefaultFree(voidpf, voidpf address) { std::free(address); }

TIsalStream* StreamState(z_streamp strm) {
  if (strm == Z_NULL || strm->zalloc == Z_NULL || strm->zfree == Z_NULL) return nullptr;
  auto* state = reinterpret_cast<TIsalStream*>(strm->state);
  if (state == nullptr || state->fOwner != strm) return nullptr;
  return state;
}

int Fail(z_streamp strm, TIsalStream& state, const char* message) {
  strm->msg = const_cast<char*>(message);
  state.fPhase = EPhase::kBad;
  return Z_DATA_ERROR;
}

const char* IsalMessage(int code) {
  switch (code) {
    case ISAL_INVALID_BLOCK: return "invalid deflate block";
    case ISAL_INVALID_SYMBOL: return "invalid deflate code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    default: return "invalid deflate data";
  }
}

// Moves up to `wanted` - fHave bytes of input into fBytes; true once all are there.
bool Gather(z_streamp strm, TIsalStream& state, uint32_t wanted) {
  while (state.fHave < wanted && strm->avail_in > 0) {
    state.fBytes[state.fHave++] = *strm->next_in++;
    --strm->avail_in;
  }
  return state.fHave == wanted;
}

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The zlib header's checks, in zlib's order and with its texts.
int ReadHeader(z_streamp strm, TIsalStream& state) {
  const uint32_t cmf = state.fBytes[0];
  const uint32_t flg = state.fBytes[1];
  if (((cmf << 8) + flg) % 31 != 0) return Fail(strm, state, "incorrect header check");
  if ((cmf & 15) != Z_DEFLATED) return Fail(strm, state, "unknown compression method");
  const int length = int(cmf >> 4) + 8;
  if (state.fWindowBits == 0) state.fWindowBits = length;
  if (length > 15 || length > state.fWindowBits) return Fail(strm, state, "invalid window size");
  state.fCheck = 1;
  strm->adler = 1;
  state.fIsal.hist_bits = uint32_t(state.fWindowBits);
  state.fHave = 0;
  state.fPhase = (flg & 0x20) ? EPhase::kDictId : EPhase::kBody;
  state.fTryWhole = length <= kSmallStreamWindowBits;
  return Z_OK;
}

// Copies staged output to the caller, adding it to the Adler-32 when that is checked.
void Deliver(z_streamp strm, TIsalStream& state) {
  uInt count = state.fStageHave - state.fStageUsed;
  if (count > strm->avail_out) count = strm->avail_out;
  if (count == 0) return;
  const uint8_t* from = state.fStage + state.fStageUsed;
  std::memcpy(strm->next_out, from, count);
  if (state.fValidate) state.fCheck = isal_adler32(state.fCheck, from, count);
  strm->next_out += count;
  strm->avail_out -= count;
  state.fStageUsed += count;
}

// One step of ISA-L over the caller's input. With room for kDirectOutput bytes or more ISA-L
// writes into the caller's buffer; with less (a row of a small image) it fills the stage, which
// later calls hand out, so that ISA-L runs once per stage rather than once per row.
// ISA-L reads input ahead of the output it has room for. While output may still be held (in
// the stage, or in ISA-L after it stopped on a full buffer), the last byte of the caller's
// input is reported unconsumed (and skipped on the next call), so that a caller who stops when
// avail_in reaches 0 keeps calling. At the end of the last block, the whole bytes left in
// ISA-L's bit buffer are the ones read past the deflate data: the trailer, then bytes that
// belong to the caller again.
// Output of a call that ends in an error is not passed on: ISA-L may have written part of the
// failing match by then.
// A small stream offered whole in the body's first call, a row at a time, is decoded into the
// stage at once instead (InflateWhole), and ends as if ISA-L had taken it in one call; that
// decoder leaves every stream it does not finish, damaged ones included, to ISA-L untouched.
int InflateBody(z_streamp strm, TIsalStream& state) {
  const uInt callerIn = strm->avail_in;
  if (state.fHeld) {
    if (strm->avail_in == 0) return Z_OK;
    ++strm->next_in;
    --strm->avail_in;
    state.fHeld = false;
  }
  Deliver(strm, state);
  if (state.fTryWhole && strm->avail_in > 0) {
    state.fTryWhole = false;
    qel::png::TWholeInflate whole;
    if (strm->avail_out < kDirectOutput && qel::png::InflateWhole(strm->next_in, strm->avail_in, state.fStage,
                                                                  kStageSize, 1u << state.fWindowBits, whole)) {
      strm->next_in += whole.consumed;
      strm->avail_in -= whole.consumed;
      state.fStageHave = whole.produced;
      state.fStageUsed = 0;
      state.fAheadCount = 0;
      state.fAheadUsed = 0;
      state.fIsalDone = true;
      Deliver(strm, state);
    }
  }
  if (!state.fIsalDone && strm->avail_out > 0) {
    inflate_state& isal = state.fIsal;
    const bool direct = strm->avail_out >= kDirectOutput;
    Bytef* const out = direct ? strm->next_out : state.fStage;
    const uInt space = direct ? strm->avail_out : kStageSize;
    const uInt inBefore = strm->avail_in;
    isal.next_in = strm->next_in;
    isal.avail_in = strm->avail_in;
    isal.next_out = out;
    isal.avail_out = space;
    const int result = isal_inflate(&isal);
    const uInt consumed = inBefore - isal.avail_in;
    const uInt produced = space - isal.avail_out;
    strm->next_in += consumed;
    strm->avail_in -= consumed;
    if (result < 0 || result == ISAL_NEED_DICT) return Fail(strm, state, IsalMessage(result));
    state.fIsalFull = isal.avail_out == 0;
    if (direct) {
      if (state.fValidate && produced > 0) state.fCheck = isal_adler32(state.fCheck, out, produced);
      strm->next_out += produced;
      strm->avail_out -= produced;
    } else {
      state.fStageHave = produced;
      state.fStageUsed = 0;
      Deliver(strm, state);
    }
    if (isal.block_state == ISAL_BLOCK_FINISH) {
      const uint32_t ahead = uint32_t(isal.read_in_length) / 8;
      const uint64_t bits = isal.read_in >> (uint32_t(isal.read_in_length) & 7);
      for (uint32_t i = 0; i < ahead; ++i) state.fAhead[i] = uint8_t(bits >> (8 * i));
      // Bytes beyond the trailer go back to the caller, as far as this call took them.
      const uint32_t kept = state.fWrapped ? (ahead < 4 ? ahead : 4) : 0;
      uint32_t giveBack = ahead - kept;
      const uInt taken = callerIn - strm->avail_in;  // this call's bytes, a held one included
      if (giveBack > taken) giveBack = taken;
      strm->next_in -= giveBack;
      strm->avail_in += giveBack;
      state.fAheadCount = kept;
      state.fAheadUsed = 0;
      state.fIsalDone = true;
    }
  }
  if (state.fValidate) strm->adler = state.fCheck;
  const bool staged = state.fStageUsed < state.fStageHave;
  if (state.fIsalDone && !staged) {
    state.fHave = 0;
    state.fPhase = state.fWrapped ? EPhase::kTrailer : EPhase::kDone;
    return state.fWrapped ? Z_OK : Z_STREAM_END;
  }
  const bool mayHoldOutput = staged || (!state.fIsalDone && state.fIsalFull);
  if (mayHoldOutput && strm->avail_in == 0 && callerIn > 0) {
    --strm->next_in;
    ++strm->avail_in;
    state.fHeld = true;
  }
  return Z_OK;
}

int ReadTrailer(z_streamp strm, TIsalStream& state) {
  while (state.fHave < 4 && state.fAheadUsed < state.fAheadCount)
    state.fBytes[state.fHave++] = state.fAhead[state.fAheadUsed++];
  if (!Gather(strm, state, 4)) return Z_OK;
  if (state.fValidate && BigEndian32(state.fBytes) != state.fCheck) return Fail(strm, state, "incorrect data check");
  state.fPhase = EPhase::kDone;
  return Z_STREAM_END;
}

}  // namespace

extern "C" {

int inflateReset(z_streamp strm) {
  TIsalStream* state = StreamState(strm);
  if (state == nullptr) return Z_STREAM_ERROR;
  strm->total_in = 0;
  strm->total_out = 0;
  strm->msg = Z_NULL;
  if (state->fWrapped) strm->adler = 1;
  isal_inflate_init(&state->fIsal);
  state->fIsal.crc_flag = ISAL_DEFLATE;
  state->fIsal.hist_bits = uint32_t(state->fWindowBits);
  state->fPhase = state->fWrapped ? EPhase::kHeader : EPhase::kBody;
  state->fHeld = false;
  state->fTryWhole = false;
  state->fCheck = 1;
  state->fHave = 0;
  state->fAheadCount = 0;
  state->fAheadUsed = 0;
  state->fStageHave = 0;
  state->fStageUsed = 0;
  state->fIsalFull = false;
  state->fIsalDone = false;
  return Z_OK;
}

int inflateReset2(z_streamp strm, int windowBits) {
  TIsalStream* state = StreamState(strm);
  if (state == nullptr) return Z_STREAM_ERROR;
  bool wrapped = true;
  if (windowBits < 0) {
    if (windowBits < -15) return Z_STREAM_ERROR;
    wrapped = false;
    windowBits = -windowBits;
  } else if (windowBits > 15) {
    return Z_STREAM_ERROR;  // gzip wrappers are not read here
  }
  if (windowBits != 0 && (windowBits < 8 || windowBits > 15)) return Z_STREAM_ERROR;
  state->fWrapped = wrapped;
  state->fValidate = wrapped;
  state->fWindowBits = windowBits;
  return inflateReset(strm);
}

int inflateInit2_(z_streamp strm, int windowBits, const char* version, int stream_size) {
  if (version == Z_NULL || version[0] != ZLIB_VERSION[0] || stream_size != int(sizeof(z_stream)))
    return Z_VERSION_ERROR;
  if (strm == Z_NULL) return Z_STREAM_ERROR;
  strm->msg = Z_NULL;
  if (strm->zalloc == Z_NULL) {
    strm->zalloc = DefaultAlloc;
    strm->opaque = Z_NULL;
  }
  if (strm->zfree == Z_NULL) strm->zfree = DefaultFree;
  void* memory = strm->zalloc(strm->opaque, 1, uInt(sizeof(TIsalStream)));
  if (memory == Z_NULL) return Z_MEM_ERROR;
  auto* state = new (memory) TIsalStream;  // not zeroed: ISA-L's buffers need no clearing
  state->fOwner = strm;
  state->fWrapped = true;
  state->fWindowBits = 0;
  strm->state = reinterpret_cast<internal_state*>(state);
  const int result = inflateReset2(strm, windowBits);
  if (result != Z_OK) {
    strm->zfree(strm->opaque, memory);
    strm->state = Z_NULL;
  }
  return result;
}

int inflateInit_(z_streamp strm, const char* version, int stream_size) {
  return inflateInit2_(strm, MAX_WBITS, version, stream_size);
}

int inflateValidate(z_streamp strm, int check) {
  TIsalStream* state = StreamState(strm);
  if (state == nullptr) return Z_STREAM_ERROR;
  state->fValidate = check != 0 && state->fWrapped;
  return Z_OK;
}

int inflateEnd(z_streamp strm) {
  TIsalStream* state = StreamState(strm);
  if (state == nullptr) return Z_STREAM_ERROR;
  state->~TIsalStream();
  strm->zfree(strm->opaque, state);
  strm->state = Z_NULL;
  return Z_OK;
}

int inflate(z_streamp strm, int flush) {
  TIsalStream* state = StreamState(strm);
  if (state == nullptr || strm->next_out == Z_NULL || (strm->next_in == Z_NULL && strm->avail_in != 0))
    return Z_STREAM_ERROR;
  const uInt inBefore = strm->avail_in;
  const uInt outBefore = strm->avail_out;
  int result = Z_OK;
  bool more = true;
  while (more && result == Z_OK) {
    switch (state->fPhase) {
      case EPhase::kHeader:
        more = Gather(strm, *state, 2);
        if (more) result = ReadHeader(strm, *state);
        break;
      case EPhase::kDictId:
        // The id is read (and shown in adler) as zlib does, then the stream waits for a
        // dictionary that this layer never takes.
        if (Gather(strm, *state, 4)) {
          strm->adler = BigEndian32(state->fBytes);
          result = Z_NEED_DICT;
        }
        more = false;
        break;
      case EPhase::kBody:
        result = InflateBody(strm, *state);
        more = state->fPhase != EPhase::kBody;
        break;
      case EPhase::kTrailer:
        result = ReadTrailer(strm, *state);
        more = false;
        break;
      case EPhase::kDone: result = Z_STREAM_END; break;
      case EPhase::kBad: result = Z_DATA_ERROR; break;
    }
  }
  const uInt in = inBefore - strm->avail_in;
  const uInt out = outBefore - strm->avail_out;
  // zlib leaves the totals alone in the call that asks for a dictionary.
  if (result != Z_NEED_DICT) {
    strm->total_in += in;
    strm->total_out += out;
  }
  if (((in == 0 && out == 0) || flush == Z_FINISH) && result == Z_OK) result = Z_BUF_ERROR;
  return result;
}

}  // extern "C"
