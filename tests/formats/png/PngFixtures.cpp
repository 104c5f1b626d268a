/*
 * Builds PNG files with libpng from a per-sample function and edits the bytes of finished files.
 * MakePng has PackRows lay the samples out in file format, then WriteAll feeds them to libpng,
 * which appends its output to a vector. The editing functions rest on ListChunks, which walks the
 * chunk lengths, so those lengths must be intact. After bytes inside a chunk are changed,
 * FixChecksums makes the file consistent again; InsertChunk computes the checksum of its own
 * chunk.
 */
#include "PngFixtures.h"

#include <csetjmp>
#include <stdexcept>

#include <png.h>
#include <zlib.h>

namespace {

uint32_t ReadBig32(const uint8_t* p) {
  // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an int.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void WriteBig32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Passed explicitly because, given a null flush function, libpng falls back to one that treats the
// io pointer as a stdio FILE, and here it is a vector.
void NoFlush(png_structp) {}

int Channels(int colorType) {
  switch (colorType) {
    case 0:
    case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    default: return 4;
  }
}

// Packs the rows as the file stores them (big-endian 16-bit samples, sub-byte samples MSB first).
std::vector<uint8_t> PackRows(const TPngFixture& fixture, size_t& rowBytes) {
  const int channels = Channels(fixture.colorType);
  const size_t bitsPerRow = size_t(fixture.width) * channels * fixture.bitDepth;
  // Rounds up to whole bytes, as each PNG row starts on a byte boundary: 5 pixels of one 2-bit
  // channel take 10 bits, hence 2 bytes.
  rowBytes = (bitsPerRow + 7) / 8;
  std::vector<uint8_t> rows(rowBytes * fixture.height, 0);
  for (uint32_t y = 0; y < fixture.height; ++y) {
    uint8_t* row = rows.data() + y * rowBytes;
    size_t bit = 0;
    for (uint32_t x = 0; x < fixture.width; ++x)
      for (int c = 0; c < channels; ++c, bit += fixture.bitDepth) {
        const uint16_t v = fixture.sample(x, y, c);
        if (fixture.bitDepth == 16) {
          row[bit / 8] = uint8_t(v >> 8);
          row[bit / 8 + 1] = uint8_t(v);
        } else if (fixture.bitDepth == 8) {
          row[bit / 8] = uint8_t(v);
        } else {
          // The first sample goes into the highest bits. At depth 2 the second sample has bit % 8
          // == 2, so it is shifted by 8 - 2 - 2 = 4. The OR relies on the rows starting out
          // zeroed.
          const int shift = 8 - fixture.bitDepth - int(bit % 8);
          row[bit / 8] |= uint8_t((v & ((1 << fixture.bitDepth) - 1)) << shift);
        }
      }
  }
  return rows;
}

bool WriteAll(png_structp png, png_infop info, const TPngFixture* fixture, std::vector<uint8_t>* out,
              std::vector<png_bytep>* rowPointers) {
  // A libpng error jumps back here and becomes false. The output and row pointers belong to
  // MakePng, so they are still destroyed normally after such a jump.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendToVector, NoFlush);
  png_set_compression_level(png, fixture->compression);
  png_set_IHDR(png, info, fixture->width, fixture->height, fixture->bitDepth, fixture->colorType,
               fixture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (fixture->colorType == 3) {
    std::vector<png_color> colors(fixture->palette.size() / 3);
    for (size_t i = 0; i < colors.size(); ++i)
      colors[i] = {fixture->palette[3 * i], fixture->palette[3 * i + 1], fixture->palette[3 * i + 2]};
    png_set_PLTE(png, info, colors.data(), int(colors.size()));
  }
  if (fixture->gamma > 0) png_set_gAMA(png, info, fixture->gamma);
  // The list may be shorter than the palette; PNG treats the entries left over as opaque.
  if (!fixture->paletteAlpha.empty())
    png_set_tRNS(png, info, fixture->paletteAlpha.data(), int(fixture->paletteAlpha.size()), nullptr);
  if (fixture->transparentColor) {
    png_color_16 color = {};
    // The first value goes to both gray and red, since libpng uses the field that fits the colour
    // type.
    color.gray = fixture->transparent[0];
    color.red = fixture->transparent[0];
    color.green = fixture->transparent[1];
    color.blue = fixture->transparent[2];
    png_set_tRNS(png, info, nullptr, 0, &color);
  }
  png_write_info(png, info);
  // Takes full-size rows even for an interlaced file; png_write_image makes the Adam7 passes
  // itself.
  png_write_image(png, rowPointers->data());
  png_write_end(png, info);
  return true;
}

}  // namespace

uint8_t NoiseByte(uint32_t x, uint32_t y, int c, uint32_t seed) {
  // Unsigned arithmetic wraps, so the same arguments give the same byte on every platform.
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ uint32_t(c + 1) * 0xC2B2AE3Du ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return uint8_t(h);
}

std::vector<uint8_t> MakePng(const TPngFixture& fixture) {
  size_t rowBytes = 0;
  std::vector<uint8_t> rows = PackRows(fixture, rowBytes);
  std::vector<png_bytep> rowPointers(fixture.height);
  // These point into rows, which must stay alive and unresized until WriteAll returns.
  for (uint32_t y = 0; y < fixture.height; ++y) rowPointers[y] = rows.data() + y * rowBytes;
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Must come before png_set_IHDR, which rejects sizes over the user limits; the new limits are
  // PNG's own maximum, 2^31 - 1.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  const bool ok = WriteAll(png, info, &fixture, &out, &rowPointers);
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("fixture PNG could not be written");
  return out;
}

std::vector<TChunk> ListChunks(const std::vector<uint8_t>& png) {
  std::vector<TChunk> chunks;
  // Skips the 8-byte PNG signature.
  size_t p = 8;
  while (p + 12 <= png.size()) {
    const uint32_t length = ReadBig32(&png[p]);
    chunks.push_back({p, length, std::string(png.begin() + p + 4, png.begin() + p + 8)});
    // Length, type and checksum take 4 bytes each around the data: an IHDR at 8 with 13 data bytes
    // puts the next chunk at 33. A last chunk whose data are cut short is still listed with its
    // declared length.
    p += 12 + size_t(length);
  }
  return chunks;
}

std::vector<uint8_t> InsertChunk(const std::vector<uint8_t>& png, const std::string& type,
                                 const std::vector<uint8_t>& data, const std::string& before) {
  for (const TChunk& chunk : ListChunks(png)) {
    if (chunk.type != before) continue;
    // The type must be four characters long, as the data are copied in at byte 8 whatever its
    // length.
    std::vector<uint8_t> bytes(12 + data.size());
    WriteBig32(bytes.data(), uint32_t(data.size()));
    std::copy(type.begin(), type.end(), bytes.begin() + 4);
    std::copy(data.begin(), data.end(), bytes.begin() + 8);
    // The checksum covers type and data but not the length field.
    WriteBig32(bytes.data() + 8 + data.size(), uint32_t(crc32(0, bytes.data() + 4, uInt(4 + data.size()))));
    std::vector<uint8_t> out(png.begin(), png.begin() + chunk.offset);
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), png.begin() + chunk.offset, png.end());
    return out;
  }
  throw std::runtime_error("no " + before + " chunk");
}

