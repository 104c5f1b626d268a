/*
 * Runs GIF bytes through the plug-in's entry points and turns the results into plain values a test
 * can compare. DecodeGifBytes makes a TGifObject, decodes it and copies the host's records,
 * frames, comment and looping out before the object is freed. ReadFrames supplies the frames,
 * pairing each frame's info with the pixels ReadWorld takes from its GWorld. Calls into the
 * plug-in go through the one bundle GifBundle holds.
 */
#include "GifHarness.h"

#include <stdexcept>

#include <qelplatform/QelPlatformHost.h>

PluginBundle& GifBundle() {
  static PluginBundle sBundle(BuiltBundlePath("QelGif"));
  return sBundle;
}

namespace {

// Reads a world's pixels with its pixels locked: colours of an indexed world through its
// own table, bits of a 1-bit mask (1: opaque).
struct TWorldReading {
  int width = 0, height = 0, depth = 0;
  std::vector<TGifColor> colors;
  std::vector<uint8_t> bits;
};

TWorldReading ReadWorld(GWorldPtr world) {
  TWorldReading reading;
  PixMapHandle pixMap = GetGWorldPixMap(world);
  // The state is taken before locking, so that SetPixelsState at the end gives the world back as
  // it came.
  const GWorldFlags state = GetPixelsState(pixMap);
  if (!LockPixels(pixMap)) throw std::runtime_error("frame pixels cannot be locked");
  const PixMap& map = **pixMap;
  reading.width = map.bounds.right - map.bounds.left;
  reading.height = map.bounds.bottom - map.bounds.top;
  reading.depth = map.pixelSize;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  const SInt32 rowBytes = GetPixRowBytes(pixMap);
  for (int y = 0; y < reading.height; ++y) {
    // Rows are rowBytes apart, which may be more than the width needs, so each row is found from
    // the base.
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
    for (int x = 0; x < reading.width; ++x) {
      if (reading.depth == 1) {
        // The leftmost pixel is the byte's highest bit: x = 10 reads row[1] shifted right by 5.
        reading.bits.push_back((row[x / 8] >> (7 - x % 8)) & 1);
      } else if (reading.depth == 8) {
        if (map.pmTable == nullptr || *map.pmTable == nullptr) throw std::runtime_error("8-bit world without table");
        const ColorTable& table = **map.pmTable;
        // ctSize is the last valid index, not the number of entries: a table of 256 colours has
        // 255 here.
        if (row[x] > table.ctSize) throw std::runtime_error("index beyond the world's table");
        // QuickDraw colours have 16 bits a channel; the high byte is the 8-bit value.
        const RGBColor& c = table.ctTable[row[x]].rgb;
        reading.colors.push_back(TGifColor{static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                                           static_cast<uint8_t>(c.blue >> 8)});
      } else {
        throw std::runtime_error("unexpected world depth");
      }
    }
  }
  SetPixelsState(pixMap, state);
  return reading;
}

}  // namespace

