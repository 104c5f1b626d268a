// The rounded alpha of animation frames (contract in PngAlphaRounding.h).
#include "png/PngAlphaRounding.h"

#include "pixels/Pixels.h"
#include "png/PngTablePacking.h"
#include "png/PngTablePackingWide.h"

namespace {

// By transparency (255 - alpha): the level a mask cuts it to, and the nearest of 32 levels.
int CutLevel(int transparency) { return transparency >> 3; }
int RoundedLevel(int transparency) { return (transparency * 31 + 127) / 255; }

// The alpha an animation frame's pixel keeps, by the alpha it has: the one whose cut level is
// its rounded level; and whether rounding moves a transparency's level at all.
struct TRoundedAlpha {
  UInt8 fStraight[256];
  UInt8 fInverted[256];  // the same for libpng's inverted alpha (255 - alpha)
  bool fMoves[256];      // by transparency
  // Whether rounding moves the level, 1 or 0, by the byte a row holds: straight alpha, and
  // libpng's inverted alpha (the transparency itself).
  UInt8 fMovesStraight[256];
  UInt8 fMovesInverted[256];
  TRoundedAlpha() {
    for (int alpha = 0; alpha < 256; ++alpha) {
      const int level = RoundedLevel(255 - alpha);
      fStraight[alpha] = static_cast<UInt8>(255 - 8 * level);
      fInverted[255 - alpha] = static_cast<UInt8>(8 * level);
      fMoves[255 - alpha] = level != CutLevel(255 - alpha);
    }
    for (int byte = 0; byte < 256; ++byte) {
      fMovesStraight[byte] = fMoves[255 - byte] ? 1 : 0;
      fMovesInverted[byte] = fMoves[byte] ? 1 : 0;
    }
  }
};
const TRoundedAlpha sRoundedAlpha;

// Where the alpha of a row's pixels is: every `step` bytes at `offset`, inverted for libpng's
// rows. False for rows without alpha.
struct TAlphaLayout {
  int fStep = 0;
  int fOffset = 0;
  bool fInverted = false;
};

bool AlphaLayoutOf(const TPngDecode& decode, TAlphaLayout& layout) {
  const TPngRowPlan& plan = decode.fRows;
  if (plan.fPath == TPngRowPath::kSamples) {
    if (!qel::png::SampleHasAlpha(plan.fKind)) return false;
    layout.fStep = qel::png::SampleStep(plan.fKind);
    layout.fOffset = layout.fStep - 1;
    layout.fInverted = false;
    return true;
  }
  if (plan.fPath == TPngRowPath::kLibpng && decode.fFourBytePixels) {
    layout.fStep = 4;
    layout.fOffset = 3;
    layout.fInverted = true;
    return true;
  }
  return false;
}

}  // namespace

void RoundAlpha(const TPngDecode& decode, UInt8* row, SInt32 width) {
  TAlphaLayout layout;
  if (!AlphaLayoutOf(decode, layout)) return;
  const UInt8* table = layout.fInverted ? sRoundedAlpha.fInverted : sRoundedAlpha.fStraight;
  SInt32 x = 0;
  // Four-byte pixels with alpha last (RGBA, and libpng's rows) go sixteen at a time.
  if (layout.fStep == 4 && layout.fOffset == 3)
    if (const qel::png::TWideByteKernel kernel = qel::png::WideFourthByteKernel()) x = kernel(row, width, table);
  for (; x < width; ++x) {
    UInt8& alpha = row[static_cast<ptrdiff_t>(x) * layout.fStep + layout.fOffset];
    alpha = table[alpha];
  }
}

void NoteRoundedLevels(const TPngDecode& decode, const UInt8* row, SInt32 width, UInt8 columnBits, UInt8* bits) {
  TAlphaLayout layout;
  if (!AlphaLayoutOf(decode, layout)) return;
  // A byte of the bitmap at a time, without a branch per pixel: the moved bits of its eight
  // pixels, then only the selected columns' bits replaced.
  const UInt8 flip = layout.fInverted ? 0 : 255;
  SInt32 start = 0;
  // Whole rows of four-byte pixels with alpha last go sixteen at a time, two bytes of the
  // bitmap a step.
  if (columnBits == 0xFF && layout.fStep == 4 && layout.fOffset == 3)
    if (const qel::png::TWideBitKernel kernel = qel::png::WideFourthByteBitKernel())
      start = kernel(row, width, layout.fInverted ? sRoundedAlpha.fMovesInverted : sRoundedAlpha.fMovesStraight, bits);
  for (SInt32 x0 = start; x0 < width; x0 += 8) {
    const SInt32 n = width - x0 < 8 ? width - x0 : 8;
    const UInt8* alpha = row + static_cast<ptrdiff_t>(x0) * layout.fStep + layout.fOffset;
    unsigned moved = 0;
    for (SInt32 k = 0; k < n; ++k) moved |= unsigned(sRoundedAlpha.fMoves[alpha[k * layout.fStep] ^ flip]) << k;
    const unsigned used = columnBits & ((1u << n) - 1u);
    UInt8& noted = bits[x0 >> 3];
    noted = static_cast<UInt8>((noted & ~used) | (moved & used));
  }
}

void MoveNotedLevels(const SetPixelRec& mask, const UInt8* bits, size_t bitsRowBytes, bool toRounded) {
  if (mask.pixelSize != 16 || mask.baseAddr == nullptr) return;
  for (SInt32 y = 0; y < mask.bounds.bottom; ++y) {
    UInt8* pixels = qel::pixels::RowAddress(mask, y);
    const UInt8* noted = bits + static_cast<size_t>(y) * bitsRowBytes;
    // Whole bytes of the bitmap with nothing noted are passed over; of the others only the
    // noted pixels are visited.
    const SInt32 width = mask.bounds.right;
    for (SInt32 x0 = 0; x0 < width; x0 += 8) {
      unsigned byte = noted[x0 >> 3];
      if (width - x0 < 8) byte &= (1u << (width - x0)) - 1u;
      for (; byte != 0; byte &= byte - 1) {
        const SInt32 x = x0 + __builtin_ctz(byte);
        UInt8* at = pixels + 2 * static_cast<ptrdiff_t>(x);
        const int level = at[1] & 0x1F;  // blue, the low five bits of the big-endian pixel
        // Rounding moves a cut level below 16 up by one and one from 16 down by one; the
        // rounded levels it gives are 1 to 13 and 18 to 30, which go back the other way.
        int moved = level;
        if (toRounded)
          moved = level < 16 ? level + 1 : level - 1;
        else
          moved = level < 16 ? level - 1 : level + 1;
        if (moved < 0 || moved > 31) continue;
        qel::pixels::Store16(at, qel::pixels::Grey555(static_cast<UInt8>(moved << 3)));
      }
    }
  }
}
