/*
 * Loads a folder's PNG files whole into memory and takes the header facts straight from their
 * bytes, without libpng. LoadCorpus reads each file and keeps it if ParseHeader accepts it.
 */
#include "Corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qelbench {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Reads IHDR and looks for a tRNS chunk before the first IDAT.
bool ParseHeader(CorpusImage& image) {
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const std::vector<uint8_t>& b = image.bytes;
  // 33 bytes are the signature (8) and a full IHDR chunk (12 + 13), so the fixed offsets below
  // stay inside the buffer.
  if (b.size() < 33 || std::memcmp(b.data(), kSignature, 8) != 0 || std::memcmp(&b[12], "IHDR", 4) != 0) return false;
  image.width = BigEndian32(&b[16]);
  image.height = BigEndian32(&b[20]);
  image.bitDepth = b[24];
  image.colorType = b[25];
  image.interlace = b[28];
  size_t at = 8;
  while (at + 12 <= b.size()) {
    uint32_t length = BigEndian32(&b[at]);
    const uint8_t* type = &b[at + 4];
    if (std::memcmp(type, "tRNS", 4) == 0) image.hasTrns = true;
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    // The loop condition keeps this subtraction from wrapping, and at + length is never formed for
    // a chunk that runs past the end.
    if (length > b.size() - at - 12) break;
    at += 12 + size_t(length);
  }
  return image.width > 0 && image.height > 0;
}

}  // namespace

std::string DefaultCorpusDir() {
  return (std::filesystem::path(QEL_SOURCE_DIR) / ".." / "shared" / "testdata" / "corpus").lexically_normal().string();
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  // A file that cannot be opened yields an empty vector, which ParseHeader then rejects by its
  // size.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<CorpusImage> LoadCorpus(const std::string& dir) {
  std::vector<CorpusImage> images;
  std::error_code ec;
  // With ec given, a folder that cannot be opened makes the loop run zero times and is reported
  // below.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".png") continue;
    CorpusImage image;
    image.name = entry.path().filename().string();
    image.path = entry.path().string();
    image.bytes = ReadWholeFile(image.path);
    if (!ParseHeader(image)) {
      std::fprintf(stderr, "qelbench: %s: not a PNG file that can be read, skipped\n", image.path.c_str());
      continue;
    }
    images.push_back(std::move(image));
  }
  if (ec) std::fprintf(stderr, "qelbench: %s: %s\n", dir.c_str(), ec.message().c_str());
  // Directory order is unspecified; sorting gives the tables the same row order on every machine.
  std::sort(images.begin(), images.end(), [](const CorpusImage& a, const CorpusImage& b) { return a.name < b.name; });
  return images;
}

}  // namespace qelbench
