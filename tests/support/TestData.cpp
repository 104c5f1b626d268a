/*
 * Reads whole files as bytes and builds fixture paths from the source directory fixed at compile
 * time.
 */
#include "TestData.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // The extra parentheses keep this from parsing as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::string TestDataPath(const std::string& relativePath) {
  return std::string(QEL_SOURCE_DIR) + "/tests/data/" + relativePath;
}
