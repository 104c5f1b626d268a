// What the GIF tests share: the built QelGif.bundle opened once per program as a host opens
// it, decodes of some bytes through the entry points with a TestHost, and every frame read
// back through the bundle's exported frame services and frame queries (pixels as colours
// through the frame's own table, the 1-bit mask, place, delay, disposal, input flag).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GifFileEdits.h"
#include "GifWriter.h"
#include "PluginBundle.h"
#include "TestHost.h"

PluginBundle& GifBundle();

inline bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// One frame as stored: its world's size and pixels (colours through its table), and for a
// masked frame whether each pixel is opaque (an empty frame, which has no world: width 0, no
// pixels).
struct TGifFrame {
  int width = 0, height = 0, depth = 0;
  std::vector<TGifColor> pixels;
  bool hasMask = false;
  std::vector<uint8_t> opaque;
  // What the host query tells of the frame: its place in the image, delay, disposal, input.
  Rect bounds = {0, 0, 0, 0};
  UInt32 delayTicks = 0;
  SInt16 disposal = 0;
  bool userInput = false;
  bool operator==(const TGifFrame&) const = default;
};

// Every frame of the object (as many as the host query counts).
std::vector<TGifFrame> ReadFrames(QelPluginRef object);

// One object of the GIF bundle over a TestHost serving `data`, freed with it.
class TGifObject {
 public:
  explicit TGifObject(std::vector<uint8_t> data, SInt32 pieceSize = 0);
  ~TGifObject();
  TGifObject(const TGifObject&) = delete;
  TGifObject& operator=(const TGifObject&) = delete;

  OSErr made = noErr;
  QelPluginRef object = nullptr;
  TestHost host;

  OSErr Decode();
  std::string Comment() const;
};

// A decode from start to end, and what came of it.
struct TGifOutcome {
  OSErr made = noErr;
  OSErr decoded = noErr;
  std::vector<OSErr> renderingDone;
  std::vector<Rect> gotRects;
  std::vector<TGifFrame> frames;
  std::string comment;
  bool looping = false;
  SInt16 loopCount = 0;
};
TGifOutcome DecodeGifBytes(const std::vector<uint8_t>& data, SInt32 pieceSize = 0);

// Live platform objects, to show that a decode and FreeObject leave nothing behind.
struct TGifLiveCounts {
  SInt32 blocks, worlds;
  bool operator==(const TGifLiveCounts&) const = default;
};
TGifLiveCounts GifLiveCounts();

// The colour the image layer's 16-bit composition keeps of an 8-bit one, seen at 8 bits.
TGifColor Through5Bits(TGifColor c);
