/*
 * Decodes a PNG through libpng's push reader into 16-bit pixels. ReferenceDecode sets up libpng
 * and a DecodeState on its stack, and PushAllData feeds the file in pieces. From inside those
 * calls libpng runs InfoCallback, which sizes the frame and chooses the transformations for the
 * stage, then RowCallback for the rows, which packs or drops them. The callbacks share the
 * DecodeState, and what InfoCallback stores there decides which packing loop RowCallback uses.
 */
#include "ReferencePipeline.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qelbench {

namespace {

// Columns that Adam7 pass p delivers for the first time on rows with row mod 8 = r.
const uint8_t sInterlaceMask[7][8] = {
    {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00}, {0x44, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x55, 0x00, 0x00, 0x00, 0x55, 0x00}, {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},
    {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}};

constexpr size_t kPieceSize = 4096;

struct DecodeState {
  Frame16* frame = nullptr;
  PipelineStage stage = PipelineStage::kPacked;
  bool interlaced = false;
  // Whether a transformed row has 4 bytes per pixel or 3; read back from libpng once the
  // transformations are settled.
  bool fourBytePixels = true;
  bool usePaletteTable = false;
  uint16_t paletteTable[256] = {};  // finished pixels, already in the frame's byte order
};

inline void Store16(uint8_t* d, uint32_t v) {
  d[0] = uint8_t(v >> 8);
  d[1] = uint8_t(v);
}

// (R >> 3) << 10 | (G >> 3) << 5 | B >> 3, written with the fewest operations.
inline uint32_t Pack555(const uint8_t* s) {
  // For (200, 100, 50) the terms are 0x6400, 0x180 and 6, together 0x6586, the same as 25 << 10 |
  // 12 << 5 | 6.
  return (uint32_t(s[0]) << 7 & 0x7C00) | (uint32_t(s[1]) << 2 & 0x3E0) | uint32_t(s[2]) >> 3;
}

// 0x421 has bits 10, 5 and 0 set, so the product repeats the 5-bit value in all three fields
// without carries: 0xFF gives 31 * 0x421 = 0x7FFF.
inline uint32_t PackMask(uint8_t invertedAlpha) { return uint32_t(invertedAlpha >> 3) * 0x421; }

template <int kStep>
void PackRow(const uint8_t* s, uint8_t* d, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, s += kStep, d += 2) Store16(d, Pack555(s));
}

void PackRowWithMask(const uint8_t* s, uint8_t* d, uint8_t* m, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, s += 4, d += 2, m += 2) {
    Store16(d, Pack555(s));
    Store16(m, PackMask(s[3]));
  }
}

// Writes only the columns whose bit is set, bit 0 being column 0 of each group of eight, so pixels
// from earlier passes survive. Mask 0x10 selects columns 4, 12, 20 and so on. m may be null, so it
// is indexed and not advanced; when it is given, step must be 4 because s[3] is read.
void PackSelected(const uint8_t* s, uint8_t* d, uint8_t* m, uint32_t count, int step, uint8_t columns) {
  for (uint32_t i = 0; i < count; ++i, s += step, d += 2) {
    if (!(columns & (1u << (i & 7)))) continue;
    Store16(d, Pack555(s));
    if (m) Store16(m + 2 * i, PackMask(s[3]));
  }
}

// libpng's 8-bit gamma table for png_set_gamma(screen, file): both gammas as libpng's fixed
// point (× 100000, rounded), their product's reciprocal rounded the same way, and each level
// mapped by floor(255 × (c / 255) ^ g + 0.5). A gamma too close to 1 leaves the levels alone.
void BuildGammaTable(double screenGamma, double fileGamma, uint8_t table[256]) {
  // With a screen gamma of 2.2 / 1.45 and a file gamma of 0.45455 these become 151724 and 45455,
  // and the exponent 144999, about 1.45. Level 128 then maps to 94.
  double screen = std::floor(screenGamma * 100000 + 0.5);
  double file = std::floor(fileGamma * 100000 + 0.5);
  double exponent = std::floor(1e15 / file / screen + 0.5);
  // Within 5000 of 100000, that is 5% around an exponent of 1, the table is the identity.
  bool significant = exponent < 100000 - 5000 || exponent > 100000 + 5000;
  for (int c = 0; c < 256; ++c) {
    if (!significant || c == 0 || c == 255)
      table[c] = uint8_t(c);
    else
      table[c] = uint8_t(std::floor(255 * std::pow(c / 255., exponent * .00001) + .5));
  }
}

