// The benchmark's corpus: every .png file of one folder, read into memory before any timing,
// with the header facts the tables need (size, colour type, alpha, transparency chunk).
#ifndef QELBENCH_CORPUS_H
#define QELBENCH_CORPUS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qelbench {

struct CorpusImage {
  std::string name;  // file name without the folder
  std::string path;
  std::vector<uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colorType = 0;
  uint8_t interlace = 0;
  bool hasTrns = false;

  uint64_t Pixels() const { return uint64_t(width) * height; }
  bool HasAlphaChannel() const { return colorType == 4 || colorType == 6; }
};

// The folder the benchmark reads when none is given: the shared corpus beside the repository.
std::string DefaultCorpusDir();

// Every readable PNG file of the folder, sorted by name; files whose header cannot be read are
// skipped with a message on standard error.
std::vector<CorpusImage> LoadCorpus(const std::string& dir);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

}  // namespace qelbench

#endif
