#include "HostileFiles.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

#include <qel/QelPluginHost.h>

#include "PngFixtures.h"

namespace {

constexpr uint32_t kMiB = 1024 * 1024;
const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// A zlib stream of `height` rows, each a filter byte 0 and `rowBytes` bytes of `value`, made
// a block of rows at a time without holding the inflated image, so that bombs cost little to
// build.
std::vector<uint8_t> DeflatedRows(uint64_t height, uint64_t rowBytes, uint8_t value) {
  z_stream z = {};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const uint64_t rowsPerBlock = std::max<uint64_t>(1, (uint64_t(1) << 20) / (rowBytes + 1));
  std::vector<uint8_t> block;
  for (uint64_t r = 0; r < std::min(rowsPerBlock, height); ++r) {
    block.push_back(0);
    block.insert(block.end(), size_t(rowBytes), value);
  }
  std::vector<uint8_t> out;
  std::vector<uint8_t> piece(1 << 16);
  uint64_t rowsLeft = height;
  for (;;) {
    const uint64_t rows = std::min(rowsLeft, rowsPerBlock);
    rowsLeft -= rows;
    const bool last = rowsLeft == 0;
    z.next_in = block.data();
    z.avail_in = uInt(rows * (rowBytes + 1));
    do {
      z.next_out = piece.data();
      z.avail_out = uInt(piece.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    } while (z.avail_out == 0 || z.avail_in != 0);
    if (last) break;
  }
  deflateEnd(&z);
  return out;
}

// The image data of a 1-bit grey image of that size, all black.
std::vector<uint8_t> GreyOneBitData(uint64_t width, uint64_t height) {
  return DeflatedRows(height, (width + 7) / 8, 0);
}

std::vector<uint8_t> HeaderAndData(uint32_t width, uint32_t height, int bitDepth, int colorType,
                                   const std::vector<uint8_t>& zlibData) {
  return PngOfChunks({IhdrChunk(width, height, bitDepth, colorType), PngChunk("IDAT", zlibData), PngChunk("IEND", {})});
}

// A grey 1-bit image of that size whose image data hold only the first rows (at most 64), for
// sizes that must be refused before any row is read.
std::vector<uint8_t> HeaderOnly(uint32_t width, uint32_t height) {
  const uint64_t rowBytes = (uint64_t(width) + 7) / 8;
  const uint64_t rows = rowBytes > 0 && rowBytes < 65536 ? 64 : 1;
  std::vector<uint8_t> data = DeflatedRows(height < rows ? height : rows, rowBytes < 65536 ? rowBytes : 1, 0);
  return HeaderAndData(width, height, 1, 0, data);
}

std::vector<uint8_t> Filled(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = NoiseByte(uint32_t(i), uint32_t(i >> 20), 0, seed);
  return bytes;
}

// Keyword, the separators the chunk type needs, then `size` bytes of text or data.
std::vector<uint8_t> AncillaryData(const std::string& type, size_t size) {
  std::vector<uint8_t> data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  if (type == "zTXt" || type == "iCCP") data.push_back(0);    // compression method
  if (type == "iTXt") data.insert(data.end(), {0, 0, 0, 0});  // flag, method, language, keyword
  std::vector<uint8_t> body = Filled(size, 5);
  if (type == "tEXt" || type == "iTXt")
    for (uint8_t& b : body) b = uint8_t('a' + b % 26);
  data.insert(data.end(), body.begin(), body.end());
  return data;
}

// A zTXt or iTXt chunk's data whose text is compressed: 7.9 MB of text in about 7.7 KB.
std::vector<uint8_t> TextBombData(const std::string& type) {
  static const std::vector<uint8_t> sCompressed = [] {
    const std::vector<uint8_t> text(7900000, 'a');
    uLongf size = compressBound(uLong(text.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, text.data(), uLong(text.size()), 9);
    out.resize(size);
    return out;
  }();
  std::vector<uint8_t> data = {'B', 'o', 'm', 'b', 0};
  if (type == "zTXt")
    data.push_back(0);  // compression method
  else
    data.insert(data.end(), {1, 0, 0, 0});  // compressed, method, language, keyword
  data.insert(data.end(), sCompressed.begin(), sCompressed.end());
  return data;
}

std::vector<uint8_t> WithChunk(const std::string& type, size_t size, const std::string& before) {
  return InsertChunk(BaseImage(), type, AncillaryData(type, size), before);
}

// The base image with its chunks rebuilt: `every` is called with each chunk's type and data
// and returns the chunks that replace it.
std::vector<uint8_t> Rebuilt(
    const std::function<std::vector<std::vector<uint8_t>>(const std::string&, const std::vector<uint8_t>&)>& every) {
  const std::vector<uint8_t> base = BaseImage();
  std::vector<std::vector<uint8_t>> chunks;
  for (const TChunk& chunk : ListChunks(base)) {
    const std::vector<uint8_t> data(base.begin() + ptrdiff_t(chunk.offset + 8),
                                    base.begin() + ptrdiff_t(chunk.offset + 8 + chunk.length));
    for (std::vector<uint8_t>& replacement : every(chunk.type, data)) chunks.push_back(std::move(replacement));
  }
  return PngOfChunks(chunks);
}

// The base image's zlib stream cut into pieces of `size` bytes, one IDAT chunk each, with
// `emptyAfterEach` zero-length IDAT chunks after every piece.
std::vector<uint8_t> SplitImageData(size_t size, int emptyAfterEach) {
  return Rebuilt([=](const std::string& type, const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> out;
    if (type != "IDAT") {
      out.push_back(PngChunk(type, data));
      return out;
    }
    for (size_t at = 0; at < data.size(); at += size) {
      const size_t n = data.size() - at < size ? data.size() - at : size;
      out.push_back(
          PngChunk("IDAT", std::vector<uint8_t>(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n))));
      for (int i = 0; i < emptyAfterEach; ++i) out.push_back(PngChunk("IDAT", {}));
    }
    return out;
  });
}

// `count` copies of one chunk put before the image data.
std::vector<uint8_t> ManyChunksBeforeData(int count, const std::string& type, const std::vector<uint8_t>& data) {
  bool before = true;
  return Rebuilt([=](const std::string& chunkType, const std::vector<uint8_t>& chunkData) mutable {
    std::vector<std::vector<uint8_t>> out;
    if (chunkType == "IDAT" && before)
      for (int i = 0; i < count; ++i) out.push_back(PngChunk(type, data));
    if (chunkType == "IDAT") before = false;
    out.push_back(PngChunk(chunkType, chunkData));
    return out;
  });
}

std::vector<uint8_t> Appended(std::vector<uint8_t> file, const std::vector<uint8_t>& tail) {
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// A grey 1-bit image of 1 x 1 pixel whose zlib stream goes on inflating far past its one row.
std::vector<uint8_t> OverlongImageData(uint64_t inflatedBytes) {
  return HeaderAndData(1, 1, 1, 0, DeflatedRows(inflatedBytes / 2, 1, 0));
}

}  // namespace

std::vector<uint8_t> PngChunk(const std::string& type, const std::vector<uint8_t>& data) {
  if (type.size() != 4) throw std::invalid_argument("a chunk type has four letters");
  std::vector<uint8_t> chunk;
  chunk.reserve(12 + data.size());
  Put32(chunk, uint32_t(data.size()));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  uLong crc = crc32(0, chunk.data() + 4, 4);
  if (!data.empty()) crc = crc32(crc, data.data(), uInt(data.size()));  // a null buffer restarts the sum
  Put32(chunk, uint32_t(crc));
  return chunk;
}

std::vector<uint8_t> PngOfChunks(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> file(kSignature, kSignature + 8);
  for (const std::vector<uint8_t>& chunk : chunks) file.insert(file.end(), chunk.begin(), chunk.end());
  return file;
}

std::vector<uint8_t> IhdrChunk(uint32_t width, uint32_t height, int bitDepth, int colorType) {
  std::vector<uint8_t> data;
  Put32(data, width);
  Put32(data, height);
  data.insert(data.end(), {uint8_t(bitDepth), uint8_t(colorType), 0, 0, 0});
  return PngChunk("IHDR", data);
}

std::vector<uint8_t> BaseImage() {
  TPngFixture fixture;
  fixture.width = 64;
  fixture.height = 48;
  fixture.colorType = 2;
  fixture.sample = [](uint32_t x, uint32_t y, int c) { return uint16_t(NoiseByte(x, y, c, 21)); };
  return MakePng(fixture);
}

namespace {

using TMaker = std::function<std::vector<uint8_t>()>;

// A file that decodes to the same frame as its twin.
THostileFile Decodes(const std::string& name, TMaker make, TMaker twin) {
  THostileFile file;
  file.name = name;
  file.make = std::move(make);
  file.twin = std::move(twin);
  return file;
}

// A file that fails: the code returned, the code reported, and whether a frame was made.
// libpng's buffer for chunks it skips grows a few times at most.
THostileFile BoundedByImage(THostileFile file) {
  file.extraAllocations = 16;
  return file;
}

THostileFile Fails(const std::string& name, TMaker make, OSErr returned, OSErr reported, bool frameExists) {
  THostileFile file;
  file.name = name;
  file.make = std::move(make);
  file.returned = returned;
  file.reported = reported;
  file.frameExists = frameExists;
  return file;
}

THostileFile KeptFromLibpng(THostileFile file) {
  file.keptFromLibpng = true;
  return file;
}

THostileFile UnderLimit(THostileFile file, SInt64 bytes) {
  file.gworldByteLimit = bytes;
  return file;
}

}  // namespace

std::vector<THostileFile> HostileFiles() {
  const OSErr noFrame = kQelErrDecodeFailedNoFrame;  // 1202 before any frame, as reported and returned
  const OSErr failed = kQelErrDecodeFailed;
  const TMaker base = [] { return BaseImage(); };
  const TMaker oneByOne = [] { return HeaderAndData(1, 1, 1, 0, GreyOneBitData(1, 1)); };
  const TMaker tall = [] { return HeaderAndData(1, 32767, 1, 0, GreyOneBitData(1, 32767)); };
  const TMaker wide = [] { return HeaderAndData(32767, 1, 1, 0, GreyOneBitData(32767, 1)); };
  const TMaker smallBomb = [] { return HeaderAndData(4096, 4096, 1, 0, GreyOneBitData(4096, 4096)); };
  return {
      // Ancillary chunks the decoder does not use, far larger than any it does use.
      KeptFromLibpng(Decodes(
          "tEXt chunk of 16 MiB", [] { return WithChunk("tEXt", 16 * kMiB, "IDAT"); }, base)),
      KeptFromLibpng(Decodes(
          "zTXt chunk of 16 MiB", [] { return WithChunk("zTXt", 16 * kMiB, "IDAT"); }, base)),
      KeptFromLibpng(Decodes(
          "iTXt chunk of 16 MiB", [] { return WithChunk("iTXt", 16 * kMiB, "IDAT"); }, base)),
      KeptFromLibpng(Decodes(
          "iCCP chunk of 16 MiB", [] { return WithChunk("iCCP", 16 * kMiB, "IDAT"); }, base)),
      KeptFromLibpng(Decodes(
          "unknown ancillary chunk of 64 MiB", [] { return WithChunk("prVt", 64 * kMiB, "IDAT"); }, base)),
      KeptFromLibpng(Decodes(
          "tEXt chunk of 64 MiB after the image data", [] { return WithChunk("tEXt", 64 * kMiB, "IEND"); }, base)),
      // Text chunks small enough to reach libpng whose texts inflate to a thousand times their
      // size: libpng skips them, so they cost neither the inflating nor the memory.
      BoundedByImage(Decodes(
          "100 zTXt chunks of 7.7 KB, each inflating to 7.9 MB",
          [] { return ManyChunksBeforeData(100, "zTXt", TextBombData("zTXt")); }, base)),
      BoundedByImage(Decodes(
          "100 iTXt chunks of 7.7 KB, each inflating to 7.9 MB",
          [] { return ManyChunksBeforeData(100, "iTXt", TextBombData("iTXt")); }, base)),
      Decodes(
          "256 tEXt chunks of 64 KiB, just small enough to reach libpng",
          [] { return ManyChunksBeforeData(256, "tEXt", AncillaryData("tEXt", kLargeAncillaryChunk - 20)); }, base),
      // A critical chunk that nobody knows is fatal, whatever its size.
      Fails(
          "unknown critical chunk of 64 MiB", [] { return WithChunk("QXZF", 64 * kMiB, "IDAT"); }, noFrame, noFrame,
          false),

      // Sizes.
      Fails(
          "width 0", [] { return HeaderOnly(0, 1); }, noFrame, noFrame, false),
      Fails(
          "height 0", [] { return HeaderOnly(1, 0); }, noFrame, noFrame, false),
      Decodes("1 x 1", oneByOne, oneByOne),
      Decodes("1 x 32767", tall, tall),
      // The widest image: 32767 pixels of 16 bits still fit the pixel writers' 16-bit row distance.
      Decodes("32767 x 1", wide, wide),
      Fails(
          "32768 x 1", [] { return HeaderOnly(32768, 1); }, noFrame, noFrame, false),
      Fails(
          "1 x 32768", [] { return HeaderOnly(1, 32768); }, noFrame, noFrame, false),
      Fails(
          "2147483647 x 1", [] { return HeaderOnly(0x7FFFFFFF, 1); }, noFrame, noFrame, false),
      Fails(
          "1 x 2147483647", [] { return HeaderOnly(1, 0x7FFFFFFF); }, noFrame, noFrame, false),
      // Frames larger than the platform's limit on one offscreen world are refused.
      Fails(
          "30000 x 30000 header (a 1.7 GB frame)", [] { return HeaderOnly(30000, 30000); }, memFullErr, memFullErr,
          false),
      Fails(
          "32767 x 32767 header (a 2 GB frame)", [] { return HeaderOnly(32767, 32767); }, memFullErr, memFullErr,
          false),
      UnderLimit(Fails(
                     "8192 x 8192 under a host limit of 64 MiB", [] { return HeaderOnly(8192, 8192); }, memFullErr,
                     memFullErr, false),
                 64 * SInt64(kMiB)),

      // Decompression bombs.
      Fails(
          "20000 x 20000 bomb (50 MB of image data in 48 KB)",
          [] { return HeaderAndData(20000, 20000, 1, 0, GreyOneBitData(20000, 20000)); }, memFullErr, memFullErr,
          false),
      Decodes("4096 x 4096 bomb within the limit (2 MB of image data in 2 KB)", smallBomb, smallBomb),
      Decodes(
          "1 x 1 image whose data inflate to 64 MiB", [] { return OverlongImageData(64 * uint64_t(kMiB)); }, oneByOne),

      // Empty and tiny chunks by the thousand.
      Decodes(
          "a zero-length IDAT after every 10 bytes of image data", [] { return SplitImageData(10, 1); }, base),
      Fails(
          "zero-length IDAT chunks only",
          [] {
            return PngOfChunks(
                {IhdrChunk(64, 48, 8, 2), PngChunk("IDAT", {}), PngChunk("IDAT", {}), PngChunk("IEND", {})});
          },
          failed, failed, true),
      Decodes(
          "image data in IDAT chunks of 1 byte", [] { return SplitImageData(1, 0); }, base),
      Decodes(
          "100000 tEXt chunks of 3 bytes",
          [] {
            return ManyChunksBeforeData(100000, "tEXt", {'k', 0, 'v'});
          },
          base),
      Decodes(
          "100000 empty unknown chunks", [] { return ManyChunksBeforeData(100000, "prVt", {}); }, base),

      // After the end.
      Decodes(
          "1 MiB of noise after IEND", [] { return Appended(BaseImage(), Filled(kMiB, 9)); }, base),
      Decodes(
          "a second PNG after IEND",
          [] { return Appended(BaseImage(), HeaderAndData(1, 1, 1, 0, GreyOneBitData(1, 1))); }, base),
  };
}