// libpng calls this once the header chunks are read, before any row. Transformations must be
// requested before png_read_update_info, which each path through here calls exactly once.
void InfoCallback(png_structp png, png_infop info) {
  auto* state = static_cast<DecodeState*>(png_get_progressive_ptr(png));
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, &compression, &filter);
  int channels = png_get_channels(png, info);

  Frame16& frame = *state->frame;
  frame.width = width;
  frame.height = height;
  frame.rowBytes = size_t(width) * 2;
  state->interlaced = interlace == PNG_INTERLACE_ADAM7;
  if (state->stage == PipelineStage::kBare) {
    // Even with the rows dropped, libpng has to be told to expand the Adam7 passes to full-width
    // rows.
    if (state->interlaced) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return;
  }
  if (state->stage == PipelineStage::kPacked || state->stage == PipelineStage::kPaletteTable) {
    size_t bytes = frame.rowBytes * height;
    frame.image.reset(new (std::nothrow) uint8_t[bytes]);
    // These are the file's own channels, before any transformation: 2 is grey with alpha, 4 is
    // RGBA. Palette images and files with only a tRNS chunk therefore get no mask.
    if (channels == 2 || channels == 4)
      frame.mask.reset(new (std::nothrow) uint8_t[bytes]);
    else
      frame.mask.reset();
    // png_error does not return; it jumps to the setjmp in PushAllData. Buffers already allocated
    // stay owned by the frame.
    if (!frame.image || ((channels == 2 || channels == 4) && !frame.mask)) png_error(png, "out of memory");
  }

  if (state->stage == PipelineStage::kPaletteTable && colorType == PNG_COLOR_TYPE_PALETTE && !state->interlaced) {
    double fileGamma = 0;
    if (!png_get_gAMA(png, info, &fileGamma)) fileGamma = 0.45455;
    // Spreads 1, 2 and 4-bit indices to one per byte, since RowCallback looks up row[i] directly.
    if (bitDepth < 8) png_set_packing(png);
    png_read_update_info(png, info);
    uint8_t gamma[256];
    BuildGammaTable(2.2 / 1.45, fileGamma, gamma);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    // All 256 entries are filled, so whatever index byte a row holds stays within the table.
    for (int i = 0; i < 256; ++i) {
      uint8_t rgb[3] = {0, 0, 0};  // an index beyond the palette expands to black
      if (palette && i < entries) {
        rgb[0] = gamma[palette[i].red];
        rgb[1] = gamma[palette[i].green];
        rgb[2] = gamma[palette[i].blue];
      }
      uint8_t bytes[2];
      Store16(bytes, Pack555(rgb));
      // Copying the bytes keeps them high byte first in memory on either endianness, so
      // RowCallback can store entries without swapping.
      std::memcpy(&state->paletteTable[i], bytes, 2);
    }
    state->usePaletteTable = true;
    return;
  }
  if (state->stage != PipelineStage::kTransformsNoGamma) {
    double fileGamma = 0;
    if (!png_get_gAMA(png, info, &fileGamma)) fileGamma = 0.45455;
    png_set_gamma(png, 2.2 / 1.45, fileGamma);
  }
  if (state->interlaced) png_set_interlace_handling(png);
  // Palette entries expand to RGB and the filler brings them to 4 bytes, so palette and RGB rows
  // share the 4-byte loops.
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_expand(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  } else if (colorType == PNG_COLOR_TYPE_RGB) {
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  if (bitDepth == 16) png_set_strip_16(png);
  // Pack555 reads three colour bytes, so grey has to be tripled. Grey without transparency ends up
  // with 3 bytes per pixel, the case PackRow<3> serves.
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_invert_alpha(png);
  png_read_update_info(png, info);
  // Asked only after the update, when the channel count describes the transformed rows and no
  // longer the file.
  state->fourBytePixels = png_get_channels(png, info) == 4;
}

