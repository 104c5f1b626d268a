// Animated PNG: the acTL, fcTL and fdAT chunks, followed beside libpng.
//
// The chunk filter hands the animation every acTL, fcTL and fdAT chunk (of any size, streamed
// in pieces) and a copy of the IHDR; libpng never sees the animation chunks. Each frame after
// the image data is decoded by a fresh libpng push reader fed a stream made for it: the
// signature, the IHDR with the frame's size, gAMA, PLTE and tRNS chunks holding what the
// image's reader made of its header (its gamma, from gAMA, sRGB or iCCP, its palette and its
// transparency), the frame's fdAT data as IDAT chunks, and an end chunk. Its rows go through
// the same callbacks and row writers as the still image, into worlds of the frame's size.
//
// Contract:
// - Frames. With a valid acTL before the image data, every fcTL makes a frame: depth 16, a
//   16-bit mask when the frame's pixels can be transparent (alpha, or tRNS), positioned at its
//   offsets, its delay in ticks (delay_num / delay_den seconds, a den of 0 meaning 100,
//   rounded to the nearest tick; 10 ms or less, 0 included, plays as 100 ms as in browsers), its dispose_op mapped to
//   kDisposeNone, kDisposeToBackground or kDisposeToPrevious (PREVIOUS on the first frame acts as BACKGROUND). A frame
//   joins the object's frame list once all its data have decoded.
// - The default image is frame 0 when an fcTL precedes the image data; otherwise it is
//   decoded as frame 0 but, once the decode has ended, frame 0 holds the first animation
//   frame instead and the default image is gone.
// - Composition. The framework composes an animation over white. The first animation frame
//   becomes a world of the whole image, white where the frame does not reach or is
//   transparent, without a mask: it needs nothing under it, and each pass starts afresh on it.
//   A frame with blend_op SOURCE that can be transparent replaces its region: it is made
//   without a mask, and each row is composed over white through its mask pixels (one row,
//   the decode's own) as soon as it is written, which gives the pixels that flattening the
//   whole frame over white through a mask would; with OVER it is drawn through its mask.
//   Animation frames' masks hold alpha rounded to the nearest of their 32 levels
//   (png/PngAlphaRounding.h). The default image, when it is frame
//   0, is decoded with the still image's mask (cut), since the animation may yet fall back to
//   it; a bitmap beside it (one bit a pixel, its memory outside the frames' budget, freed when
//   the decode ends) notes the pixels rounding moves, and they move just before frame 0 is
//   flattened. Memory refused for that bitmap is as memory refused for frame 0's composed
//   world (below).
// - Looping. Once the decode has ended, SetImageLooping(1, num_plays). The framework counts
//   passes in 16 bits: num_plays 1 to 65535 stop after that many passes; 0 (for ever) and
//   values above 65535 become 0, which the counter reaches only after 65,536 passes.
// - An fcTL may come before the acTL, as long as both come before the image data: it is taken
//   once the acTL has come (the format asks only that the acTL come before the first IDAT).
// - Broken animations (no acTL before the image data, a second acTL, num_frames 0 or not the
//   fcTL count, a missing or repeated fcTL, fdAT before its fcTL, sequence numbers not 0, 1,
//   2, ... across fcTL and fdAT, a region outside the image or a default-image frame that is
//   not the whole image, a dispose_op or blend_op out of range, a short acTL, fcTL or fdAT, a
//   bad checksum, a frame that does not decode) leave the still default image: no looping,
//   the worlds of frames already added disposed of (their slots stay, empty), frame 0 as a
//   still image decodes it. The decode's outcome is the still image's.
// - Data that end early keep the frames that completed (the decode reports 1207); cut before
//   the first animation frame has completed, the still default image shows, also with 1207.
// - Limits (image/FrameLimits.h, held by the frame writer): at most kMaxFrameCount frames, and
//   at most FrameBufferBudget() in the frames' buffers together (image and mask, the default
//   image included). Past either, the decode keeps the frames it has, animates them, and ends with
//   memFullErr (-108). Memory refused for frame 0's composed world leaves the still default
//   image, and the decode ends with memFullErr.
// - Nothing here throws, and no libpng error path leaves the animation's functions.
//
// The animation is a state machine (TPngAnimation::TState): waiting for an acTL, active
// (following frames), limited (a limit stopped it: the frames so far play), broken (falls back
// to the still image) or still (not an animation). Every check that finds the animation
// broken or at a limit hands its verdict to one place, Settle, which changes the state and
// closes the frame being decoded. Each frame is decoded by a TPngFrameReader, the one owner
// of its libpng reader and of its frame writer (whose frame stays aside until whole).
#pragma once

