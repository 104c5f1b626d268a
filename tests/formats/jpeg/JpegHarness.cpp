/*
 * Runs JPEG bytes through the bundle and copies out what came of it, and builds the test inputs
 * and reference pictures with shell tools. All decodes share the one bundle that JpegBundle holds,
 * while each DecodeJpegBytes call has its own host and object. Pixels leave a world only under a
 * lock, through StLockedPixels. Tool runs go through RunOverFile, which hands the bytes over in
 * files, and ParsePnm turns a tool's output back into a TRgbImage, so that pictures from both
 * sides can be compared directly.
 */
#include "JpegHarness.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <qelplatform/QelPlatformHost.h>

#include "ScratchFolder.h"
#include "SrgbDisplay.h"
#include "TestData.h"

PluginBundle& JpegBundle() {
  static PluginBundle sBundle(BuiltBundlePath("QelJpeg"));
  return sBundle;
}

namespace {

// A world's pixels, locked while the object lives and left as they were found after it.
class StLockedPixels {
 public:
  // The state is read before LockPixels, so the destructor puts back what the caller had, a lock
  // included. The initialisers run in member order, so fPixMap must stay declared before fState.
  // When locking fails the constructor throws and the destructor does not run.
  explicit StLockedPixels(GWorldPtr world) : fPixMap(GetGWorldPixMap(world)), fState(GetPixelsState(fPixMap)) {
    if (!LockPixels(fPixMap)) throw std::runtime_error("frame pixels cannot be locked");
    const PixMap& map = **fPixMap;
    // The bounds need not start at 0, so the size is taken as differences.
    width = map.bounds.right - map.bounds.left;
    height = map.bounds.bottom - map.bounds.top;
    depth = map.pixelSize;
  }
  ~StLockedPixels() { SetPixelsState(fPixMap, fState); }
  StLockedPixels(const StLockedPixels&) = delete;
  StLockedPixels& operator=(const StLockedPixels&) = delete;
  // Rows are a stride of GetPixRowBytes apart, which can be more than 4 * width. The pointer holds
  // only while this object keeps the pixels locked.
  const uint8_t* Row(int y) const {
    return reinterpret_cast<const uint8_t*>(GetPixBaseAddr(fPixMap)) +
           static_cast<ptrdiff_t>(y) * GetPixRowBytes(fPixMap);
  }

  int width = 0, height = 0, depth = 0;

 private:
  PixMapHandle fPixMap;
  GWorldFlags fState;
};

// Frame 0 of a 32-bit world (X R G B per pixel) as RGB, read with its pixels locked.
TRgbImage ReadWorld(GWorldPtr world, int& depth) {
  const StLockedPixels pixels(world);
  TRgbImage image;
  image.width = pixels.width;
  image.height = pixels.height;
  depth = pixels.depth;
  // At any other depth rgb stays empty although width and height are set, so callers can tell from
  // depth.
  if (depth == 32) {
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* row = pixels.Row(y);
      // Skips the X byte of each pixel: x = 2 copies bytes 9, 10 and 11.
      for (int x = 0; x < image.width; ++x) image.rgb.insert(image.rgb.end(), row + 4 * x + 1, row + 4 * x + 4);
    }
  }
  return image;
}

std::vector<uint8_t> ReadAll(const std::string& path) { return ReadFile(path); }

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one check covers both the open
  // and the write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> Ppm(const TRgbImage& picture) {
  const std::string header = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), picture.rgb.begin(), picture.rgb.end());
  return bytes;
}

// A binary PPM (P6) or PGM (P5) of 8-bit samples, as djpeg writes them.
TRgbImage ParsePnm(const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  // Skips whitespace and # comments, then stops on the whitespace that ends the word, without
  // consuming it. At the end of the data it gives an empty string, on which std::stoi throws.
  auto token = [&]() {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    std::string text;
    while (at < bytes.size() && !std::isspace(bytes[at])) text += static_cast<char>(bytes[at++]);
    return text;
  };
  const std::string magic = token();
  TRgbImage image;
  image.width = std::stoi(token());
  image.height = std::stoi(token());
  if (std::stoi(token()) != 255) throw std::runtime_error("not an 8-bit PNM");
  // Exactly one whitespace byte separates the header from the samples. Skipping more would swallow
  // samples whose value happens to be a space or newline, such as 0x20 or 0x0A.
  ++at;
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  if (magic == "P6" && bytes.size() - at >= 3 * pixels) {
    image.rgb.assign(bytes.begin() + static_cast<ptrdiff_t>(at),
                     bytes.begin() + static_cast<ptrdiff_t>(at + 3 * pixels));
  } else if (magic == "P5" && bytes.size() - at >= pixels) {
    for (size_t i = 0; i < pixels; ++i) image.rgb.insert(image.rgb.end(), 3, bytes[at + i]);
  } else {
    throw std::runtime_error("not a PNM djpeg writes");
  }
  return image;
}

}  // namespace

