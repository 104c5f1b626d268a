/*
 * Keeps a test's files in a folder of its own and reads images back into one common form, 8-bit
 * RGBA, so that the output of different programs can be compared byte for byte. Both image readers
 * leave ok false when a file cannot be used, so callers check ok before they touch the pixels.
 * FindProgram looks along PATH for the outside programs a test needs.
 */
#include "OutputFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

namespace fs = std::filesystem;

// The process id keeps test programs running at the same time apart; within one process, folders
// alive together need different names.
TScratchDir::TScratchDir(const std::string& name)
    : fPath((fs::path(testing::TempDir()) / ("qelhost-e2e-" + name + "-" + std::to_string(getpid()))).string()) {
  fs::remove_all(fPath);
  fs::create_directories(fPath);
}

TScratchDir::~TScratchDir() {
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(fPath, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TRgbaFile ReadOutput(const std::string& path) {
  TRgbaFile file;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return file;
  // Taken before the format is replaced below, since the requested RGBA would make every file seem
  // to have alpha.
  file.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  file.width = int(image.width);
  file.height = int(image.height);
  image.format = PNG_FORMAT_RGBA;
  file.rgba.resize(PNG_IMAGE_SIZE(image));
  file.ok = png_image_finish_read(&image, nullptr, file.rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return file;
}

TRgbaFile ReadPpm(const std::string& path) {
  TRgbaFile file;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> file.width >> file.height >> maxval;
  if (!in || magic != "P6" || file.width <= 0 || file.height <= 0 || (maxval != 255 && maxval != 65535)) return file;
  in.get();  // the one white-space byte before the samples
  const size_t pixels = size_t(file.width) * size_t(file.height);
  const size_t sampleBytes = maxval == 255 ? 1 : 2;
  std::vector<uint8_t> raw(pixels * 3 * sampleBytes);
  in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
  if (size_t(in.gcount()) != raw.size()) return file;
  file.rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    // With two-byte samples, blue of pixel 1 is read from raw[(3 + 2) * 2], byte 10.
    for (size_t c = 0; c < 3; ++c) file.rgba[i * 4 + c] = raw[(i * 3 + c) * sampleBytes];  // the high byte
    file.rgba[i * 4 + 3] = 255;
  }
  file.ok = true;
  return file;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
  }
  return "";
}
