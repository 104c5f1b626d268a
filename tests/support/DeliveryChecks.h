// The delivery checks every format's tests run on their files, whatever the bundle: a decode
// through the entry points with a TestHost, the frames read back as stored, and the file
// delivered in every way a host may deliver it, each held against the one-shot decode.
//
// Contract:
// - DecodeDelivered decodes `file` with the given bundle as a host does and reads every frame
//   the host query counts (info, world and mask bytes, indexed worlds' tables) through the
//   bundle's exported GetFrameGWorld and GetFrameMaskGWorld, then frees the object.
// - CheckDelivery runs, each with GoogleTest assertions and a leak check (live blocks, worlds
//   and CF objects the same before and after each decode):
//   - every prefix of the file (or every `prefixStep`-th): the outcome is 0 or one of
//     `prefixOutcomes`; frames never go away as the prefix grows, and every frame but the first
//     and the last of a prefix equals the one-shot decode's (completed frames come whole);
//   - pieces of 1, 7, 4095, 4096 and 4097 bytes per data call: the one-shot outcome, frames
//     and looping exactly;
//   - a writer that pauses (TestHost::writerPiece of 1, 4000 and the whole file), as a pipe
//     delivers: the same, and the decode ends without asking for bytes past the file's end,
//     which such a host would wait for;
//   - a host failure at each data call in turn (pieces of `failurePieceSize`): the decode
//     answers the host's code, with frames as for a prefix;
//   - each counted allocation refused in turn: the object is made or -108, the decode answers
//     0 with the one-shot frames, or -108.
//   `onPrefix` and `onFailure`, when set, add a format's own checks of each such decode;
//   `allAtHand` has every host, the one-shot decode's too, hold all its data from the start.
// - Figures of what was tried are printed as "[ figure ] ..." lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qel/QelPluginHost.h>

#include "PluginBundle.h"
#include "TestHost.h"

// One frame as stored, and what the host query tells of it.
struct TStoredFrame {
  Rect bounds = {0, 0, 0, 0};
  UInt32 delayTicks = 0;
  SInt16 disposal = 0;
  bool userInput = false;
  int width = 0, height = 0, depth = 0;
  std::vector<uint8_t> pixels;  // each row's pixel bytes, rows one after the other
  std::vector<RGBColor> table;  // an indexed world's colours
  int maskDepth = 0;            // 0: no mask
  std::vector<uint8_t> mask;
  bool operator==(const TStoredFrame& other) const;
};

struct TDelivered {
  OSErr made = noErr;
  OSErr decoded = noErr;
  OSErr renderingError = noErr;  // QelPluginGetObjectRenderingError after the decode
  std::vector<OSErr> renderingDone;
  std::vector<TStoredFrame> frames;
  bool looping = false;
  SInt16 loopCount = 0;
  size_t dataCalls = 0;
  std::vector<GetDataCall> dataCallLog;
  int writerHangs = 0;  // TestHost::writerHangs
};

struct TDeliveryOptions {
  SInt32 pieceSize = 0;  // at most this many bytes per data call; 0: no limit
  int failAtCall = 0;    // the n-th data call fails with failCode; 0: never
  OSErr failCode = ioErr;
  // The host has every byte from the start (a file in memory): it says the data are complete on
  // every call, the size query too, also for pieces from the middle.
  bool allAtHand = false;
  SInt32 writerPiece = 0;  // TestHost::writerPiece
};

TDelivered DecodeDelivered(PluginBundle& bundle, const std::vector<uint8_t>& file,
                           const TDeliveryOptions& options = {});

struct TDeliveryChecks {
  // Outcomes besides 0 a prefix may end with; by default data that end early, after a frame
  // (1207) or before one (1206, which 1208 becomes at the boundary).
  std::vector<OSErr> prefixOutcomes = {kQelErrDataEnded, kQelErrDecodeFailedNoFrame};
  size_t prefixStep = 1;
  SInt32 failurePieceSize = 97;
  bool allAtHand = false;  // every decode's host has all the data at hand (TDeliveryOptions)
  std::function<void(size_t length, const TDelivered& cut, const TDelivered& whole)> onPrefix;
  std::function<void(int call, const TDelivered& failed, const TDelivered& whole)> onFailure;
};

// Runs every check above on the file; `what` names it in the figures and traces.
void CheckDelivery(PluginBundle& bundle, const std::string& what, const std::vector<uint8_t>& file,
                   const TDeliveryChecks& checks = {});

// The parts of CheckDelivery, for a test that wants only some.
void CheckEveryPrefix(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole,
                      const TDeliveryChecks& checks);
void CheckPieceSizes(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole,
                     bool allAtHand = false);
void CheckPausingWriter(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole);
void CheckHostFailures(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole,
                       const TDeliveryChecks& checks);
void CheckRefusedAllocations(PluginBundle& bundle, const std::vector<uint8_t>& file, const TDelivered& whole,
                             bool allAtHand = false);
