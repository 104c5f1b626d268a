/*
 * Decodes a PNG held in memory to 8-bit RGBA through four libraries, each call allocating its
 * pixels, reducing them to one number and freeing them again. A further decode keeps its pixels in
 * the caller's vector and feeds the alpha ramp, which rewrites the alpha bytes and encodes the
 * picture anew. The calls share no state.
 */
#include "PeerDecoders.h"

#include <lodepng.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace qelbench {

namespace {

// Samples the first, middle and last byte. The added 1 keeps a decoded picture apart from the 0 of
// a failure: one opaque white pixel gives 1 + 255 + 65280 + 16711680 = 16777216.
uint32_t Digest(const uint8_t* pixels, size_t bytes) {
  if (!pixels || bytes == 0) return 0;
  return 1u + pixels[0] + (uint32_t(pixels[bytes / 2]) << 8) + (uint32_t(pixels[bytes - 1]) << 16);
}

}  // namespace

uint32_t DecodeLibpngSimplified(const uint8_t* data, size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return 0;
  image.format = PNG_FORMAT_RGBA;
  size_t bytes = PNG_IMAGE_SIZE(image);
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
  if (!pixels) {
    // png_image_finish_read releases the read state itself, whether it succeeds or fails, so only
    // this early exit has to free it.
    png_image_free(&image);
    return 0;
  }
  if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) return 0;
  return Digest(pixels.get(), bytes);
}

uint32_t DecodeSpng(const uint8_t* data, size_t size) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return 0;
  uint32_t digest = 0;
  size_t bytes = 0;
  if (spng_set_png_buffer(ctx, data, size) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &bytes) == 0) {
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
    // SPNG_DECODE_TRNS applies a tRNS chunk to the alpha; without it such files would come out
    // opaque.
    if (pixels && spng_decode_image(ctx, pixels.get(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0)
      digest = Digest(pixels.get(), bytes);
  }
  spng_ctx_free(ctx);
  return digest;
}

uint32_t DecodeStb(const uint8_t* data, size_t size) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
  if (!pixels) return 0;
  // Four bytes per pixel because 4 channels were requested; channels holds the file's own count.
  uint32_t digest = Digest(pixels, size_t(width) * height * 4);
  stbi_image_free(pixels);
  return digest;
}

uint32_t DecodeLodepng(const uint8_t* data, size_t size) {
  unsigned char* pixels = nullptr;
  unsigned width = 0, height = 0;
  unsigned error = lodepng_decode32(&pixels, &width, &height, data, size);
  uint32_t digest = error ? 0 : Digest(pixels, size_t(width) * height * 4);
  std::free(pixels);
  return digest;
}

bool DecodeToRgba(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  // Width and height are written only on success, while rgba may already have been resized when
  // the decode fails.
  width = image.width;
  height = image.height;
  return true;
}

std::vector<uint8_t> ReencodeWithAlphaRamp(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  if (!DecodeToRgba(data, size, rgba, width, height)) return {};
  // x + y is at most span - 2, so the quotient stays below 255. In a 4 × 4 picture span is 8: the
  // first pixel gets 255, the last 255 - 6 * 255 / 8 = 64.
  uint64_t span = uint64_t(width) + height;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      rgba[(size_t(y) * width + x) * 4 + 3] = uint8_t(255 - (uint64_t(x) + y) * 255 / span);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t bytes = 0;
  // This first pass encodes only to learn the size, so the second can write into a buffer that
  // fits.
  if (!png_image_write_get_memory_size(image, bytes, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<uint8_t> file(bytes);
  if (!png_image_write_to_memory(&image, file.data(), &bytes, 0, rgba.data(), 0, nullptr)) return {};
  file.resize(bytes);
  return file;
}

}  // namespace qelbench
