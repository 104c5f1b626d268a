/*
 * Feeds a PNG held in memory to libpng's push reader in small pieces and records how far it gets,
 * then judges a decoded frame against that record. The callbacks reach the record through libpng's
 * progressive pointer and mark each pixel as its row arrives. FrameBeyondProgress then requires
 * delivered pixels to match the full image and the others to be white, with a looser rule when the
 * inflater reads ahead.
 */
#include "LibpngProgress.h"

#include <csetjmp>

#include <png.h>

#include "PngBundleHarness.h"
#include "PngFixtures.h"

namespace {

constexpr size_t kPiece = 4096;

struct TProgressRecord {
  TLibpngProgress* progress;
  bool interlaced;
};

TProgressRecord& RecordOf(png_structp png) { return *static_cast<TProgressRecord*>(png_get_progressive_ptr(png)); }

void OnInfo(png_structp png, png_infop info) {
  TProgressRecord& record = RecordOf(png);
  TLibpngProgress& progress = *record.progress;
  progress.sawHeader = true;
  progress.width = int(png_get_image_width(png, info));
  progress.height = int(png_get_image_height(png, info));
  progress.delivered.assign(size_t(progress.width) * size_t(progress.height), false);
  record.interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  // Has to precede png_read_update_info, which fixes the row layout; libpng then calls OnRow for
  // each of the seven passes.
  if (record.interlaced) png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

void OnRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
  // In an interlaced image libpng passes null for a row that the current pass leaves unchanged.
  if (row == nullptr) return;
  TProgressRecord& record = RecordOf(png);
  TLibpngProgress& progress = *record.progress;
  const int y = int(rowNumber);
  if (y < 0 || y >= progress.height) return;
  for (int x = 0; x < progress.width; ++x)
    if (!record.interlaced || Adam7PassOf(x, y) == pass) progress.delivered[size_t(y) * progress.width + x] = true;
}

void OnEnd(png_structp png, png_infop) { RecordOf(png).progress->reachedEnd = true; }

// Serves for errors too: when it returns, libpng jumps to the setjmp in Push.
void Silent(png_structp, png_const_charp) {}

void PushPieces(png_structp png, png_infop info, const uint8_t* data, size_t size) {
  for (size_t at = 0; at < size; at += kPiece) {
    const size_t n = size - at < kPiece ? size - at : kPiece;
    png_process_data(png, info, const_cast<png_bytep>(data + at), n);
  }
}

// The recovery point of libpng's error path, with nothing but plain arguments in its frame.
bool Push(png_structp png, png_infop info, TProgressRecord* record, const uint8_t* data, size_t size) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_progressive_read_fn(png, record, OnInfo, OnRow, OnEnd);
  PushPieces(png, info, data, size);
  return true;
}

}  // namespace

TLibpngProgress PushIntoLibpng(const uint8_t* data, size_t size) {
  // Lives outside Push, so what the callbacks recorded survives the jump out of a failed read. A
  // file that merely stops early leaves both failed and reachedEnd false.
  TLibpngProgress progress;
  TProgressRecord record = {&progress, false};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Silent, Silent);
  png_infop info = png_create_info_struct(png);
  progress.failed = !Push(png, info, &record, data, size);
  png_destroy_read_struct(&png, &info, nullptr);
  return progress;
}

std::string FrameBeyondProgress(const TPackedImage& frame, const TPackedImage& full, const TLibpngProgress& progress) {
  if (frame.width != full.width || frame.height != full.height || frame.hasMask != full.hasMask)
    return "the frame differs from the image in size or mask";
  const bool readsAhead = InflaterReadsAhead();
  for (size_t i = 0; i < frame.image.size(); ++i) {
    // Without a header the list is empty, and every pixel counts as undelivered.
    const bool delivered = i < progress.delivered.size() && progress.delivered[i];
    const bool same = frame.image[i] == full.image[i] && (!frame.hasMask || frame.mask[i] == full.mask[i]);
    const bool white = frame.image[i] == kWhite16 && (!frame.hasMask || frame.mask[i] == kWhite16);
    // With read-ahead, delivery no longer decides: either the right value or white passes.
    if (readsAhead ? (same || white) : (delivered ? same : white)) continue;
    // At width 64, index 130 is pixel (2, 2).
    const int x = int(i % size_t(frame.width));
    const int y = int(i / size_t(frame.width));
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(frame.image[i]) +
           (delivered ? ", libpng delivered " : ", neither white nor ") + std::to_string(full.image[i]);
  }
  return {};
}

bool InflaterReadsAhead() {
#ifdef QEL_PNG_INFLATE_ISAL
  return std::string(PngBundleName()) == "QelPng";
#else
  return false;
#endif
}
