/*
 * Drives the built plugin bundle through its entry points the way a host would, and reads the
 * results back into plain structs that tests can compare. DecodeWebPBytes is the whole path: it
 * makes a TWebPObject over the bytes, decodes, copies the frames out and then lets the destructor
 * free the object. The bundle is shared by all objects, while each object has a host of its own.
 * DwebpDecode and AnimDecode produce reference pictures without the bundle, and OverWhite5 reduces
 * a picture to coarse colours for comparison.
 */
#include "WebPHarness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <webp/demux.h>

#include <qelplatform/QelPlatformHost.h>

#include "SrgbDisplay.h"
#include "TestData.h"

// The static local opens the bundle on the first call; later calls get the same one.
PluginBundle& WebPBundle() {
  static PluginBundle sBundle(BuiltBundlePath("QelWebP"));
  return sBundle;
}

namespace {

// Reads a 32-bit world's colours, or an 8-bit mask's grey (through its table) as alpha.
void ReadWorld(GWorldPtr world, bool asMask, TWebPFrame& frame) {
  // Called twice for a masked frame, colours first: the mask pass relies on the size and the
  // buffer that the colour pass set up.
  PixMapHandle pixMap = GetGWorldPixMap(world);
  const GWorldFlags state = GetPixelsState(pixMap);
  if (!LockPixels(pixMap)) throw std::runtime_error("frame pixels cannot be locked");
  const PixMap& map = **pixMap;
  const int width = map.bounds.right - map.bounds.left;
  const int height = map.bounds.bottom - map.bounds.top;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  const SInt32 rowBytes = GetPixRowBytes(pixMap);
  if (!asMask) {
    if (map.pixelSize != 32) throw std::runtime_error("frame world not 32-bit");
    frame.width = width;
    frame.height = height;
    frame.depth = map.pixelSize;
    // Filling with 255 makes a frame without a mask opaque, since the colour pass never writes the
    // fourth byte.
    frame.rgba.assign(static_cast<size_t>(width) * height * 4, 255);
  } else {
    if (map.pixelSize != 8 || width != frame.width || height != frame.height || map.pmTable == nullptr)
      throw std::runtime_error("mask is not an 8-bit world of the frame's size");
  }
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by rowBytes, which may be larger than the pixels of a row need, while the
    // output is packed without padding.
    const uint8_t* row = base + static_cast<ptrdiff_t>(y) * rowBytes;
    uint8_t* out = frame.rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, out += 4) {
      if (!asMask) {
        // Byte 0 of each 32-bit pixel is skipped; red, green and blue follow it.
        out[0] = row[4 * x + 1];
        out[1] = row[4 * x + 2];
        out[2] = row[4 * x + 3];
      } else {
        const RGBColor& grey = (**map.pmTable).ctTable[row[x]].rgb;
        if (grey.red != grey.green || grey.green != grey.blue) throw std::runtime_error("mask entry not grey");
        // Mask grey runs opposite to alpha, so black is opaque and white transparent. Only the
        // high byte of the 16-bit component counts: 0x4040 gives 255 - 64 = 191.
        out[3] = static_cast<uint8_t>(255 - (grey.red >> 8));
      }
    }
  }
  SetPixelsState(pixMap, state);
}

}  // namespace

// A failed creation does not throw. It stays in made, which has to be checked before decoding, and
// the host is then not attached.
TWebPObject::TWebPObject(std::vector<uint8_t> data, SInt32 pieceSize) : host(std::move(data)) {
  host.pieceSize = pieceSize;
  PluginBundle& bundle = WebPBundle();
  made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  if (made == noErr) host.Attach(object);
}

// The host lets go of the object before it is freed. The test is on the pointer, not on made, so
// an object handed out along with an error is freed too.
TWebPObject::~TWebPObject() {
  host.Detach();
  if (object != nullptr) WebPBundle().FreeObject(object);
}

OSErr TWebPObject::Decode() { return WebPBundle().DecodeObject(object); }

std::vector<TWebPFrame> TWebPObject::Frames() const {
  // Both services are looked up by name once and kept for later calls.
  static const auto getWorld = WebPBundle().Service<GWorldPtr (*)(QelPluginRef, SInt16)>("GetFrameGWorld");
  static const auto getMask = WebPBundle().Service<GWorldPtr (*)(QelPluginRef, SInt16)>("GetFrameMaskGWorld");
  PluginBundle& bundle = WebPBundle();
  SInt16 count = 0;
  if (bundle.CountObjectFrames(object, &count) != noErr) throw std::runtime_error("frames not counted");
  std::vector<TWebPFrame> frames;
  for (SInt16 index = 0; index < count; ++index) {
    QelPluginFrameInfo info = {};
    if (bundle.GetObjectFrameInfo(object, index, &info) != noErr) throw std::runtime_error("no frame info");
    GWorldPtr world = getWorld(object, index);
    if (world == nullptr) throw std::runtime_error("a counted frame has no world");
    TWebPFrame frame;
    ReadWorld(world, false, frame);
    // A null mask is a valid answer and means that the frame has none; a null world above is an
    // error.
    if (GWorldPtr mask = getMask(object, index)) {
      ReadWorld(mask, true, frame);
      frame.hasMask = true;
    }
    frame.bounds = info.bounds;
    frame.delayTicks = info.delayTicks;
    frame.disposal = info.disposal;
    // What the bundle reports about a frame must agree with the worlds it hands out.
    if (frame.hasMask != (info.hasMask != 0) || frame.depth != info.depth)
      throw std::runtime_error("the frame info disagrees with the frame");
    frames.push_back(std::move(frame));
  }
  return frames;
}