#include <png.h>

#include <cstddef>
#include <optional>

#include <qel/QelDecoderServices.h>

#include "png/PngDecoder.h"
#include "util/StMemoryBlock.h"

// One fcTL.
struct TPngFrameControl {
  UInt32 width, height, x, y;
  UInt16 delayNum, delayDen;
  UInt8 dispose, blend;
};

// A frame of the animation being decoded by its own libpng push reader into the frame
// writer's aside frame. Owns both: the reader goes first, then the writer (and the frame with
// it, unless the frame was handed to the image). Stays where it was made: libpng's
// progressive pointer is its decode record.
class TPngFrameReader {
 public:
  TPngFrameReader(QelPluginRef plugin, const TPngFrameControl& control);
  ~TPngFrameReader();
  TPngFrameReader(const TPngFrameReader&) = delete;
  TPngFrameReader& operator=(const TPngFrameReader&) = delete;

  // Makes the frame (the writer checks the frames' budget) and the reader, with the one mask
  // row of a frame composed over white as it decodes when `overWhite`. 0, or the code.
  OSErr Open(const QelFrameSpec& frameSpec, bool overWhite);
  // Pushes bytes into the reader: 0, -108 when it was refused memory, 1202 when the frame
  // does not decode.
  OSErr Push(const UInt8* data, size_t count);
  // Whether libpng reached the end and every row of the last pass came (libpng lets some
  // damage to the compressed data pass with a warning, leaving rows out).
  bool Complete() const { return fDecode.fReachedEnd && fDecode.fRowsComplete; }
  // Frees libpng's reader once the frame is whole; the frame stays.
  void CloseReader();
  QelFrameWriterRef Writer() const { return fDecode.fWriter; }
  // Hands the writer (and with it the frame) over to the caller.
  QelFrameWriterRef ReleaseWriter() {
    QelFrameWriterRef writer = fDecode.fWriter;
    fDecode.fWriter = nullptr;
    return writer;
  }
  const TPngFrameControl& Control() const { return fControl; }

 private:
  TPngDecode fDecode = {};
  StPngWriterOwner fWriterOwner{fDecode.fWriter};
  StMemoryBlock fOverWhiteRow;  // fDecode.fOverWhite's pixels
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  TPngFrameControl fControl;
};

// The animation state of one decode, made by the decode beside libpng's reader.
class TPngAnimation {
 public:
  explicit TPngAnimation(QelPluginRef plugin) : fPlugin(plugin) {}
  TPngAnimation(const TPngAnimation&) = delete;
  TPngAnimation& operator=(const TPngAnimation&) = delete;

  // Whether a chunk of this type (4 bytes) belongs to the animation; if so, it begins: its
  // body (data and checksum) follows through ChunkData.
  bool TakesChunk(png_uint_32 length, const UInt8* type);
  // Called by the chunk filter for every other well-formed chunk header, the first included;
  // answers whether it wants the chunk's body (data and checksum) through ChunkData.
  Boolean SawChunk(png_uint_32 length, const UInt8* type);
  // Bytes of the current animation chunk's body, or of a header chunk it asked for; `last` on
  // the piece that ends the chunk. Answers 0, or the code that ends the decode (a limit).
  OSErr ChunkData(const UInt8* data, size_t count, bool last);
  // Called by the image's info callback before it chooses any transformation: the gamma,
  // palette and transparency libpng made of the header chunks, given to every frame's reader.
  void TakeImageHeader(png_structp png, png_infop info);
  // Whether frame 0 belongs to a running animation (it then gets a mask also for tRNS).
  Boolean FrameZeroTransparent() const { return fState == TState::kActive && fDefaultIsFrame; }
  // Frame 0's row `row` of the bitmap of pixels whose rounded mask level differs from the cut
  // one (png/PngAlphaRounding.h), kept while frame 0 is the default image of a running
  // animation with alpha; null otherwise.
  UInt8* FrameZeroLevels(png_uint_32 row);
  // Once the data have ended (frame 0's writer gone): sets the frames and looping up, or falls
  // back to the still image. `decoded` is the decode's code so far and `imageComplete` whether
  // every pixel of the default image arrived. Answers the code the decode ends with.
  OSErr Finish(OSErr decoded, bool imageComplete);