int WhiteRowsNow(QelPluginRef object, int step) {
  static const auto getWorld = JpegBundle().Service<GWorldPtr (*)(QelPluginRef, SInt16)>("GetFrameGWorld");
  SInt16 count = 0;
  JpegBundle().CountObjectFrames(object, &count);
  GWorldPtr world = count > 0 ? getWorld(object, 0) : nullptr;
  if (world == nullptr) return -1;
  const StLockedPixels pixels(world);
  int white = 0;
  // step must be above 0 or the loop does not end. With 10 rows and a step of 4, rows 0, 4 and 8
  // are looked at, so the answer is at most 3.
  for (int y = 0; y < pixels.height; y += step) {
    const uint8_t* row = pixels.Row(y);
    bool allWhite = true;
    // Reads four bytes per pixel, so the world has to be 32 bits deep. The row is left at its
    // first pixel that is not white.
    for (int x = 0; x < pixels.width && allWhite; x += step)
      allWhite = row[4 * x + 1] == 0xFF && row[4 * x + 2] == 0xFF && row[4 * x + 3] == 0xFF;
    white += allWhite;
  }
  return white;
}

TRgbImage FrameNow(QelPluginRef object) {
  static const auto getWorld = JpegBundle().Service<GWorldPtr (*)(QelPluginRef, SInt16)>("GetFrameGWorld");
  SInt16 count = 0;
  JpegBundle().CountObjectFrames(object, &count);
  GWorldPtr world = count > 0 ? getWorld(object, 0) : nullptr;
  int depth = 0;
  return world != nullptr ? ReadWorld(world, depth) : TRgbImage{};
}

TJpegOutcome DecodeJpegBytes(const std::vector<uint8_t>& data, SInt32 pieceSize, int failAtCall, OSErr failCode,
                             const std::function<void(TestHost&)>& onGetData) {
  static const auto getWorld = JpegBundle().Service<GWorldPtr (*)(QelPluginRef, SInt16)>("GetFrameGWorld");
  TJpegOutcome outcome;
  PluginBundle& bundle = JpegBundle();
  TestHost host(data);
  host.pieceSize = pieceSize;
  host.failAtCall = failAtCall;
  host.failCode = failCode;
  host.onGetData = onGetData;
  QelPluginRef object = nullptr;
  outcome.made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  // No object exists here, so there is nothing to free, and the remaining fields keep their
  // defaults.
  if (outcome.made != noErr) return outcome;
  host.Attach(object);
  outcome.decoded = bundle.DecodeObject(object);
  outcome.renderingDone = host.renderingDone;
  outcome.gotRects = host.gotRects;
  outcome.dataCalls = static_cast<int>(host.dataCalls.size());
  SInt16 count = 0;
  // Frames and comment are read whatever DecodeObject answered, so a failed decode still reports
  // the frame it got as far as making. ReadWorld copies the pixels, which has to happen before
  // FreeObject.
  bundle.CountObjectFrames(object, &count);
  outcome.frames = count;
  if (count > 0)
    if (GWorldPtr world = getWorld(object, 0)) outcome.frame = ReadWorld(world, outcome.depth);
  char text[256] = {};
  bundle.GetObjectComment(object, text, 255);
  outcome.comment = text;
  // Detached while the object still exists, in the reverse order of creating and attaching.
  host.Detach();
  bundle.FreeObject(object);
  return outcome;
}

TRgbImage PhotoPicture(int width, int height, int seed) {
  TRgbImage picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(width) * height * 3);
  // The state of a xorshift generator, so equal seeds give equal pictures. A seed of 0 would keep
  // it at 0, and grain would be -8 everywhere.
  uint32_t noise = 2463534242u * static_cast<uint32_t>(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int grain = static_cast<int>(noise % 17) - 8;
      // Cells of 11 by 7 pixels, of which those whose column and row numbers add up to a multiple
      // of 5 are bright: x = 22, y = 21 gives 2 + 3 = 5. They stand out at 230 against a
      // background of at most (255 + 255) / 3 = 170.
      const bool edge = ((x / 11) + (y / 7)) % 5 == 0;
      uint8_t* p = picture.rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
      // Dividing by width - 1 brings the last column to exactly 255; a width of 1 divides by 1
      // instead of 0.
      const int r = 255 * x / (width > 1 ? width - 1 : 1);
      const int g = 255 * y / (height > 1 ? height - 1 : 1);
      const int b = edge ? 230 : (r + g) / 3;
      // The grain of -8 to 8 can leave the byte range at the ends of a gradient: 255 + 8 = 263
      // becomes 255, and 0 - 8 becomes 0.
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(r + grain);
      p[1] = clamp(g - grain);
      p[2] = clamp(b + grain / 2);
    }
  }
  return picture;
}

