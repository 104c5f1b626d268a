// Internal to the platform: the copy engine behind CopyBits, CopyMask and CopyDeepMask.
//
// A copy is first resolved into a TCopyJob: the three maps, the current port's colours, and
// the part of the destination rectangle that gets pixels, already clipped to every map's
// bounds, with for each of its columns and rows the source (and mask) column and row that the
// nearest-sample scaling picks (tables made only for the paths that read them: a 1:1 copy
// between 32-bit maps counts its rows and columns). The general path then does per pixel what a copy means: fetch,
// widen to 16-bit colour, colourise, blend with the mask, store. Fast paths, chosen from a
// table, do the same for common cases in whole rows; tests hold each against the general path
// (QelForceGeneralCopyPath).
//
// What a pixel becomes, exactly:
// - The source pixel's colour at 16 bits per channel (PixelColor) is colourised by the fore
//   colour F and back colour B: c' = (F * (65535 - c) + B * c + 32767) / 65535 per channel,
//   which leaves it as it is for black F and white B.
// - It is cut to the destination's channel precision P (5 bits at depth 16, 8 at depth 32,
//   the table's 16 bits at indexed depths) by dropping low bits.
// - CopyMask stores it where the mask pixel is black. CopyDeepMask blends it with the
//   destination pixel d (at precision P) by the mask's level m of the same channel at the
//   mask's own precision (5, 8 or 16 bits; maximum M): (s * (M - m) + d * m + M / 2) / M.
//   A mask pixel white in every channel keeps the destination pixel exactly as it is.
// - It is stored as the destination's pixel: channels packed, or the closest table entry.
#pragma once

#include "QuickDrawPixelMap.h"

#include <cstdint>
#include <vector>

namespace qel::platform {

enum class TMaskMode { kNone, kBlack, kDeep };

// One axis of a copy: destination coordinates from dOrigin on, dSize of them, sample the span
// of sSize coordinates that begins at sOrigin.
struct TAxis {
  int32_t dOrigin = 0, dSize = 0, sOrigin = 0, sSize = 0;
  // The sampled coordinate for destination coordinate x: sOrigin + floor((x - dOrigin) * sSize / dSize).
  int32_t Sample(int32_t x) const {
    if (sSize == dSize) return sOrigin + (x - dOrigin);  // 1:1, the common case, without a division
    return sOrigin + static_cast<int32_t>(static_cast<int64_t>(x - dOrigin) * sSize / dSize);
  }
};

struct TCopyJob {
  TMapView fSrc, fDst, fMask;
  TPalette fSrcPalette, fDstPalette, fMaskPalette;
  TMaskMode fMaskMode = TMaskMode::kNone;
  RGBColor fFore{0, 0, 0};
  RGBColor fBack{0xFFFF, 0xFFFF, 0xFFFF};
  bool fPlainColors = true;  // black fore, white back: colourising changes nothing

  // The destination pixels that get a value: columns [fLeft, fRight) and rows [fTop, fBottom)
  // of the destination view. Entry i of the vectors below belongs to column fLeft + i or row
  // fTop + i and gives the view column or row to read in the source or the mask. They are
  // made by MakeTables, from the axes (in the maps' own coordinates).
  int32_t fLeft = 0, fRight = 0, fTop = 0, fBottom = 0;
  TAxis fSrcX, fSrcY, fMaskX, fMaskY;
  std::vector<int32_t> fSrcCols, fSrcRows, fMaskCols, fMaskRows;
  bool fTablesMade = false;
  bool fUnitCols = false;  // source (and mask) columns advance by one with the destination's
  bool fUnitRows = false;  // and so for rows
  // With fUnitCols, the source and mask columns of destination column fLeft; with fUnitRows,
  // their rows of destination row fTop. The column tables of such a job are made only for the
  // general path (FillPendingColumns); fast paths read these: a band of a progressive draw is
  // a copy of its own, and writing its tables cost as much as its pixels.
  int32_t fSrcCol0 = 0, fMaskCol0 = 0, fSrcRow0 = 0, fMaskRow0 = 0;
  bool fColumnsPending = false;
  // The source or the mask lies in the destination's memory: MakeTables copies the rows it reads.
  bool fOverlaps = false;

  // Copies of source or mask rows that overlapped the destination's memory.
  std::vector<uint8_t> fSrcCopy, fMaskCopy;
};

// The source or mask row that destination row fTop + i reads: from the table once it is made,
// else (rows 1:1) by counting from the first.
inline int32_t SrcRowAt(const TCopyJob& job, std::size_t i) {
  return job.fTablesMade ? job.fSrcRows[i] : job.fSrcRow0 + static_cast<int32_t>(i);
}
inline int32_t MaskRowAt(const TCopyJob& job, std::size_t i) {
  return job.fTablesMade ? job.fMaskRows[i] : job.fMaskRow0 + static_cast<int32_t>(i);
}

// Builds the job: maps, colours, clipping and the axes, without tables. False when nothing is
// to be drawn: a map that cannot be drawn from or on, an empty rectangle, or nothing left after
// clipping.
bool PrepareCopy(const BitMap* src, const BitMap* mask, const BitMap* dst, const Rect& srcRect, const Rect* maskRect,
                 const Rect& dstRect, TMaskMode mode, TCopyJob& job);

// Makes the row tables and the column tables of scaled columns, and copies the source or mask
// rows that overlap the destination (fOverlaps). May throw std::bad_alloc.
void MakeTables(TCopyJob& job);

// Makes the column tables of a job whose columns are 1:1, if they are not made yet.
void FillPendingColumns(TCopyJob& job);

// Counts a copy drawn by a fast path; the count of every thread so far (QelFastCopyCount).
void CountFastCopy();
SInt32 FastCopyCount();

// Draws the job pixel by pixel; defines what every other path must produce.
void RunGeneralCopy(const TCopyJob& job);

// Draws the job through a fast path if one fits it; false when none does. Both need the tables
// made (MakeTables), but not the column tables of 1:1 columns.
bool RunFastCopy(const TCopyJob& job);

}  // namespace qel::platform
