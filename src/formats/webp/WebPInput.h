// The file's bytes as the WebP decoder takes them from the plug-in object's data source, and
// the Memory Manager blocks that hold what libwebp needs to see at once.
//
// Contract:
// - TWebPInput::Read reads up to `count` bytes at the data source's read offset into `buffer`
//   (through the source's 4096-byte cache, or straight into the buffer for larger reads) and
//   answers how many came. Fewer than asked means the data have ended: Ended() is true from
//   then on and later reads bring nothing. A host failure is thrown as its code (also one the
//   source recorded instead of throwing); a delivery larger than asked is thrown as -50.
// - TWebPInput::SizeAtHand asks the host for the data's size alone: the size when the host says
//   the data are complete (everything has arrived, so reads of any size come at once), else -1
//   (also when the data end before the read offset). A host failure is thrown as its code.
// - StWebPBlock is a Memory Manager block (StMemoryBlock) that grows on request, keeping what
//   it holds, and is disposed of with its owner. Growing throws -108 without memory (the block
//   stays as it was).
#pragma once

#include <qelplatform/MacTypes.h>

#include "util/StMemoryBlock.h"

class QelPlugin;

class TWebPInput {
 public:
  explicit TWebPInput(QelPlugin& plugin) : fPlugin(plugin) {}

  SInt32 Read(UInt8* buffer, SInt32 count);
  SInt64 SizeAtHand();
  bool Ended() const { return fEnded; }

 private:
  QelPlugin& fPlugin;
  bool fEnded = false;
};

class StWebPBlock {
 public:
  // Makes room for at least `bytes` bytes, keeping the first Size() bytes.
  void Reserve(SInt64 bytes);
  // Appends `count` bytes, growing the block by at least half its size when it must grow.
  void Append(const UInt8* bytes, SInt32 count);
  // Reads up to `count` bytes of `input` onto the end of what the block holds; answers how many came.
  SInt32 AppendFrom(TWebPInput& input, SInt32 count);
  // The bytes held: Size() of them have been appended.
  UInt8* Bytes() const { return fStorage.Bytes(); }
  SInt64 Size() const { return fSize; }
  void SetSize(SInt64 size) { fSize = size; }

 private:
  void MakeRoom(SInt64 needed);

  StMemoryBlock fStorage;
  SInt64 fSize = 0;
};
