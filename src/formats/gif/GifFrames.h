// What the GIF decoder needs to turn one image of the file into a frame: its colour table as
// a platform table, the mask of the pixels a short image decoded, and the order its rows
// arrive in.
#pragma once

#include <gif_lib.h>

#include <qel/QelDecoderServices.h>

// A 256-entry colour table made from a GIF colour map, its colours corrected from sRGB to the
// display gamma (GetSRGBToDisplayTable), entries past the map's end black; with no map at all
// every entry is black. Throws -108 without memory. Owns the table.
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

// A 1-bit mask of width x height (the part of a frame inside the image) for an image whose
// data ended early: opaque over the pixels that were decoded, the first `rows` rows the data
// delivered whole (in the order of an image of `height` rows, interlaced or not) and the first
// `partial` pixels of the next, transparent over the rest. Rows at or past the mask's height
// and pixels past its width are left out. Throws -108 when the world cannot be made.
GWorldPtr MakeDecodedPixelsMask(SInt16 width, SInt16 height, SInt32 imageHeight, bool interlaced, SInt32 rows,
                                SInt32 partial);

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