 private:
  enum class TState : UInt8 { kWaiting, kActive, kLimited, kBroken, kStill };
  enum class TChunkKind : UInt8 { kNone, kActl, kFctl, kFdat, kIhdrCopy };
  // The first animation frame when it is not the default image: whole, kept aside until the
  // decode ends, when frame 0 takes it.
  struct TFirstFrame {
    TFirstFrame() : fOwner(fWriter) {}
    QelFrameWriterRef fWriter = nullptr;
    StPngWriterOwner fOwner;
    TPngFrameControl fControl = {};
  };
  // The header chunks made for the frames' readers: gAMA, PLTE and tRNS, each at its largest.
  static constexpr size_t kMaxHeaderBytes = (12 + 4) + (12 + 3 * 256) + (12 + 256);

  bool Following() const { return fState == TState::kActive; }
  OSErr Settle(OSErr verdict);
  OSErr PushToFrame(const UInt8* data, size_t count);
  OSErr StartFrame(const TPngFrameControl& control);
  OSErr EndFrame();
  OSErr TakeControl();
  OSErr TakeActl();
  OSErr TakeFdatData(const UInt8* data, size_t count, bool last);
  OSErr TakeChunkData(const UInt8* data, size_t count, bool last);
  OSErr TakeSmallChunk(const UInt8* data, size_t count, bool last);
  void AddHeaderChunk(const char* type, const UInt8* data, size_t count);
  bool ComposeFirstFrame();
  void FallBack();

  QelPluginRef fPlugin;
  TState fState = TState::kWaiting;
  bool fSawImageData = false;
  bool fSawEnd = false;
  OSErr fLimit = noErr;  // the code a limit ended the decode with

  // The image, from IHDR and from what the image's reader made of the header chunks.
  UInt8 fIhdr[13] = {};
  UInt32 fWidth = 0, fHeight = 0;
  UInt8 fColorType = 0;
  bool fHaveTrns = false;
  UInt8 fHeaderChunks[kMaxHeaderBytes] = {};  // whole chunks, for every frame's reader
  size_t fHeaderSize = 0;

  // acTL, and the frames so far.
  UInt32 fNumFrames = 0, fNumPlays = 0;
  UInt32 fNextSequence = 0;
  UInt32 fControls = 0;  // fcTL chunks taken
  bool fDefaultIsFrame = false;
  TPngFrameControl fDefaultControl = {};
  std::optional<TPngFrameReader> fReader;  // the frame being decoded
  std::optional<TFirstFrame> fFirstFrame;
  // Frame 0's noted levels, one bit a pixel, fLevelsRowBytes a row; empty without them.
  StMemoryBlock fFrameZeroLevels;
  size_t fLevelsRowBytes = 0;
  bool fLevelsRefused = false;  // the bitmap was refused memory
  SInt32 fAttached = 0;         // frames 1, 2, ... in the object's list

  // The chunk whose body is arriving.
  TChunkKind fKind = TChunkKind::kNone;
  png_uint_32 fLength = 0;
  UInt32 fAt = 0;  // body bytes received
  unsigned long fCrc = 0;
  unsigned long fIdatCrc = 0;
  UInt8 fSmall[26] = {};  // an acTL's or fcTL's data
  // An fcTL that came before the acTL (before the image data), until the acTL comes.
  bool fHaveEarlyControl = false;
  UInt8 fEarlyControl[26] = {};
  png_uint_32 fEarlyLength = 0;
  UInt8 fStoredCrc[4] = {};
};

// The chunk filter's and the callbacks' way in; a null animation ignores TakeImageHeader and
// answers false to FrameZeroTransparent and null to FrameZeroLevels.
bool PngAnimationTakesChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type);
Boolean PngAnimationSawChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type);
OSErr PngAnimationChunkData(TPngAnimation* animation, const UInt8* data, size_t count, bool last);
void PngAnimationTakeImageHeader(TPngAnimation* animation, png_structp png, png_infop info);
Boolean PngAnimationFrameZeroTransparent(const TPngAnimation* animation);
UInt8* PngAnimationFrameZeroLevels(TPngAnimation* animation, png_uint_32 row);
