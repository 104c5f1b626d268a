// What the PNG tests share: the built QelPng.bundle opened once per program as a host opens
// it, frame 0 read back through the bundle's exported frame services, and one decode of some
// bytes through the entry points with a TestHost.
#pragma once

#include <cstdint>
#include <vector>

#include "PluginBundle.h"
#include "PngReference.h"
#include "TestHost.h"

// The bundle, opened on first use and kept for the whole program: QelPng, or the built bundle
// that QEL_TEST_PNG_BUNDLE names (QelPngZlib, the bundle over the system's zlib).
PluginBundle& PngBundle();
const char* PngBundleName();

// The bundle's exported decoder services that the tests read frames through.
struct TFrameServices {
  GWorldPtr (*GetFrameGWorld)(QelPluginRef, SInt16);
  GWorldPtr (*GetFrameMaskGWorld)(QelPluginRef, SInt16);
  SInt16 (*GetImageCurFrame)(QelPluginRef);
};
const TFrameServices& FrameServices();

// Frame `index` (0 by default) of the object as stored, 16-bit pixels read high byte first; `exists` is false
// while the object has no frame.
struct TFrameSnapshot {
  bool exists = false;
  TPackedImage frame;
};
TFrameSnapshot SnapshotFrame(QelPluginRef object, SInt16 index = 0);
// The same for an object made through another PNG bundle (its frame services looked up there).
TFrameSnapshot SnapshotFrameOf(PluginBundle& bundle, QelPluginRef object, SInt16 index);

// One decode through the entry points: make the object with a TestHost serving `data` (at
// most pieceSize bytes per data call, 0 for no limit), decode, read frame 0, free the object.
struct TDecodeOutcome {
  OSErr made = noErr;
  OSErr decoded = noErr;         // QelPluginDecodeObject's result
  OSErr renderingError = noErr;  // QelPluginGetObjectRenderingError after the decode
  std::vector<OSErr> renderingDone;
  std::vector<Rect> gotRects;
  std::vector<GetDataCall> dataCalls;
  TFrameSnapshot frame;
};
TDecodeOutcome DecodeThroughBundle(const std::vector<uint8_t>& data, SInt32 pieceSize = 0);
// The same over a host the caller has set up (pieces, failures), which serves the object.
TDecodeOutcome DecodeThroughHost(TestHost& host);

// Live platform objects, to show that a decode and FreeObject leave nothing behind.
struct TLiveCounts {
  SInt32 blocks;
  SInt32 worlds;
  bool operator==(const TLiveCounts&) const = default;
};
TLiveCounts LiveCounts();