std::vector<uint8_t> RunOverFile(const std::vector<uint8_t>& input, const std::string& command) {
  ScratchFolder folder;
  const std::string in = folder.PathOf("in"), out = folder.PathOf("out");
  WriteAll(in, input);
  // One pass over the command, so that the paths themselves are never searched.
  std::string line;
  // Matching is case-sensitive, so -outfile stays as it is, but not bound to whole words: IN or
  // OUT inside an option or a comment text is replaced as well.
  for (size_t at = 0; at < command.size();) {
    if (command.compare(at, 2, "IN") == 0) {
      line += "'" + in + "'";
      at += 2;
    } else if (command.compare(at, 3, "OUT") == 0) {
      line += "'" + out + "'";
      at += 3;
    } else {
      line += command[at++];
    }
  }
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + line);
  return ReadAll(out);
}

std::vector<uint8_t> Cjpeg(const TRgbImage& picture, const std::string& options) {
  return RunOverFile(Ppm(picture), "cjpeg " + options + " -outfile OUT IN");
}

TRgbImage Djpeg(const std::vector<uint8_t>& jpeg) {
  // djpeg answers 2 when libjpeg warned (extraneous bytes, say) and wrote the image all the same.
  return ParsePnm(RunOverFile(jpeg, "djpeg -outfile OUT IN 2>/dev/null; test $? -le 2"));
}

// The text stands between single quotes in a shell command, so it must not contain one itself.
std::vector<uint8_t> WithComment(const std::vector<uint8_t>& jpeg, const std::string& text) {
  return RunOverFile(jpeg, "wrjpgcom -comment '" + text + "' IN > OUT");
}

std::vector<uint8_t> InsertAfterSoi(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment) {
  // SOI is the two bytes FF D8. The input must have at least these, since the size is not checked.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<uint8_t> ExifSegment(int orientation, bool bigEndian) {
  auto u16 = [&](std::vector<uint8_t>& v, unsigned x) {
    if (bigEndian)
      v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
    else
      v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
  };
  auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    if (bigEndian)
      v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    else
      v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
  };
  std::vector<uint8_t> tiff;
  tiff.insert(tiff.end(),
              bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  u16(tiff, 42);
  // The offset of the first directory, counted from the byte order mark: it follows directly on
  // this 8-byte header.
  u32(tiff, 8);
  u16(tiff, 2);  // two entries: a resolution unit first, then the orientation
  // An entry takes 12 bytes: tag, type (3 is a 16-bit value), count, and a 4-byte value field. A
  // 16-bit value fills the first half of that field in either byte order, hence the zero after it.
  u16(tiff, 0x0128);
  u16(tiff, 3);
  u32(tiff, 1);
  u16(tiff, 2);
  u16(tiff, 0);
  u16(tiff, 0x0112);
  u16(tiff, 3);
  u32(tiff, 1);
  u16(tiff, static_cast<unsigned>(orientation));
  u16(tiff, 0);
  // No further directory follows.
  u32(tiff, 0);
  const uint8_t head[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> segment(sizeof head + tiff.size());
  std::copy(std::begin(head), std::end(head), segment.begin());
  std::copy(tiff.begin(), tiff.end(), segment.begin() + sizeof head);
  // The length counts its own two bytes but not the marker. The TIFF part is 38 bytes and the head
  // 10, so the segment is 48 and the length 46, stored as 00 2E. It is big-endian whatever
  // bigEndian says, which governs the TIFF part alone.
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length);
  return segment;
}

long FindMarker(const std::vector<uint8_t>& jpeg, uint8_t code, size_t from) {
  // The walk starts behind SOI even when from lies further on, because segment boundaries are
  // found only by following the lengths from the start.
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return -1;
    const uint8_t marker = jpeg[at + 1];
    if (marker == code && at >= from) return static_cast<long>(at);
    if (marker == 0xD9) return -1;
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // The length includes its own two bytes, so only the marker's two are added: a segment at 2
    // with length 46 leads to 50.
    at += 2 + length;
    if (marker == 0xDA) {  // entropy-coded data up to the next marker that is not a restart
      // Within the coded data FF 00 stands for a plain FF byte and FF D0 to FF D7 are restart
      // markers, so neither ends the scan.
      while (at + 1 < jpeg.size() &&
             !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && !(jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7)))
        ++at;
    }
  }
  return -1;
}

TRgbImage OrientedByImageMagick(const TRgbImage& stored, int orientation) {
  // Indexed directly by the Exif value, with entry 0 as a filler. The value is not checked, so it
  // must be 1 to 8.
  static const char* const sNames[9] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                                        "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  return ParsePnm(RunOverFile(
      Ppm(stored), std::string("convert IN -orient ") + sNames[orientation] + " -auto-orient -depth 8 ppm:OUT"));
}

TJpegLiveCounts JpegLiveCounts() { return {QelLiveBlockCount(), QelLiveGWorldCount()}; }
