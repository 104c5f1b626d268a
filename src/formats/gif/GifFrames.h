// What the GIF decoder needs to turn one image of the file into a frame: its colour table as
// a platform table, blocks from the Memory Manager, and the order its rows arrive in.
#pragma once

#include <gif_lib.h>

#include <qel/QelDecoderServices.h>

// A 256-entry colour table made from a GIF colour map, entries past the map's end black; with
// no map at all every entry is black. Throws -108 without memory. Owns the table.
class StGifColorTable {
 public:
  StGifColorTable() = default;
  ~StGifColorTable();
  StGifColorTable(const StGifColorTable&) = delete;
  StGifColorTable& operator=(const StGifColorTable&) = delete;

  // Makes the table (replacing one held).
  void Make(const ColorMapObject* map);
  CTabHandle Get() const { return fTable; }

 private:
  CTabHandle fTable = nullptr;
};

// A block of `bytes` from NewPtr, disposed of with its owner. Throws -108 without memory.
class StGifBlock {
 public:
  StGifBlock() = default;
  ~StGifBlock();
  StGifBlock(const StGifBlock&) = delete;
  StGifBlock& operator=(const StGifBlock&) = delete;

  // Makes sure the block holds at least `bytes` (its contents are not kept).
  void Reserve(SInt32 bytes);
  UInt8* Bytes() const { return reinterpret_cast<UInt8*>(fBlock); }

 private:
  Ptr fBlock = nullptr;
  SInt32 fSize = 0;
};

// The rows of a GIF image in the order its data deliver them: top to bottom, or for an
// interlaced image the four passes (every 8th row from 0, every 8th from 4, every 4th from
// 2, every 2nd from 1). Row(i) is the frame row of the i-th row delivered.
class TGifRowOrder {
 public:
  TGifRowOrder(SInt32 height, bool interlaced) : fHeight(height), fInterlaced(interlaced) {}
  // Advances to the next delivered row; false once every row has come.
  bool Next(SInt32& row);

 private:
  SInt32 fHeight;
  bool fInterlaced;
  int fPass = 0;
  SInt32 fRow = -1;
};