void RowCallback(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
  // For interlaced images libpng passes a null row when the pass brings nothing new for it.
  if (!row) return;
  auto* state = static_cast<DecodeState*>(png_get_progressive_ptr(png));
  Frame16& frame = *state->frame;
  if (rowNumber >= frame.height) return;
  if (state->usePaletteTable) {
    uint16_t* out = reinterpret_cast<uint16_t*>(frame.image.get() + rowNumber * frame.rowBytes);
    for (uint32_t i = 0; i < frame.width; ++i) out[i] = state->paletteTable[row[i]];
    return;
  }
  // The stages that only time libpng allocated no image, so they must leave before the pointers
  // below are formed.
  if (state->stage != PipelineStage::kPacked && state->stage != PipelineStage::kPaletteTable) return;
  uint8_t* image = frame.image.get() + rowNumber * frame.rowBytes;
  uint8_t* mask = frame.mask ? frame.mask.get() + rowNumber * frame.rowBytes : nullptr;
  if (state->interlaced) {
    uint8_t columns = sInterlaceMask[std::clamp(pass, 0, 6)][rowNumber & 7];
    // A mask exists only for files with alpha, whose transformed rows have 4 bytes per pixel.
    PackSelected(row, image, mask, frame.width, mask || state->fourBytePixels ? 4 : 3, columns);
  } else if (mask) {
    PackRowWithMask(row, image, mask, frame.width);
  } else if (state->fourBytePixels) {
    PackRow<4>(row, image, frame.width);
  } else {
    PackRow<3>(row, image, frame.width);
  }
}

void EndCallback(png_structp, png_infop) {}

void DropWarning(png_structp, png_const_charp) {}

// The recovery point lives here, with plain locals only, so that libpng's error jump leaves
// no object with a destructor behind.
bool PushAllData(png_structp png, png_infop info, DecodeState* state, const uint8_t* data, size_t size) {
  // An error in the calls below lands here a second time with a nonzero value. The setjmp must
  // come before them and its function must still be active when the jump happens.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_progressive_read_fn(png, state, InfoCallback, RowCallback, EndCallback);
  size_t at = 0, count = 0;
  do {
    // A piece shorter than kPieceSize ends the loop: 10000 bytes go in as 4096, 4096 and 1808,
    // while 8192 bytes end with an empty third call.
    count = std::min(kPieceSize, size - at);
    png_process_data(png, info, const_cast<png_bytep>(data + at), count);
    at += count;
  } while (count >= kPieceSize);
  return true;
}

}  // namespace

bool ReferenceDecode(const uint8_t* data, size_t size, Frame16& frame, PipelineStage stage) {
  DecodeState state;
  state.frame = &frame;
  state.stage = stage;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, DropWarning);
  if (!png) return false;
  // As the plug-in reads: the image data's Adler-32 left unchecked (no pixel depends on it),
  // so the reference and its stages time the same libpng and zlib work as the plug-in.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = png_create_info_struct(png);
  // If either info struct could not be created, nothing is decoded and ok is false.
  bool ok = info && endInfo && PushAllData(png, info, &state, data, size);
  // Reached after success and error alike, since PushAllData turns libpng's jump into a plain
  // return value; null info pointers are accepted.
  png_destroy_read_struct(&png, &info, &endInfo);
  return ok;
}

}  // namespace qelbench
