// The LZW decoder of GIF image data, over the data sub-blocks giflib reads.
#include "gif/GifLzw.h"

#include <cstring>

#include "gif/GifReader.h"
#include "plugin/QelErrors.h"

// The tails are stored and copied out as the bytes of a little-endian word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the string tails assume a little-endian machine");

void TGifLzwReader::Start() {
  if (fTables == nullptr) {
    fTableBlock.Reserve(static_cast<SInt32>(sizeof(TTables)));
    fTables = reinterpret_cast<TTables*>(fTableBlock.Bytes());
    std::memset(fTables, 0, sizeof(TTables));
  }
  int codeSize = 0;
  GifByteType* block = nullptr;
  fCut = false;
  fEnded = false;
  const bool read = DGifGetCode(fReader.File(), &codeSize, &block) == GIF_OK;
  // giflib refuses larger sizes itself; the tables hold 8-bit indices.
  if (codeSize < 0 || codeSize > 8) qel::Throw(kQelErrDecodeFailed);
  fCodeSize = codeSize;
  fClearCode = SInt32{1} << codeSize;
  fBitBuffer = 0;
  fBitCount = 0;
  fPending = 0;
  fPendingAt = 0;
  // The single indices: strings of one, which every other entry extends.
  TTables& t = *fTables;
  for (SInt32 index = 0; index < fClearCode; ++index) {
    t.tail[index] = UInt64{static_cast<UInt8>(index)} << 56;
    t.head[index] = 0;
    t.length[index] = 1;
    t.first[index] = static_cast<UInt8>(index);
  }
  Clear();
  if (!read) {
    TakeShortRead();
    return;
  }
  fTerminated = block == nullptr;
  fBlock = block != nullptr ? block + 1 : nullptr;
  fBlockLength = block != nullptr ? block[0] : 0;
  fBlockAt = 0;
}

// giflib failed on a read: the end of the file keeps the bytes that came as the last block;
// any other failure is thrown.
void TGifLzwReader::TakeShortRead() {
  const GifByteType* bytes = nullptr;
  SInt32 count = 0;
  if (!fReader.ShortRead(bytes, count)) fReader.Check(GIF_ERROR);
  fCut = true;
  fBlock = bytes;
  fBlockLength = count;
  fBlockAt = 0;
}

void TGifLzwReader::Clear() {
  fBits = fCodeSize + 1;
  fMaxCode = SInt32{1} << fBits;
  fRunning = fClearCode + 2;
  fNext = fClearCode + 2;
  fPrevious = -1;
}

bool TGifLzwReader::NextBlock() {
  if (fTerminated || fCut) return false;
  GifByteType* block = nullptr;
  if (DGifGetCodeNext(fReader.File(), &block) != GIF_OK) {
    TakeShortRead();
    return fBlockLength > 0;
  }
  if (block == nullptr) {
    fTerminated = true;
    return false;
  }
  fBlock = block + 1;
  fBlockLength = block[0];
  fBlockAt = 0;
  return true;
}

// The next code, or -1 once the data have no more (the terminator, or the end of the file).
SInt32 TGifLzwReader::NextCode() {
  while (fBitCount < fBits) {
    while (fBlockAt >= fBlockLength)
      if (!NextBlock()) return -1;
    fBitBuffer |= static_cast<UInt32>(fBlock[fBlockAt++]) << fBitCount;
    fBitCount += 8;
  }
  const SInt32 code = static_cast<SInt32>(fBitBuffer & ((UInt32{1} << fBits) - 1));
  fBitBuffer >>= fBits;
  fBitCount -= fBits;
  // giflib's count of codes since the clear code decides when the codes widen; a clear code
  // starts it over (Clear).
  if (fRunning < kTableSize + 1 && ++fRunning > fMaxCode && fBits < 12) {
    fMaxCode <<= 1;
    ++fBits;
  }
  return code;
}

// The entry `prefix`'s string followed by `index` becomes the table's next entry (the table
// has room). Its tail is the prefix's shifted down by one index, the new one on top: when the
// prefix's tail held eight, the new tail holds one and the prefix becomes the head.
void TGifLzwReader::AddEntry(SInt32 prefix, UInt8 index) {
  TTables& t = *fTables;
  const SInt32 entry = fNext++;
  const SInt32 length = t.length[prefix];
  t.tail[entry] = t.tail[prefix] >> 8 | UInt64{index} << 56;
  t.head[entry] = (length & 7) == 0 ? static_cast<UInt16>(prefix) : t.head[prefix];
  t.length[entry] = static_cast<UInt16>(length + 1);
  t.first[entry] = t.first[prefix];
}

// Writes the string of `code` to out[0 .. length): the tail at the end, then each head's
// eight indices before it, from the back.
void TGifLzwReader::Emit(SInt32 code, UInt8* out) const {
  const TTables& t = *fTables;
  const SInt32 length = t.length[code];
  UInt64 tail = t.tail[code];
  SInt32 at = length - ((length - 1) & 7) - 1;  // where the tail's indices start
  if (length >= 8) {
    // Eight bytes ending at the string's end: those below the tail's are rewritten by the
    // head after it.
    std::memcpy(out + length - 8, &tail, 8);
  } else {
    tail >>= 8 * (8 - length);
    for (SInt32 i = 0; i < length; ++i, tail >>= 8) out[i] = static_cast<UInt8>(tail);
  }
  SInt32 head = t.head[code];
  while (at > 0) {
    at -= 8;
    std::memcpy(out + at, &t.tail[head], 8);
    head = t.head[head];
  }
}

// Checks a string code against the table, adds the entry the code completes, and answers
// the entry whose string the code stands for.
SInt32 TGifLzwReader::Decode(SInt32 code) {
  if (fPrevious < 0) {
    // Right after a clear code only a single index has a meaning.
    if (code >= fClearCode) qel::Throw(kQelErrDecodeFailed);
    fPrevious = code;
    return code;
  }
  const TTables& t = *fTables;
  if (code >= fNext) {
    // Only the entry being made may be named: the string before it and that string's first
    // index.
    if (code > fNext) qel::Throw(kQelErrDecodeFailed);
    AddEntry(fPrevious, t.first[fPrevious]);
  } else if (fNext < kTableSize) {
    AddEntry(fPrevious, t.first[code]);
  }
  fPrevious = code;
  return code;
}

SInt32 TGifLzwReader::Read(UInt8* out, SInt32 count) {
  TTables& t = *fTables;
  SInt32 stored = 0;
  while (stored < count) {
    if (fPending > 0) {
      const SInt32 n = fPending < count - stored ? fPending : count - stored;
      std::memcpy(out + stored, t.pending + fPendingAt, static_cast<size_t>(n));
      stored += n;
      fPending -= n;
      fPendingAt += n;
      continue;
    }
    if (fEnded) break;
    const SInt32 code = NextCode();
    if (code < 0) break;  // the data ended before the image's last pixel
    if (code == fClearCode) {
      Clear();
    } else if (code == fClearCode + 1) {
      fEnded = true;  // the end code before the image's last pixel
    } else {
      const SInt32 entry = Decode(code);
      const SInt32 length = t.length[entry];
      if (length <= count - stored) {
        Emit(entry, out + stored);
        stored += length;
      } else {
        Emit(entry, t.pending);
        fPending = length;
        fPendingAt = 0;
      }
    }
  }
  return stored;
}

void TGifLzwReader::Finish() {
  if (fCut) return;
  GifByteType* block = nullptr;
  while (!fTerminated) {
    fReader.Check(DGifGetCodeNext(fReader.File(), &block));
    fTerminated = block == nullptr;
  }
}
