// libpng's allocator over the platform's Memory Manager.
#include "png/PngDecoder.h"

#include <cstdint>

extern "C" {

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
  // A Memory Manager block holds at most 2^31 - 1 bytes.
  Ptr block = size <= png_alloc_size_t(INT32_MAX) ? NewPtr(static_cast<Size>(size)) : nullptr;
  if (block == nullptr) {
    if (auto* decode = static_cast<TPngDecode*>(png_get_mem_ptr(png))) decode->fOutOfMemory = 1;
  }
  return block;
}

void PngFree(png_structp, png_voidp block) {
  if (block != nullptr) DisposePtr(static_cast<Ptr>(block));
}

}  // extern "C"
