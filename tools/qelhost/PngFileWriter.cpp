#include "PngFileWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "HostError.h"
#include "OutputFile.h"

namespace {

// libpng's error message, kept for the one-line report; libpng then leaves by a long jump.
struct TWriteError {
  char fMessage[200] = "";
};

void ReportError(png_structp png, png_const_charp message) {
  auto* error = static_cast<TWriteError*>(png_get_error_ptr(png));
  std::snprintf(error->fMessage, sizeof error->fMessage, "%s", message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

void DropWarning(png_structp, png_const_charp) {}

// Owns the write structures and the open file; a file that was not finished is removed.
class StPngWrite {
 public:
  explicit StPngWrite(const std::string& path) : fPath(path) {}
  ~StPngWrite() {
    if (fPng != nullptr) png_destroy_write_struct(&fPng, &fInfo);
    if (fFile != nullptr) {
      std::fclose(fFile);
      if (!fFinished) DiscardOutput(fPath);
    }
  }
  StPngWrite(const StPngWrite&) = delete;
  StPngWrite& operator=(const StPngWrite&) = delete;

  // Closes the finished file; false when the last bytes could not be written.
  bool Close() {
    fFinished = std::fclose(fFile) == 0;
    fFile = nullptr;
    if (!fFinished) DiscardOutput(fPath);
    return fFinished;
  }

  std::string fPath;
  std::FILE* fFile = nullptr;
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  bool fFinished = false;
};

struct THeader {
  std::FILE* fFile;
  png_uint_32 fWidth;
  png_uint_32 fHeight;
  int fColorType;
};

// The steps that run inside libpng. Each is called through Guarded, which holds the recovery
// point, so that libpng's long jump leaves no C++ frame.
void WriteHeader(png_structp png, png_infop info, const void* argument) {
  const auto* header = static_cast<const THeader*>(argument);
  png_init_io(png, header->fFile);
  png_set_IHDR(png, info, header->fWidth, header->fHeight, 8, header->fColorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The samples are sRGB, as libpng's simplified writer marks them.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  // The compressor's hash table and pending buffer at half zlib's default size (64 KiB less):
  // the file is written beside a frame that may be as large as memory allows, and these
  // screenshots compress nearly as well with them.
  png_set_compression_mem_level(png, 7);
  png_write_info(png, info);
}

void WriteRow(png_structp png, png_infop, const void* argument) {
  png_write_row(png, static_cast<png_const_bytep>(argument));
}

void WriteEnd(png_structp png, png_infop info, const void*) { png_write_end(png, info); }

bool Guarded(png_structp png, png_infop info, void (*step)(png_structp, png_infop, const void*), const void* argument) {
  if (setjmp(png_jmpbuf(png))) return false;
  step(png, info, argument);
  return true;
}

}  // namespace

void WritePngRows(const std::string& path, int width, int height, bool hasAlpha, const TPngRowSource& rows) {
  if (width <= 0 || height <= 0) throw THostError(kExitUnusable, path + ": an empty frame cannot be written");
  StPngWrite write(path);
  TWriteError error;
  auto fail = [&](const char* why) { throw THostError(kExitUnusable, path + ": cannot write: " + why); };

  write.fFile = OpenOutput(path);
  write.fPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, ReportError, DropWarning);
  if (write.fPng == nullptr) fail("out of memory");
  write.fInfo = png_create_info_struct(write.fPng);
  if (write.fInfo == nullptr) fail("out of memory");

  const THeader header{write.fFile, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                       hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB};
  if (!Guarded(write.fPng, write.fInfo, WriteHeader, &header)) fail(error.fMessage);
  std::vector<uint8_t> row(static_cast<size_t>(width) * (hasAlpha ? 4 : 3));
  for (int y = 0; y < height; ++y) {
    rows(y, row.data());
    if (!Guarded(write.fPng, write.fInfo, WriteRow, row.data())) fail(error.fMessage);
  }
  if (!Guarded(write.fPng, write.fInfo, WriteEnd, nullptr)) fail(error.fMessage);
  if (!write.Close()) fail(std::strerror(errno));
}

void WritePngFile(const std::string& path, const TFrameImage& frame) {
  const size_t rowLength = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.Channels());
  WritePngRows(path, frame.width, frame.height, frame.hasMask, [&](int y, uint8_t* row) {
    std::memcpy(row, frame.samples.data() + rowLength * static_cast<size_t>(y), rowLength);
  });
}
