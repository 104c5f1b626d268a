// What the JPEG tests share: the built QelJpeg.bundle opened once per program as a host opens
// it, decodes of some bytes through the entry points with a TestHost, frame 0 read back as
// 8-bit RGB, and the files themselves made at test time by libjpeg-turbo's own tools (cjpeg
// encodes, djpeg gives the reference pixels, wrjpgcom adds comments).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PluginBundle.h"
#include "TestHost.h"

PluginBundle& JpegBundle();

// An 8-bit RGB picture, rows top down.
struct TRgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel
  bool operator==(const TRgbImage&) const = default;
  const uint8_t* At(int x, int y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * width + x); }
};

// A decode from start to end through the bundle, and what came of it.
struct TJpegOutcome {
  OSErr made = noErr;
  OSErr decoded = noErr;
  std::vector<OSErr> renderingDone;
  std::vector<Rect> gotRects;
  int frames = 0;
  int depth = 0;
  TRgbImage frame;  // frame 0, when there is one
  std::string comment;
  int dataCalls = 0;
};
// pieceSize: at most that many bytes per data call (0: no limit); failAtCall: the n-th data
// call fails with failCode (0: none); onGetData runs inside each data call (TestHost's hook).
TJpegOutcome DecodeJpegBytes(const std::vector<uint8_t>& data, SInt32 pieceSize = 0, int failAtCall = 0,
                             OSErr failCode = ioErr, const std::function<void(TestHost&)>& onGetData = {});
// Of every `step`-th row of frame 0 as it stands, how many are still white (every `step`-th
// pixel of it); -1 before the frame exists. Cheap enough to ask from inside each data call,
// as a host looks while the data arrive.
int WhiteRowsNow(QelPluginRef object, int step);

// Frame 0 as it stands, as 8-bit RGB; empty (width 0) before the frame exists.
TRgbImage FrameNow(QelPluginRef object);

// A photo-like picture of that size: smooth gradients, edges and some noise, from `seed`.
TRgbImage PhotoPicture(int width, int height, int seed = 1);

// cjpeg with these options over the picture (PPM in, JPEG out); throws when cjpeg fails.
std::vector<uint8_t> Cjpeg(const TRgbImage& picture, const std::string& options);
// djpeg's default decode of the file, as RGB (a greyscale PGM widened to R = G = B); throws
// when djpeg fails.
TRgbImage Djpeg(const std::vector<uint8_t>& jpeg);
// wrjpgcom -comment text.
std::vector<uint8_t> WithComment(const std::vector<uint8_t>& jpeg, const std::string& text);
// Runs a shell command over the file in a scratch folder ("IN" and "OUT" stand for the file
// names), answering OUT's bytes; throws when the command fails.
std::vector<uint8_t> RunOverFile(const std::vector<uint8_t>& input, const std::string& command);

// The file with `segment` (marker and length included) inserted right after SOI.
std::vector<uint8_t> InsertAfterSoi(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& segment);
// An APP1 Exif segment holding only an Orientation tag of that value, in either byte order.
std::vector<uint8_t> ExifSegment(int orientation, bool bigEndian);
// The offset of the first marker FF code at or after `from` outside entropy-coded data (-1).
long FindMarker(const std::vector<uint8_t>& jpeg, uint8_t code, size_t from = 2);

// The picture shown upright as ImageMagick shows it with that Exif orientation (1 to 8).
TRgbImage OrientedByImageMagick(const TRgbImage& stored, int orientation);

// Live platform objects, to show that a decode and FreeObject leave nothing behind.
struct TJpegLiveCounts {
  SInt32 blocks, worlds;
  bool operator==(const TJpegLiveCounts&) const = default;
};
TJpegLiveCounts JpegLiveCounts();