size_t FirstIdatData(const std::vector<uint8_t>& png) {
  for (const TChunk& chunk : ListChunks(png))
    if (chunk.type == "IDAT") return chunk.offset + 8;
  throw std::runtime_error("no IDAT chunk");
}

size_t StoredDataOffset(const std::vector<uint8_t>& png, size_t offset) {
  // The zlib stream and, for each of its bytes, where it lies in the file.
  std::vector<size_t> where;
  // A zlib stream may be split between IDAT chunks at any byte, even inside a block header, so
  // each byte's place is recorded separately.
  for (const TChunk& chunk : ListChunks(png))
    if (chunk.type == "IDAT")
      for (uint32_t i = 0; i < chunk.length; ++i) where.push_back(chunk.offset + 8 + i);
  auto at = [&](size_t s) -> uint8_t {
    if (s >= where.size()) throw std::runtime_error("offset beyond the image data");
    return png[where[s]];
  };
  size_t s = 2;  // the zlib header
  size_t data = 0;
  for (;;) {
    // Bits 1 and 2 of a deflate block header give the block type, 0 meaning stored. Stored data
    // end on a byte boundary, so the next header starts a fresh byte.
    if ((at(s) & 0x06) != 0) throw std::runtime_error("image data are compressed");
    const size_t length = size_t(at(s + 1)) | size_t(at(s + 2)) << 8;
    // Five bytes precede the data: the header, the length and its complement. With blocks of 100
    // and 50 bytes, offset 120 skips the first block (s goes from 2 to 107) and lands on stream
    // byte 107 + 5 + 20 = 132. Offsets count the filter byte that begins each row.
    if (offset < data + length) return where.at(s + 5 + (offset - data));
    if (at(s) & 0x01) throw std::runtime_error("offset beyond the image data");
    data += length;
    s += 5 + length;
  }
}

void FixChecksums(std::vector<uint8_t>& png) {
  for (const TChunk& chunk : ListChunks(png)) {
    // Points at the type field, where the checksummed range begins.
    uint8_t* start = png.data() + chunk.offset + 4;
    WriteBig32(start + 4 + chunk.length, uint32_t(crc32(0, start, uInt(4 + chunk.length))));
  }
}

int Adam7PassOf(int x, int y) {
  // The order of the tests matters, since each relies on the earlier ones having failed. Pixel (4,
  // 4) is caught by the third test as pass 2, while (3, 2) falls through to the even-row test as
  // pass 5.
  if (y % 8 == 0 && x % 8 == 0) return 0;
  if (y % 8 == 0 && x % 8 == 4) return 1;
  if (y % 8 == 4 && x % 4 == 0) return 2;
  if (y % 4 == 0 && x % 4 == 2) return 3;
  if (y % 4 == 2 && x % 2 == 0) return 4;
  if (y % 2 == 0) return 5;
  return 6;
}
