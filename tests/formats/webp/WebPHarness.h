// What the WebP tests share: the built QelWebP.bundle opened once per program as a host opens
// it, decodes of some bytes through the entry points with a TestHost, every frame read back
// through the bundle's frame services (R G B A: colour from the 32-bit world, alpha from the
// 8-bit mask's grey), fixtures made at test time with the webp tools, and the references:
// dwebp's output and libwebp's animation decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PluginBundle.h"
#include "ScratchFolder.h"
#include "TestHost.h"

PluginBundle& WebPBundle();

// One frame as stored, with what the host query tells of it.
struct TWebPFrame {
  int width = 0, height = 0, depth = 0;
  bool hasMask = false;
  std::vector<uint8_t> rgba;  // alpha 255 without a mask
  Rect bounds = {0, 0, 0, 0};
  UInt32 delayTicks = 0;
  SInt16 disposal = 0;
  bool operator==(const TWebPFrame& other) const {
    return width == other.width && height == other.height && depth == other.depth && hasMask == other.hasMask &&
           rgba == other.rgba && bounds.top == other.bounds.top && bounds.left == other.bounds.left &&
           delayTicks == other.delayTicks && disposal == other.disposal;
  }
};

// A decode from start to end, and what came of it.
struct TWebPOutcome {
  OSErr made = noErr;
  OSErr decoded = noErr;
  std::vector<OSErr> renderingDone;
  std::vector<Rect> gotRects;
  std::vector<TWebPFrame> frames;
  bool looping = false;
  SInt16 loopCount = 0;
};

// One object of the WebP bundle over a TestHost serving `data`, freed with it.
class TWebPObject {
 public:
  explicit TWebPObject(std::vector<uint8_t> data, SInt32 pieceSize = 0);
  ~TWebPObject();
  TWebPObject(const TWebPObject&) = delete;
  TWebPObject& operator=(const TWebPObject&) = delete;

  OSErr Decode();
  std::vector<TWebPFrame> Frames() const;

  OSErr made = noErr;
  QelPluginRef object = nullptr;
  TestHost host;
};

TWebPOutcome DecodeWebPBytes(const std::vector<uint8_t>& data, SInt32 pieceSize = 0);

// Live platform objects, to show that a decode and FreeObject leave nothing behind.
struct TWebPLiveCounts {
  SInt32 blocks, worlds;
  bool operator==(const TWebPLiveCounts&) const = default;
};
TWebPLiveCounts WebPLiveCounts();

// Runs a shell command; throws with the command when it fails.
void RunTool(const std::string& command);
// A file of the repository (QEL_SOURCE_DIR relative).
std::string SourcePath(const std::string& relative);

// A picture as R G B A rows.
struct TRgba {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
// dwebp's decode of the file (its default: fancy upsampling), read from its PAM output.
TRgba DwebpDecode(const std::string& webp, const ScratchFolder& folder);
// libwebp's animation decoder: every composed canvas, R G B A, and each frame's timestamp (ms).
std::vector<TRgba> AnimDecode(const std::vector<uint8_t>& webp, std::vector<int>* timestamps = nullptr);
// The picture over white, as the composition shows it, each channel reduced to its top 5 bits.
std::vector<uint8_t> OverWhite5(const TRgba& picture);
