// Files of the end-to-end tests: a scratch folder per test, inputs written, and the images
// qelhost (or another program) wrote, read back as 8-bit RGBA: PNG through libpng, PPM (P6,
// maxval 255 or 65535) by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder for one test's files, removed with everything in it at the end.
class TScratchDir {
 public:
  explicit TScratchDir(const std::string& name);
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

struct TRgbaFile {
  bool ok = false;
  bool alpha = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // always four bytes per pixel

  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

TRgbaFile ReadOutput(const std::string& path);
TRgbaFile ReadPpm(const std::string& path);

// The full path of a program found on PATH, or "" when there is none.
std::string FindProgram(const std::string& name);
