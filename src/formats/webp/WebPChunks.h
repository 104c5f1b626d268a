// TWebPChunkWalk: follows the RIFF chunks of a WebP file as its bytes pass through the decoder,
// keeping none of them but the first chunk's facts and the EXIF chunk's data.
//
// Contract:
// - Feed takes the file's bytes in order, in pieces of any size (the same bytes as libwebp
//   sees). It throws 1202 when the first 12 bytes are not "RIFF", a size, "WEBP", when the RIFF
//   size cannot hold a chunk, when the first chunk is not VP8, VP8L or VP8X, or a VP8X chunk is
//   shorter than its 10 bytes. Bytes past the RIFF size are ignored, as libwebp ignores them.
// - HeaderKnown once the first chunk's header (and for VP8X its 10 bytes) has passed; from then
//   on Kind, Flags and the canvas (VP8X only) answer.
// - The first EXIF chunk's data are kept, up to kWebPExifKept bytes (the orientation lies in
//   its first directory): ExifComplete once the chunk has passed whole. -108 without memory.
// - AtEnd once every byte the RIFF size covers has passed.
#pragma once

#include <qelplatform/MacTypes.h>

#include "webp/WebPInput.h"

constexpr SInt32 kWebPExifKept = 65536;

// The VP8X flags the decoder looks at.
constexpr UInt8 kWebPFlagAnimation = 0x02;
constexpr UInt8 kWebPFlagExif = 0x08;
constexpr UInt8 kWebPFlagAlpha = 0x10;

enum class TWebPKind { kUnknown, kLossy, kLossless, kExtended };

class TWebPChunkWalk {
 public:
  void Feed(const UInt8* bytes, SInt64 count);

  bool HeaderKnown() const { return fHeaderKnown; }
  TWebPKind Kind() const { return fKind; }
  UInt8 Flags() const { return fFlags; }
  bool Animated() const { return fKind == TWebPKind::kExtended && (fFlags & kWebPFlagAnimation) != 0; }
  bool AnnouncesExif() const { return fKind == TWebPKind::kExtended && (fFlags & kWebPFlagExif) != 0; }
  UInt32 CanvasWidth() const { return fCanvasWidth; }
  UInt32 CanvasHeight() const { return fCanvasHeight; }

  bool ExifComplete() const { return fExifComplete; }
  const UInt8* Exif() const { return fExif.Bytes(); }
  SInt32 ExifSize() const { return static_cast<SInt32>(fExif.Size()); }

  bool AtEnd() const { return fState == TState::kEnd; }
  // The offset just past the bytes the RIFF size covers, once the first 12 bytes have passed.
  SInt64 RiffEnd() const { return fRiffEnd; }

 private:
  enum class TState { kRiffHeader, kChunkHeader, kPayload, kEnd };

  void HeaderComplete();
  void PayloadBytes(const UInt8* bytes, SInt64 count);
  void PayloadEnded();

  TState fState = TState::kRiffHeader;
  UInt8 fHead[12] = {};
  SInt32 fHeadFill = 0;
  SInt64 fOffset = 0;       // bytes fed so far
  SInt64 fRiffEnd = 0;      // the offset just past the RIFF payload
  UInt8 fChunk[4] = {};     // the chunk whose payload is passing
  SInt64 fPayloadSize = 0;  // its size, without the pad byte
  SInt64 fPayloadDone = 0;  // its bytes passed (the pad byte included at the end)
  SInt32 fChunkCount = 0;

  bool fHeaderKnown = false;
  TWebPKind fKind = TWebPKind::kUnknown;
  UInt8 fFlags = 0;
  UInt8 fExtended[10] = {};
  UInt32 fCanvasWidth = 0;
  UInt32 fCanvasHeight = 0;

  bool fInExif = false;
  bool fExifComplete = false;
  StWebPBlock fExif;
};
