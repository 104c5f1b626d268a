// The LZW decoder of GIF image data, over the data sub-blocks giflib reads.
#include "gif/GifLzw.h"

#include "gif/GifReader.h"
#include "plugin/QelErrors.h"

void TGifLzwReader::Start() {
  if (fTables == nullptr) {
    fTableBlock.Reserve(static_cast<SInt32>(sizeof(TTables)));
    fTables = reinterpret_cast<TTables*>(fTableBlock.Bytes());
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

void TGifLzwReader::Decode(SInt32 code) {
  TTables& t = *fTables;
  if (fPrevious < 0) {
    // Right after a clear code only a single index has a meaning.
    if (code >= fClearCode) qel::Throw(kQelErrDecodeFailed);
    t.stack[0] = static_cast<UInt8>(code);
    fPending = 1;
    fPrevious = code;
    return;
  }
  SInt32 depth = 0;
  SInt32 walk = code;
  const bool newEntry = code >= fNext;
  if (newEntry) {
    // Only the entry being made may be named: the string before it and that string's first
    // index, which goes to the bottom of the stack once known.
    if (code > fNext) qel::Throw(kQelErrDecodeFailed);
    depth = 1;
    walk = fPrevious;
  }
  // Every entry's prefix is a smaller code, so the walk ends at an index.
  while (walk > fClearCode) {
    t.stack[depth++] = t.suffix[walk];
    walk = t.prefix[walk];
  }
  t.stack[depth++] = static_cast<UInt8>(walk);
  if (newEntry) t.stack[0] = static_cast<UInt8>(walk);
  if (fNext < kTableSize) {
    t.prefix[fNext] = static_cast<UInt16>(fPrevious);
    t.suffix[fNext] = static_cast<UInt8>(walk);
    ++fNext;
  }
  fPrevious = code;
  fPending = depth;
}

SInt32 TGifLzwReader::Read(UInt8* out, SInt32 count) {
  const UInt8* const stack = fTables->stack;
  SInt32 stored = 0;
  while (stored < count) {
    if (fPending > 0) {
      SInt32 n = fPending < count - stored ? fPending : count - stored;
      stored += n;
      while (n-- > 0) *out++ = stack[--fPending];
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
      Decode(code);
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
