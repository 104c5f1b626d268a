// qelbench-libpng-rss: the memory yardstick for the benchmark. Decodes one PNG file with
// libpng's simplified API into 8-bit RGBA, the way a small program using libpng would, so
// that its peak resident memory can be held against the plug-in's host. Without an argument
// it exits at once: the empty-process baseline.
#include <png.h>

#include <cstdio>
#include <memory>
#include <new>

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "qelbench-libpng-rss: %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  size_t bytes = PNG_IMAGE_SIZE(image);
  std::unique_ptr<png_byte[]> pixels(new (std::nothrow) png_byte[bytes]);
  if (!pixels) {
    png_image_free(&image);
    std::fprintf(stderr, "qelbench-libpng-rss: out of memory\n");
    return 1;
  }
  if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) {
    std::fprintf(stderr, "qelbench-libpng-rss: %s: %s\n", argv[1], image.message);
    return 1;
  }
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; i += 4096) sum += pixels[i];
  std::printf("%u\n", sum);
  return 0;
}
