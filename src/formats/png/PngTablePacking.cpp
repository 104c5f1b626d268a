// The table-driven row writers: palette indices and corrected 8-bit samples to finished 16-bit
// pixels. Each pixel costs one table load per channel, ORs and one 16-bit store; the mask
// pixel of an alpha byte is computed (it needs no table). One loop per sample layout, so the
// step is a constant the compiler can fold.
#include "png/PngTablePacking.h"

#include "pixels/ColumnSelection.h"
#include "png/PngTablePackingWide.h"

namespace qel::png {

using qel::pixels::WriteFrom;
using qel::pixels::WriteSelected;

namespace {

// The subtraction is done in int and lies in 0 to 255, so the cast loses nothing. Alpha 200 gives
// 55, whose five high bits are 6, so the pixel is 0x18C6; opaque alpha 255 gives 0.
inline UInt16 MaskOfAlpha(UInt8 alpha) { return StoredPixel(Grey555(static_cast<UInt8>(255 - alpha))); }

// Finishes pixel i from its absolute position in the row, keeping no state between calls, so the
// same object serves both the selected columns and a tail that starts anywhere.
template <int kBits>
struct TIndexPixel {
  UInt8* fImage;
  const UInt8* fIndices;
  const UInt16* fPalette;
  void operator()(SInt32 i) const {
    unsigned index;
    if constexpr (kBits == 8) {
      index = fIndices[i];
    } else {
      constexpr int kPerByte = 8 / kBits;
      // The leftmost pixel sits in the high bits. With 2-bit indices, pixel 5 is in byte 1 at
      // place 1, so the shift is 8 - 2 - 2 = 4 and bits 5 and 4 are taken.
      const unsigned shift = 8 - kBits - kBits * static_cast<unsigned>(i % kPerByte);
      index = (fIndices[i / kPerByte] >> shift) & ((1u << kBits) - 1u);
    }
    // The index is below 2^kBits, so at most 255, and the 256-entry palette needs no range check
    // here.
    PutStored(fImage + 2 * static_cast<ptrdiff_t>(i), fPalette[index]);
  }
};

// Whole bytes of packed indices go byte by byte, each giving its 8 / kBits pixels; the
// selected-column path (interlaced rows) and the row's last, partial byte go pixel by pixel.
template <int kBits>
void IndexRow(TPackPath path, UInt8* image, const UInt8* indices, SInt32 count, const UInt16* palette,
              UInt8 columnBits) {
  const TIndexPixel<kBits> pixel{image, indices, palette};
  // The kernels and the whole-byte loop write every column, so a partial selection must leave
  // before them, whatever the path.
  if (columnBits != 0xFF) {
    WriteSelected(pixel, count, columnBits);
    return;
  }
  constexpr int kPerByte = 8 / kBits;
  SInt32 i = 0;
  if constexpr (kBits == 8) {
    // The kernel answers a multiple of 32, or 0 for a shorter row: of 70 pixels it writes 64 and
    // WriteFrom does the last 6. Without a kernel i stays 0 and the plain loop does the whole row.
    if (path == TPackPath::kVector)
      if (const TWideIndexKernel kernel = WideIndexKernel()) i = kernel(image, indices, count, palette);
  }
  if constexpr (kBits < 8) {
    for (; count - i >= kPerByte; i += kPerByte) {
      unsigned byte = indices[i / kPerByte];
      UInt8* out = image + 2 * static_cast<ptrdiff_t>(i);
      for (int k = 0; k < kPerByte; ++k, out += 2) {
        // The mask is needed because byte is wider than 8 bits and keeps the indices already
        // shifted out. For 0x1B at 2 bits the values before masking are 0, 1, 6 and 27, which
        // become 0, 1, 2 and 3.
        PutStored(out, palette[(byte >> (8 - kBits)) & ((1u << kBits) - 1u)]);
        byte <<= kBits;
      }
    }
  }
  WriteFrom(pixel, i, count);
}

// kMask is meant only for layouts with alpha: fMask is dereferenced only when it is true, and may
// be null otherwise.
template <TSampleKind kKind, bool kMask>
struct TSamplePixel {
  UInt8* fImage;
  UInt8* fMask;
  const UInt8* fSamples;
  const TColourTables* fTables;
  void operator()(SInt32 i) const {
    constexpr int kStep = kKind == TSampleKind::kGrey        ? 1
                          : kKind == TSampleKind::kGreyAlpha ? 2
                          : kKind == TSampleKind::kRGB       ? 3
                                                             : 4;
    const UInt8* s = fSamples + static_cast<ptrdiff_t>(i) * kStep;
    UInt8* out = fImage + 2 * static_cast<ptrdiff_t>(i);
    if constexpr (kKind == TSampleKind::kGrey || kKind == TSampleKind::kGreyAlpha) {
      PutStored(out, fTables->fGrey[s[0]]);
      if constexpr (kMask) PutStored(fMask + 2 * static_cast<ptrdiff_t>(i), MaskOfAlpha(s[1]));
    } else {
      // Each table fills only its own five bits, and the byte swap moves all three alike, so ORing
      // stored values equals storing the ORed pixel.
      PutStored(out, static_cast<UInt16>(fTables->fRed[s[0]] | fTables->fGreen[s[1]] | fTables->fBlue[s[2]]));
      if constexpr (kMask) PutStored(fMask + 2 * static_cast<ptrdiff_t>(i), MaskOfAlpha(s[3]));
    }
  }
};

// Alpha samples without a mask row keep only their colour.
template <TSampleKind kKind, bool kMask>
void SampleRowOf(TPackPath path, UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count,
                 const TColourTables& tables, UInt8 columnBits) {
  const TSamplePixel<kKind, kMask> pixel{image, mask, samples, &tables};
  if (columnBits != 0xFF) {
    WriteSelected(pixel, count, columnBits);
    return;
  }
  SInt32 i = 0;
  // Grey layouts get no kernel and start at 0. For RGB and RGBA the kernel stops at a multiple of
  // 16.
  if (path == TPackPath::kVector)
    if (const TWideSampleKernel kernel = WideSampleKernel(kKind, kMask))
      i = kernel(image, mask, samples, count, tables);
  WriteFrom(pixel, i, count);
}

template <TSampleKind kKind>
void SampleRow(TPackPath path, UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count,
               const TColourTables& tables, UInt8 columnBits) {
  // The mask is tested once per row here, not per pixel. Both branches are compiled for every
  // kind, but the masked one never runs for kinds without alpha.
  if (SampleHasAlpha(kKind) && mask != nullptr)
    SampleRowOf<kKind, true>(path, image, mask, samples, count, tables, columnBits);
  else
    SampleRowOf<kKind, false>(path, image, mask, samples, count, tables, columnBits);
}

}  // namespace

// Level 200 keeps 25 in five bits: red 0x6400, green 0x0320, blue 0x0019, grey 0x6739, each then
// put in stored byte order. The levels are kept too, for palettes and for the kernels that correct
// bytes before packing.
void MakeColourTables(const UInt8 levels[256], TColourTables& tables) {
  for (unsigned c = 0; c < 256; ++c) {
    const UInt8 level = levels[c];
    tables.fLevels[c] = level;
    tables.fRed[c] = StoredPixel(Pixel555(level, 0, 0));
    tables.fGreen[c] = StoredPixel(Pixel555(0, level, 0));
    tables.fBlue[c] = StoredPixel(Pixel555(0, 0, level));
    tables.fGrey[c] = StoredPixel(Pixel555(level, level, level));
  }
}

void PackIndexRow(TPackPath path, UInt8* image, const UInt8* indices, SInt32 count, int bitDepth,
                  const UInt16 palette[256], UInt8 columnBits) {
  // Turns the run-time depth into a template argument, so shifts and masks are constants in the
  // loops. Any other depth writes nothing and reports nothing.
  switch (bitDepth) {
    case 1: IndexRow<1>(path, image, indices, count, palette, columnBits); break;
    case 2: IndexRow<2>(path, image, indices, count, palette, columnBits); break;
    case 4: IndexRow<4>(path, image, indices, count, palette, columnBits); break;
    case 8: IndexRow<8>(path, image, indices, count, palette, columnBits); break;
    default: break;
  }
}

void PackSampleRow(TPackPath path, UInt8* image, UInt8* mask, const UInt8* samples, SInt32 count, TSampleKind kind,
                   const TColourTables& tables, UInt8 columnBits) {
  switch (kind) {
    case TSampleKind::kGrey:
      SampleRow<TSampleKind::kGrey>(path, image, mask, samples, count, tables, columnBits);
      break;
    case TSampleKind::kGreyAlpha:
      SampleRow<TSampleKind::kGreyAlpha>(path, image, mask, samples, count, tables, columnBits);
      break;
    case TSampleKind::kRGB: SampleRow<TSampleKind::kRGB>(path, image, mask, samples, count, tables, columnBits); break;
    case TSampleKind::kRGBA:
      SampleRow<TSampleKind::kRGBA>(path, image, mask, samples, count, tables, columnBits);
      break;
  }
}

bool WritePaletteRow(const SetPixelRec* image, const UInt8* indices, SInt32 count, SInt32 row, int bitDepth,
                     const UInt16 palette[256], UInt8 columnBits) {
  if (image == nullptr || indices == nullptr || palette == nullptr || image->baseAddr == nullptr ||
      !SampleRowFits(*image, count, row, 16))
    return false;
  // Checked here because PackIndexRow would skip an unknown depth silently and the row would be
  // reported as written.
  if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8) return false;
  PackIndexRow(TPackPath::kVector, RowAddress(*image, row), indices, count, bitDepth, palette, columnBits);
  return true;
}

bool WriteSampleRow(const SetPixelRec* image, const SetPixelRec* mask, const UInt8* samples, SInt32 count, SInt32 row,
                    TSampleKind kind, const TColourTables& tables, UInt8 columnBits) {
  if (image == nullptr || samples == nullptr || image->baseAddr == nullptr || !SampleRowFits(*image, count, row, 16))
    return false;
  UInt8* maskRow = nullptr;
  // A null mask record means colour only, and a kind without alpha ignores the record altogether.
  // A record without a buffer refuses the whole row before any pixel is written.
  if (SampleHasAlpha(kind) && mask != nullptr) {
    if (mask->baseAddr == nullptr) return false;
    maskRow = RowAddress(*mask, row);
  }
  PackSampleRow(TPackPath::kVector, RowAddress(*image, row), maskRow, samples, count, kind, tables, columnBits);
  return true;
}

}  // namespace qel::png
