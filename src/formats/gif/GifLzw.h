// TGifLzwReader: the LZW-coded data of one GIF image at a time, read as colour indices. giflib
// hands over the image's minimum code size and its data sub-blocks (DGifGetCode,
// DGifGetCodeNext); the codes are decoded here, so that a code the table does not hold is
// refused rather than turned into made-up pixels.
//
// Contract:
// - Start begins an image, right after its descriptor was read: the code table is cleared and
//   the first sub-block is read. Read(out, count) stores the image's next `count` indices,
//   reading further sub-blocks as the codes need them, and answers how many it stored; a
//   string longer than asked for is kept for the next Read. Fewer than `count` means that the
//   image's data ended before its last pixel: an end code, the data's terminator, or the end
//   of the file (Cut(): the codes of the bytes that came, a last sub-block cut short
//   included, are decoded first). Finish skips what is left of the data up to the terminator,
//   as giflib expects before the next record (nothing after a cut).
// - Codes are as wide as the table then needs (from the minimum code size + 1 up to 12 bits,
//   growing as giflib's reader grows them, for every minimum code size from 0 to 8); a table
//   of 4096 entries stays as it is until a clear code (a deferred clear).
// - A code's whole string is written at once, eight indices at a time: each entry keeps the
//   last one to eight indices of its string and the entry that holds everything before them
//   (a string of a multiple of eight), so a string of n indices costs about n / 8 steps.
// - Throws 1202 for a code the table does not hold (beyond the next entry, or a string code
//   right after a clear code); giflib's own failures other than the end of the data as
//   TGifReader::Check throws them (-108 without memory, a host failure as it came). The tables
//   are a block of NewPtr, made by the first Start.
#pragma once

#include <gif_lib.h>

#include "gif/GifFrames.h"
#include "util/StMemoryBlock.h"

class TGifReader;

class TGifLzwReader {
 public:
  explicit TGifLzwReader(TGifReader& reader) : fReader(reader) {}
  TGifLzwReader(const TGifLzwReader&) = delete;
  TGifLzwReader& operator=(const TGifLzwReader&) = delete;

  void Start();
  SInt32 Read(UInt8* out, SInt32 count);
  void Finish();
  // The data of the file ended inside the image's data.
  bool Cut() const { return fCut; }

 private:
  static constexpr SInt32 kTableSize = 4096;
  struct TTables {
    // Each entry's string: its length, its first index, its last ((length - 1) % 8) + 1
    // indices in the high bytes of `tail` (as the bytes of a little-endian word, the string's
    // last index in the highest), and the entry of the string before those (`head`; unused
    // for strings of at most 8).
    UInt64 tail[kTableSize];
    UInt16 head[kTableSize];
    UInt16 length[kTableSize];
    UInt8 first[kTableSize];
    UInt8 pending[kTableSize];  // a string longer than the caller asked for
  };

  void Clear();
  SInt32 NextCode();
  bool NextBlock();
  void TakeShortRead();
  SInt32 Decode(SInt32 code);
  void AddEntry(SInt32 prefix, UInt8 index);
  void Emit(SInt32 code, UInt8* out) const;

  TGifReader& fReader;
  StMemoryBlock fTableBlock;
  TTables* fTables = nullptr;
  SInt32 fClearCode = 0;
  SInt32 fCodeSize = 0;   // the minimum code size
  SInt32 fBits = 0;       // the width of the next code
  SInt32 fRunning = 0;    // the table's next entry + 1, as giflib counts it for the width
  SInt32 fMaxCode = 0;    // 1 << fBits
  SInt32 fNext = 0;       // the table's next entry
  SInt32 fPrevious = -1;  // the code before, -1 right after a clear code
  SInt32 fPending = 0;    // indices of the last string not yet handed over
  SInt32 fPendingAt = 0;  // the first of them in the pending string
  UInt32 fBitBuffer = 0;
  SInt32 fBitCount = 0;
  const GifByteType* fBlock = nullptr;
  SInt32 fBlockLength = 0;
  SInt32 fBlockAt = 0;
  bool fTerminated = false;  // the data's terminator was read
  bool fCut = false;         // the file ended inside the data
  bool fEnded = false;       // an end code came
};