// Throws on a failed query or a contradiction, so a test never compares a partial list.
std::vector<TGifFrame> ReadFrames(QelPluginRef object) {
  static const auto getWorld = GifBundle().Service<GWorldPtr (*)(QelPluginRef, SInt16)>("GetFrameGWorld");
  static const auto getMask = GifBundle().Service<GWorldPtr (*)(QelPluginRef, SInt16)>("GetFrameMaskGWorld");
  PluginBundle& bundle = GifBundle();
  SInt16 count = 0;
  if (bundle.CountObjectFrames(object, &count) != noErr) throw std::runtime_error("frames not counted");
  std::vector<TGifFrame> frames;
  for (SInt16 index = 0; index < count; ++index) {
    QelPluginFrameInfo info = {};
    if (bundle.GetObjectFrameInfo(object, index, &info) != noErr) throw std::runtime_error("no frame info");
    GWorldPtr world = getWorld(object, index);
    TGifFrame frame;
    if (world == nullptr) {
      // An empty frame: no pixels, only its place and settings.
      frame.bounds = info.bounds;
      frame.delayTicks = info.delayTicks;
      frame.disposal = info.disposal;
      frame.userInput = info.userInput != 0;
      frames.push_back(std::move(frame));
      continue;
    }
    const TWorldReading image = ReadWorld(world);
    frame.width = image.width;
    frame.height = image.height;
    frame.depth = image.depth;
    frame.pixels = image.colors;
    frame.bounds = info.bounds;
    frame.delayTicks = info.delayTicks;
    frame.disposal = info.disposal;
    frame.userInput = info.userInput != 0;
    if (GWorldPtr mask = getMask(object, index)) {
      const TWorldReading bits = ReadWorld(mask);
      if (bits.width != image.width || bits.height != image.height || bits.depth != 1)
        throw std::runtime_error("mask differs from its frame");
      frame.hasMask = true;
      frame.opaque = bits.bits;
    }
    // The host query and the worlds must tell the same: a mask announced but absent fails, and so
    // does one present but not announced.
    if (frame.hasMask != (info.hasMask != 0) || frame.depth != info.depth)
      throw std::runtime_error("the frame info disagrees with the frame");
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The result of making the object stays in `made`; the host is attached only on success, so check
// `made` before Decode.
TGifObject::TGifObject(std::vector<uint8_t> data, SInt32 pieceSize) : host(std::move(data)) {
  host.pieceSize = pieceSize;
  PluginBundle& bundle = GifBundle();
  made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  if (made == noErr) host.Attach(object);
}

// The host is detached before the object is freed, and as a member it outlives this body, so it
// still exists during FreeObject.
TGifObject::~TGifObject() {
  host.Detach();
  if (object != nullptr) GifBundle().FreeObject(object);
}

OSErr TGifObject::Decode() { return GifBundle().DecodeObject(object); }

std::string TGifObject::Comment() const {
  char text[256] = {};
  // The limit is one less than the zeroed buffer, so a comment of 255 bytes still ends in a zero.
  GifBundle().GetObjectComment(object, text, 255);
  return text;
}

TGifOutcome DecodeGifBytes(const std::vector<uint8_t>& data, SInt32 pieceSize) {
  TGifOutcome outcome;
  TGifObject gif(data, pieceSize);
  outcome.made = gif.made;
  // `decoded` keeps its initial noErr here, so a caller must look at `made` first.
  if (gif.made != noErr) return outcome;
  outcome.decoded = gif.Decode();
  outcome.renderingDone = gif.host.renderingDone;
  outcome.gotRects = gif.host.gotRects;
  // Read whatever Decode answered, so the frames of a cut or damaged file can be checked too.
  outcome.frames = ReadFrames(gif.object);
  outcome.comment = gif.Comment();
  Boolean looping = 0;
  GifBundle().GetObjectLooping(gif.object, &looping, &outcome.loopCount);
  outcome.looping = looping != 0;
  return outcome;
}

// An object is freed only when its TGifObject goes, so compare counts taken outside that scope.
TGifLiveCounts GifLiveCounts() { return {QelLiveBlockCount(), QelLiveGWorldCount()}; }

TGifColor OnTheDisplay(TGifColor c) {
  // One table serves all three channels, indexed by the 8-bit value; without a table the colour
  // stays as it is.
  const UInt8* table = GifBundle().Service<const UInt8* (*)(void)>("GetSRGBToDisplayTable")();
  if (table == nullptr) return c;
  return TGifColor{table[c.r], table[c.g], table[c.b]};
}

TGifColor Through5Bits(TGifColor c) {
  // Keeps the top five bits and fills the low three with the highest of them, so 0 and 255 stay
  // exact: 100 gives 12, then 96 | 3 = 99.
  auto widen = [](uint8_t v) { return static_cast<uint8_t>((v >> 3) << 3 | (v >> 3) >> 2); };
  return TGifColor{widen(c.r), widen(c.g), widen(c.b)};
}
