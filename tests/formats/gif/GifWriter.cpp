/*
 * Builds GIF files in memory by driving giflib's encoder from a description, and makes the tables
 * and pixels to put in them. WriteGif emits the parts in file order: screen, loop extension, then
 * for each image its comments, control block, descriptor and rows, and last the closing comments.
 * giflib hands its bytes to AppendOutput, which collects them in the vector WriteGif returns.
 * Check turns a refusal by giflib into an exception, while TMap and a closing guard release what
 * giflib allocated.
 */
#include "GifWriter.h"

#include <gif_lib.h>

#include <cstring>
#include <stdexcept>

namespace {

// giflib's write callback: UserData is the vector given to EGifOpen, and returning the full count
// tells giflib that nothing was lost.
int AppendOutput(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// Owns a giflib colour map for one scope. An empty table gives a null map, which giflib takes as
// no table; giflib copies the map it is handed, so freeing this one is right.
class TMap {
 public:
  explicit TMap(const std::vector<TGifColor>& colors) {
    if (colors.empty()) return;
    std::vector<GifColorType> entries;
    for (const TGifColor& c : colors) entries.push_back(GifColorType{c.r, c.g, c.b});
    fMap = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
    if (fMap == nullptr) throw std::runtime_error("colour table size is not a power of two");
  }
  ~TMap() {
    if (fMap != nullptr) GifFreeMapObject(fMap);
  }
  ColorMapObject* Get() const { return fMap; }

 private:
  ColorMapObject* fMap = nullptr;
};

void Check(int result, const char* what) {
  if (result != GIF_OK) throw std::runtime_error(std::string("giflib refused: ") + what);
}

void PutComment(GifFileType* gif, const std::string& text) {
  // Sub-blocks of at most 255 bytes, as the format wants.
  Check(EGifPutExtensionLeader(gif, COMMENT_EXT_FUNC_CODE), "comment");
  // A text of 300 bytes goes out as blocks of 255 and 45; an empty one writes no block, only the
  // leader and trailer.
  for (size_t at = 0; at < text.size(); at += 255) {
    const size_t n = std::min<size_t>(255, text.size() - at);
    Check(EGifPutExtensionBlock(gif, static_cast<int>(n), text.data() + at), "comment block");
  }
  Check(EGifPutExtensionTrailer(gif), "comment end");
}

}  // namespace

// Four passes fill in ever finer rows, each row once: height 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7,
// 9. Passes that start below the image add nothing.
std::vector<int> InterlacedRowOrder(int height) {
  std::vector<int> rows;
  const int start[4] = {0, 4, 2, 1};
  const int step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  return rows;
}

std::vector<uint8_t> WriteGif(const TGifDesc& desc) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendOutput, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  // Closes the encoder when a later step throws. It holds a reference to `gif`, so clearing that
  // pointer disarms it, and it is declared after `out` because closing still writes there.
  struct TClose {
    GifFileType*& gif;
    ~TClose() {
      int ignored = 0;
      if (gif != nullptr) EGifCloseFile(gif, &ignored);
    }
  } closer{gif};

  // Must come before the screen descriptor, since giflib writes the version signature together
  // with it.
  EGifSetGifVersion(gif, desc.gif89);
  TMap global(desc.globalTable);
  Check(EGifPutScreenDesc(gif, desc.width, desc.height, 8, 0, global.Get()), "screen");
  size_t tableBytes = desc.globalTable.size() * 3;
  if (desc.loopCount >= 0) {
    Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "application");
    Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "application id");
    // Sub-block id 1, then the count with its low byte first: 300 becomes 1, 44, 1.
    const uint8_t loop[3] = {1, static_cast<uint8_t>(desc.loopCount & 0xFF), static_cast<uint8_t>(desc.loopCount >> 8)};
    Check(EGifPutExtensionBlock(gif, 3, loop), "loop count");
    Check(EGifPutExtensionTrailer(gif), "application end");
  }
  for (const TGifImageDesc& image : desc.images) {
    for (const std::string& comment : image.commentsBefore) PutComment(gif, comment);
    if (image.hasControl) {
      GraphicsControlBlock control = {};
      control.DisposalMode = image.disposal;
      control.DelayTime = image.delay;
      // -1 is giflib's value for no transparent colour, so the flag stays clear in the extension.
      control.TransparentColor = image.transparent;
      control.UserInputFlag = image.userInput;
      GifByteType extension[4];
      const size_t length = EGifGCBToExtension(&control, extension);
      Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension), "control");
    }
    TMap local(image.localTable);
    // giflib's encoder forgets, without freeing it, the copy of an earlier image's table when
    // an image comes without one of its own.
    if (local.Get() == nullptr && gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    Check(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlaced, local.Get()),
          "image descriptor");
    // Checked before any row is sliced, so the iterators below stay inside the pixels.
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height)
      throw std::runtime_error("pixel count does not match the image size");
    std::vector<int> rows;
    // giflib only records the interlace flag; the rows must be handed over in the stored order.
    if (image.interlaced) {
      rows = InterlacedRowOrder(image.height);
    } else {
      for (int y = 0; y < image.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      // A copy, because EGifPutLine takes a writable line and masks its indices in place, while
      // the description is const.
      std::vector<GifPixelType> line(image.pixels.begin() + static_cast<ptrdiff_t>(y) * image.width,
                                     image.pixels.begin() + static_cast<ptrdiff_t>(y + 1) * image.width);
      Check(EGifPutLine(gif, line.data(), image.width), "row");
    }
  }
  for (const std::string& comment : desc.commentsAtEnd) PutComment(gif, comment);
  const int closed = EGifCloseFile(gif, &error);
  // Cleared before the result is tested, so that the throw does not make the guard close the file
  // twice.
  gif = nullptr;
  if (closed != GIF_OK) throw std::runtime_error("EGifCloseFile failed");

  // The header takes 6 bytes and the screen descriptor 7, so its flags are byte 10 and the table
  // starts at 13. Four colours mean 12 bytes cut, 13 to 24.
  if (desc.dropGlobalTable && tableBytes > 0) {
    out[10] &= 0x7F;  // the screen's "global table follows" flag
    out.erase(out.begin() + 13, out.begin() + 13 + static_cast<ptrdiff_t>(tableBytes));
  }
  return out;
}

// Blue falls by one at each entry, so up to 256 entries all differ. A seed shifts the sequence by
// seven: entry 0 of seed 1 is entry 7 of seed 0, (14, 128, 248).
std::vector<TGifColor> DistinctTable(int entries, int seed) {
  std::vector<TGifColor> table;
  for (int i = 0; i < entries; ++i) {
    const int k = i + seed * 7;
    table.push_back(
        TGifColor{static_cast<uint8_t>(k * 37 + 11), static_cast<uint8_t>(k * 91 + 3), static_cast<uint8_t>(255 - k)});
  }
  return table;
}

// The same seed gives the same pixels on every run. `colors` must be above 0, as it divides.
std::vector<uint8_t> NoisePixels(int width, int height, int colors, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& p : pixels) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    // Seed 0 with 16 colours starts with 60 % 16 = 12.
    p = static_cast<uint8_t>((state >> 24) % static_cast<uint32_t>(colors));
  }
  return pixels;
}

// Runs of three equal pixels, each row five colours on from the one above: with 16 colours and
// seed 0, x = 4, y = 1 gives 1 + 5 = 6. When `colors` divides 5, all rows come out alike.
std::vector<uint8_t> PatternPixels(int width, int height, int colors, int seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((x / 3 + y * 5 + seed) % colors);
  return pixels;
}
