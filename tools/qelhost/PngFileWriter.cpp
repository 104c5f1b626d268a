#include "PngFileWriter.h"

#include <cstring>

#include <png.h>

#include "HostError.h"

namespace {

// Owns libpng's simplified-API state, which holds the open file while it is written.
class StPngImage {
 public:
  StPngImage() {
    std::memset(&fImage, 0, sizeof fImage);
    fImage.version = PNG_IMAGE_VERSION;
  }
  ~StPngImage() { png_image_free(&fImage); }
  StPngImage(const StPngImage&) = delete;
  StPngImage& operator=(const StPngImage&) = delete;

  png_image fImage;
};

}  // namespace

void WritePngFile(const std::string& path, const TFrameImage& frame) {
  if (frame.width <= 0 || frame.height <= 0) throw THostError(kExitUnusable, path + ": an empty frame cannot be written");
  StPngImage png;
  png.fImage.width = static_cast<png_uint_32>(frame.width);
  png.fImage.height = static_cast<png_uint_32>(frame.height);
  png.fImage.format = frame.hasMask ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const png_int_32 stride = frame.width * frame.Channels();
  if (!png_image_write_to_file(&png.fImage, path.c_str(), 0, frame.samples.data(), stride, nullptr))
    throw THostError(kExitUnusable, path + ": cannot write: " + png.fImage.message);
}