TWebPOutcome DecodeWebPBytes(const std::vector<uint8_t>& data, SInt32 pieceSize) {
  TWebPOutcome outcome;
  TWebPObject webp(data, pieceSize);
  outcome.made = webp.made;
  if (webp.made != noErr) return outcome;
  // A decode error does not end the function: frames and looping are still collected, so a test
  // can see what a failed decode left.
  outcome.decoded = webp.Decode();
  outcome.renderingDone = webp.host.renderingDone;
  outcome.gotRects = webp.host.gotRects;
  outcome.frames = webp.Frames();
  Boolean looping = 0;
  WebPBundle().GetObjectLooping(webp.object, &looping, &outcome.loopCount);
  outcome.looping = looping != 0;
  return outcome;
}

TWebPLiveCounts WebPLiveCounts() { return {QelLiveBlockCount(), QelLiveGWorldCount()}; }

void RunTool(const std::string& command) {
  // The tool's output is discarded, so the command in the exception is the only clue to a failure.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string SourcePath(const std::string& relative) { return std::string(QEL_SOURCE_DIR) + "/" + relative; }

TRgba DwebpDecode(const std::string& webp, const ScratchFolder& folder) {
  const std::string pam = folder.PathOf("dwebp.pam");
  RunTool("dwebp '" + webp + "' -pam -o '" + pam + "'");
  std::ifstream in(pam, std::ios::binary);
  TRgba picture;
  std::string line;
  int depth = 0;
  // The PAM header is text up to ENDHDR. getline also consumes that line's newline, which leaves
  // the stream at the first pixel byte.
  while (std::getline(in, line) && line != "ENDHDR") {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "WIDTH") words >> picture.width;
    if (key == "HEIGHT") words >> picture.height;
    if (key == "DEPTH") words >> depth;
  }
  // Four channels are required because the pixels are read straight into R G B A; a header without
  // DEPTH leaves 0 and is refused as well.
  if (depth != 4 || picture.width < 1 || picture.height < 1) throw std::runtime_error("unexpected PAM from dwebp");
  picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  in.read(reinterpret_cast<char*>(picture.rgba.data()), static_cast<std::streamsize>(picture.rgba.size()));
  if (!in) throw std::runtime_error("short PAM from dwebp");
  return picture;
}

std::vector<TRgba> AnimDecode(const std::vector<uint8_t>& webp, std::vector<int>* timestamps) {
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  const WebPData data = {webp.data(), webp.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) throw std::runtime_error("WebPAnimDecoder refuses the file");
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  std::vector<TRgba> frames;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) break;
    TRgba frame;
    frame.width = static_cast<int>(info.canvas_width);
    frame.height = static_cast<int>(info.canvas_height);
    // The canvas belongs to the decoder, which reuses it for the next frame, so the pixels are
    // copied here.
    frame.rgba.assign(canvas, canvas + static_cast<size_t>(frame.width) * frame.height * 4);
    frames.push_back(std::move(frame));
    // libwebp gives the time at which a frame ends, counted from the start: delays of 10 and 11 ms
    // yield 10 and 21.
    if (timestamps != nullptr) timestamps->push_back(timestamp);
  }
  WebPAnimDecoderDelete(decoder);
  return frames;
}

std::vector<uint8_t> OverWhite5(const TRgba& picture) {
  std::vector<uint8_t> out;
  out.reserve(picture.rgba.size() / 4 * 3);
  for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    const unsigned a = picture.rgba[i + 3];
    for (int k = 0; k < 3; ++k) {
      // Blends with white, adding 127 to round to nearest. For value 100 and alpha 128: (12800 +
      // 32385 + 127) / 255 = 177, stored as 177 >> 3 = 22. Alpha 0 gives 255, stored as 31,
      // whatever the colour.
      const unsigned c = (picture.rgba[i + k] * a + 255 * (255 - a) + 127) / 255;
      out.push_back(static_cast<uint8_t>(c >> 3));
    }
  }
  return out;
}
