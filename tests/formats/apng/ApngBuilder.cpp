/*
 * Builds an animation out of still PNGs: the fixture maker runs once for the default image and
 * once for each further frame, and the chunks of those files are regrouped into one list. A
 * frame's own IDAT bytes become its fdAT payload. A single counter, shared with Control by
 * reference, numbers fcTL and fdAT chunks from 0 in file order. Lengths and checksums are computed
 * only in WriteChunks, so a list edited in between still gets matching ones.
 */
#include "ApngBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (24 - 8 * i)));
}

void Append16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

std::vector<TRawChunk> ReadChunks(const std::vector<uint8_t>& png) {
  std::vector<TRawChunk> chunks;
  for (const TChunk& c : ListChunks(png))
    chunks.push_back({c.type, std::vector<uint8_t>(png.begin() + ptrdiff_t(c.offset + 8),
                                                   png.begin() + ptrdiff_t(c.offset + 8 + c.length))});
  return chunks;
}

// Several IDAT chunks carry one zlib stream, so they are joined here and may be cut again at any
// byte.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> data;
  for (const TRawChunk& c : ReadChunks(png))
    if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
  return data;
}

// Fields are big-endian and packed: sequence at 0, width at 4, x at 12, dispose at 24, blend at
// 25, 26 bytes in all. Tests patch fields by these offsets.
TRawChunk Control(uint32_t& sequence, const TApngFrame& f) {
  TRawChunk chunk{"fcTL", {}};
  Append32(chunk.data, sequence++);
  Append32(chunk.data, f.width);
  Append32(chunk.data, f.height);
  Append32(chunk.data, f.x);
  Append32(chunk.data, f.y);
  Append16(chunk.data, f.delayNum);
  Append16(chunk.data, f.delayDen);
  chunk.data.push_back(f.dispose);
  chunk.data.push_back(f.blend);
  return chunk;
}

}  // namespace

uint32_t Big32At(const std::vector<uint8_t>& data, size_t at) {
  return uint32_t(data.at(at)) << 24 | uint32_t(data.at(at + 1)) << 16 | uint32_t(data.at(at + 2)) << 8 |
         data.at(at + 3);
}

void PutBig32At(std::vector<uint8_t>& data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) data.at(at + i) = uint8_t(value >> (24 - 8 * i));
}

std::vector<TRawChunk> ApngChunks(const TApng& apng) {
  // Control reads frames[0] below, which an empty list does not have.
  if (apng.defaultIsFrame && apng.frames.empty()) throw std::logic_error("the default image's frame is missing");
  const std::vector<TRawChunk> still = ReadChunks(MakePng(apng.image));
  std::vector<TRawChunk> chunks;
  uint32_t sequence = 0;
  bool placed = false;
  for (const TRawChunk& c : still) {
    // IEND is held back because the later frames must precede it.
    if (c.type == "IEND") break;
    if (c.type == "IDAT" && !placed) {
      TRawChunk actl{"acTL", {}};
      Append32(actl.data, uint32_t(apng.frames.size()));
      Append32(actl.data, apng.plays);
      chunks.push_back(actl);
      if (apng.defaultIsFrame) chunks.push_back(Control(sequence, apng.frames[0]));
      placed = true;
    }
    chunks.push_back(c);
  }
  for (size_t k = apng.defaultIsFrame ? 1 : 0; k < apng.frames.size(); ++k) {
    const TApngFrame& f = apng.frames[k];
    chunks.push_back(Control(sequence, f));
    // Frames are decoded under the default image's IHDR and palette, so only size and pixels may
    // differ.
    TPngFixture fixture = apng.image;
    fixture.width = f.width;
    fixture.height = f.height;
    fixture.sample = f.sample;
    const std::vector<uint8_t> data = ImageData(MakePng(fixture));
    const int pieces = f.fdatChunks < 1 ? 1 : f.fdatChunks;
    for (int p = 0; p < pieces; ++p) {
      // Multiplying before dividing leaves no gap or overlap: 10 bytes in 3 pieces cut at 0, 3, 6
      // and 10.
      const size_t from = data.size() * size_t(p) / size_t(pieces), to = data.size() * size_t(p + 1) / size_t(pieces);
      TRawChunk fdat{"fdAT", {}};
      Append32(fdat.data, sequence++);
      fdat.data.insert(fdat.data.end(), data.begin() + ptrdiff_t(from), data.begin() + ptrdiff_t(to));
      chunks.push_back(fdat);
      if (f.emptyFdat && p == 0) {
        TRawChunk empty{"fdAT", {}};
        Append32(empty.data, sequence++);
        chunks.push_back(empty);
      }
    }
  }
  chunks.push_back({"IEND", {}});
  return chunks;
}

std::vector<uint8_t> WriteChunks(const std::vector<TRawChunk>& chunks) {
  std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
  for (const TRawChunk& c : chunks) {
    Append32(out, uint32_t(c.data.size()));
    // The checksum covers type and data but not the length; the 4 below relies on four-character
    // types.
    const size_t typeAt = out.size();
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    Append32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(4 + c.data.size()))));
  }
  return out;
}

std::vector<uint8_t> WithoutAnimation(const std::vector<TRawChunk>& chunks) {
  std::vector<TRawChunk> still;
  for (const TRawChunk& c : chunks)
    if (c.type != "acTL" && c.type != "fcTL" && c.type != "fdAT") still.push_back(c);
  return WriteChunks(still);
}
