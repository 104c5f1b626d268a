// Animated PNG: the animation chunks followed as the bytes stream past, one libpng push reader
// per frame, and the frames handed to the image layer (contract in PngAnimation.h).
#include "png/PngAnimation.h"

#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "image/FrameDelays.h"
#include "png/PngAlphaRounding.h"

namespace {

constexpr UInt8 kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr UInt8 kEndChunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr png_uint_32 kActlLength = 8;
constexpr png_uint_32 kFctlLength = 26;
constexpr UInt8 kDisposeOpPrevious = 2;
constexpr UInt8 kBlendOpSource = 0;
// The verdict of a check that found the animation broken. Never a code a decode ends with:
// Settle turns it into the fall-back.
constexpr OSErr kBreaks = 1;

UInt32 Big32(const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | UInt32(p[3]); }

UInt16 Big16(const UInt8* p) { return UInt16(p[0] << 8 | p[1]); }

void PutBig32(UInt8* p, UInt32 value) {
  for (int i = 0; i < 4; ++i) p[i] = UInt8(value >> (24 - 8 * i));
}

bool IsType(const UInt8* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

uLong FreshCrc() { return crc32(0, nullptr, 0); }

// The delay as a frame keeps it: delay_num / delay_den seconds (a den of 0 meaning 100)
// rounded to the nearest tick, 10 ms or less playing as 100 ms, as browsers play it.
SInt32 FrameTicks(const TPngFrameControl& control) { return BrowserDelayTicks(control.delayNum, control.delayDen); }

signed char DisposalOf(const TPngFrameControl& control, bool first) {
  switch (control.dispose) {
    case 1: return kDisposeToBackground;
    case kDisposeOpPrevious: return first ? kDisposeToBackground : kDisposeToPrevious;
    default: return kDisposeNone;
  }
}

// A frame's reader settles its row layout when it reaches the image data; its frame was made
// before, with a mask when the frame's pixels can be transparent.
void FrameInfoCallback(png_structp png, png_infop info) {
  auto& decode = *static_cast<TPngDecode*>(png_get_progressive_ptr(png));
  const png_byte channels = png_get_channels(png, info);
  decode.fWithMask = (channels == 2 || channels == 4 || png_get_valid(png, info, PNG_INFO_tRNS) != 0) &&
                     (FrameWriterMask(decode.fWriter) != nullptr || decode.fOverWhite.baseAddr != nullptr);
  TakeRowLayout(png, info, decode);
}

// Sets a frame reader up; its allocations may fail, which libpng reports by a jump back here.
OSErr SetUpFrameReader(png_structp png, TPngDecode* decode) {
  if (setjmp(png_jmpbuf(png))) return memFullErr;
  SkipUnusedChunks(png);
  IgnoreImageDataChecksum(png);
  png_set_progressive_read_fn(png, decode, FrameInfoCallback, PngProgressiveRowCallback, PngProgressiveEndCallback);
  return noErr;
}

// The recovery point of a frame reader's error path; plain locals only.
OSErr FeedFrame(png_structp png, png_infop info, TPngDecode* decode, const UInt8* data, size_t count) {
  if (setjmp(png_jmpbuf(png))) {
    if (decode->fFailure != noErr) return decode->fFailure;
    return decode->fOutOfMemory ? OSErr{memFullErr} : OSErr{kQelErrDecodeFailed};
  }
  if (count > 0) png_process_data(png, info, const_cast<png_bytep>(data), count);
  return noErr;
}

}  // namespace

// ---- TPngFrameReader ----

TPngFrameReader::TPngFrameReader(QelPluginRef plugin, const TPngFrameControl& control) : fControl(control) {
  fDecode.fPlugin = plugin;
  fDecode.fRoundAlpha = 1;
}

TPngFrameReader::~TPngFrameReader() { CloseReader(); }

OSErr TPngFrameReader::Open(const QelFrameSpec& frameSpec, bool overWhite) {
  const OSErr made = NewFrameWriter(fDecode.fPlugin, &frameSpec, &fDecode.fWriter);
  if (made != noErr) return made;
  if (overWhite) {
    try {
      fOverWhiteRow.Reserve(2 * SInt64(frameSpec.fWidth));
    } catch (...) {
      return memFullErr;
    }
    SetPixelRec& row = fDecode.fOverWhite;
    row.pixelSize = 16;
    row.pixelFormat = 16;
    row.rowBytes = 0;
    row.baseAddr = fOverWhiteRow.Bytes();
    row.bounds = Rect{0, 0, frameSpec.fHeight, frameSpec.fWidth};
  }
  fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngErrorReporter, PngWarningReporter, &fDecode,
                                  PngAllocate, PngFree);
  if (fPng != nullptr) fInfo = png_create_info_struct(fPng);
  if (fInfo == nullptr) return memFullErr;
  return SetUpFrameReader(fPng, &fDecode);
}

OSErr TPngFrameReader::Push(const UInt8* data, size_t count) {
  if (fPng == nullptr) return kQelErrDecodeFailed;
  return FeedFrame(fPng, fInfo, &fDecode, data, count);
}

void TPngFrameReader::CloseReader() {
  if (fPng != nullptr) png_destroy_read_struct(&fPng, &fInfo, nullptr);
  fPng = nullptr;
  fInfo = nullptr;
}

// ---- TPngAnimation: the one place verdicts take effect ----

// Every check of the chunks answers a verdict, which the chunk's way in (ChunkData, SawChunk)
// hands here. 0 goes on; kBreaks breaks a running (or awaited) animation, which falls
// back to the still image; any other code is a limit, which stops the animation with the
// frames it has and ends the decode with that code. Either way the frame being decoded goes.
OSErr TPngAnimation::Settle(OSErr verdict) {
  if (verdict == noErr) return noErr;
  fReader.reset();
  if (verdict == kBreaks) {
    if (fState == TState::kWaiting || fState == TState::kActive) fState = TState::kBroken;
    return noErr;
  }
  fLimit = verdict;
  if (fState == TState::kActive) fState = TState::kLimited;
  return verdict;
}

// Bytes for the current frame's reader. The verdict: a frame that does not decode breaks the
// animation, one whose reader is refused memory is a limit.
OSErr TPngAnimation::PushToFrame(const UInt8* data, size_t count) {
  if (!fReader) return noErr;
  const OSErr fed = fReader->Push(data, count);
  if (fed == noErr) return noErr;
  return fed == memFullErr ? OSErr{memFullErr} : kBreaks;
}

// ---- Frames ----

OSErr TPngAnimation::StartFrame(const TPngFrameControl& control) {
  QelFrameSpec frameSpec;
  InitFrameSpec(&frameSpec);
  frameSpec.fWidth = SInt16(control.width);
  frameSpec.fHeight = SInt16(control.height);
  frameSpec.fPosition = Point{SInt16(control.y), SInt16(control.x)};
  // A frame that can be transparent is drawn through its mask, unless it replaces its region
  // (blend SOURCE): then its transparent pixels show the composition's white, and its rows are
  // composed over white as they come, without a mask world.
  const bool transparent = fColorType == 4 || fColorType == 6 || fHaveTrns;
  const bool overWhite = transparent && control.blend == kBlendOpSource;
  frameSpec.fMaskDepth = transparent && !overWhite ? 16 : 0;
  frameSpec.fDelayTicks = UInt32(FrameTicks(control));
  frameSpec.fDisposal = DisposalOf(control, false);
  frameSpec.fSamplesAreDisplayReady = 1;
  frameSpec.fAside = 1;  // the frame joins the image once all its data have decoded
  fReader.emplace(fPlugin, control);
  // The frame count and the frames' budget are the frame writer's to check.
  if (fReader->Open(frameSpec, overWhite) != noErr) return memFullErr;

  // The frame's own PNG stream up to its image data: the header with the frame's size.
  UInt8 ihdr[8 + 13 + 4];
  PutBig32(ihdr, 13);
  std::memcpy(ihdr + 4, "IHDR", 4);
  std::memcpy(ihdr + 8, fIhdr, 13);
  PutBig32(ihdr + 8, control.width);
  PutBig32(ihdr + 12, control.height);
  PutBig32(ihdr + 21, UInt32(crc32(FreshCrc(), ihdr + 4, 17)));
  OSErr pushed = PushToFrame(kPngSignature, sizeof kPngSignature);
  if (pushed == noErr) pushed = PushToFrame(ihdr, sizeof ihdr);
  if (pushed == noErr) pushed = PushToFrame(fHeaderChunks, fHeaderSize);
  return pushed;
}

// Ends the frame being decoded: complete, it joins the animation (the first one is kept for
// frame 0); otherwise the animation is broken.
OSErr TPngAnimation::EndFrame() {
  if (!fReader) return noErr;
  const OSErr pushed = PushToFrame(kEndChunk, sizeof kEndChunk);
  if (pushed != noErr || !fReader) return pushed;
  if (!fReader->Complete()) return kBreaks;
  fReader->CloseReader();
  QelFrameWriterRef writer = fReader->Writer();
  const TPngFrameControl control = fReader->Control();
  if (fControls == 1) {
    // The first frame, when it is not the default image: frame 0 takes it once the decode ends.
    fFirstFrame.emplace();
    fFirstFrame->fControl = control;
    fFirstFrame->fWriter = fReader->ReleaseWriter();
    fReader.reset();
    return noErr;
  }
  SInt16 index = -1;
  const OSErr added = FrameWriterAttach(writer, &index);
  if (added != noErr) return added;
  ++fAttached;
  fReader.reset();
  return noErr;
}

// ---- Chunks ----

// A whole fcTL (sequence number already counted in fSmall).
OSErr TPngAnimation::TakeControl() {
  if (fState == TState::kWaiting) {
    // An fcTL before the acTL, both before the image data, is valid (the format asks only that
    // the acTL come before the first IDAT): it waits for the acTL. A second one breaks.
    if (fHaveEarlyControl) return kBreaks;
    fHaveEarlyControl = true;
    std::memcpy(fEarlyControl, fSmall, sizeof fSmall);
    fEarlyLength = fLength;
    return noErr;
  }
  if (!Following()) return noErr;
  if (fLength != kFctlLength || Big32(fSmall) != fNextSequence++) return kBreaks;
  const TPngFrameControl control = {Big32(fSmall + 4),  Big32(fSmall + 8),  Big32(fSmall + 12), Big32(fSmall + 16),
                                    Big16(fSmall + 20), Big16(fSmall + 22), fSmall[24],         fSmall[25]};
  const bool inside = control.width > 0 && control.height > 0 && SInt64(control.x) + control.width <= fWidth &&
                      SInt64(control.y) + control.height <= fHeight;
  if (!inside || control.dispose > 2 || control.blend > 1) return kBreaks;
  if (!fSawImageData) {
    // The default image's frame: only one, and the whole image.
    const bool whole = control.x == 0 && control.y == 0 && control.width == fWidth && control.height == fHeight;
    if (fDefaultIsFrame || !whole) return kBreaks;
    fDefaultIsFrame = true;
    fDefaultControl = control;
    ++fControls;
    return noErr;
  }
  const OSErr ended = EndFrame();
  if (ended != noErr || !Following()) return ended;
  if (++fControls > fNumFrames) return kBreaks;
  return StartFrame(control);
}

// A whole acTL: before the image data it starts the animation; after them it means there is
// none (a second one, or a bad one, breaks a running one).
OSErr TPngAnimation::TakeActl() {
  const bool valid = fLength == kActlLength && Big32(fSmall) > 0;
  if (fSawImageData || fState != TState::kWaiting || !valid) return kBreaks;
  fNumFrames = Big32(fSmall);
  fNumPlays = Big32(fSmall + 4);
  fState = TState::kActive;
  if (!fHaveEarlyControl) return noErr;
  // The fcTL that came before it is taken now, as if it had come after.
  fHaveEarlyControl = false;
  std::memcpy(fSmall, fEarlyControl, sizeof fSmall);
  fLength = fEarlyLength;
  return TakeControl();
}

// The body of an acTL or fcTL: its data (kept in fSmall), then its checksum.
OSErr TPngAnimation::TakeSmallChunk(const UInt8* data, size_t count, bool last) {
  for (size_t i = 0; i < count; ++i, ++fAt) {
    if (fAt < fLength) {
      if (fAt < sizeof fSmall) fSmall[fAt] = data[i];
      fCrc = crc32(fCrc, data + i, 1);
    } else if (fAt - fLength < 4) {
      fStoredCrc[fAt - fLength] = data[i];
    }
  }
  if (!last) return noErr;
  if (UInt32(fCrc) != Big32(fStoredCrc)) return kBreaks;
  return fKind == TChunkKind::kActl ? TakeActl() : TakeControl();
}

OSErr TPngAnimation::TakeFdatData(const UInt8* data, size_t count, bool last) {
  // The sequence number, then the frame's data, then the checksum.
  while (count > 0) {
    if (fAt < 4 && fAt < fLength) {
      fSmall[fAt++] = *data++;
      --count;
      if (fAt == 4 && Following()) {
        if (!fReader || Big32(fSmall) != fNextSequence++) {
          return kBreaks;  // an fdAT before its fcTL, or out of sequence
        } else {
          UInt8 header[8];
          PutBig32(header, fLength - 4);
          std::memcpy(header + 4, "IDAT", 4);
          fIdatCrc = crc32(FreshCrc(), header + 4, 4);
          const OSErr pushed = PushToFrame(header, sizeof header);
          if (pushed != noErr) return pushed;
        }
      }
    } else if (fAt < fLength) {
      const size_t take = count < size_t(fLength - fAt) ? count : size_t(fLength - fAt);
      if (Following() && fReader) {
        fIdatCrc = crc32(fIdatCrc, data, uInt(take));
        const OSErr pushed = PushToFrame(data, take);
        if (pushed != noErr) return pushed;
      }
      fAt += UInt32(take);
      data += take;
      count -= take;
    } else {
      const size_t at = fAt - fLength;
      if (at < 4) fStoredCrc[at] = *data;
      ++fAt;
      ++data;
      --count;
    }
  }
  if (!last || !Following()) return noErr;
  // Too short for its sequence number, or damaged.
  if (fLength < 4 || UInt32(fCrc) != Big32(fStoredCrc)) return kBreaks;
  UInt8 crc[4];
  PutBig32(crc, UInt32(fIdatCrc));
  return PushToFrame(crc, sizeof crc);
}

void TPngAnimation::AddHeaderChunk(const char* type, const UInt8* data, size_t count) {
  if (fHeaderSize + 12 + count > kMaxHeaderBytes) return;  // larger than any libpng accepts
  UInt8* chunk = fHeaderChunks + fHeaderSize;
  PutBig32(chunk, UInt32(count));
  std::memcpy(chunk + 4, type, 4);
  if (count > 0) std::memcpy(chunk + 8, data, count);
  PutBig32(chunk + 8 + count, UInt32(crc32(FreshCrc(), chunk + 4, uInt(4 + count))));
  fHeaderSize += 12 + count;
}

// The frames' readers get the gamma, palette and transparency the image's reader settled on
// from its header chunks (gAMA, sRGB, iCCP, PLTE, tRNS), as chunks of their own: a frame
// decodes as the default image does, and no frame reads the header chunks again (an ICC
// profile may inflate to megabytes).
void TPngAnimation::TakeImageHeader(png_structp png, png_infop info) {
  fHeaderSize = 0;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma) != 0) {
    UInt8 data[4];
    PutBig32(data, UInt32(gamma));
    AddHeaderChunk("gAMA", data, sizeof data);
  }
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0 && entries > 0 && entries <= 256) {
    UInt8 data[3 * 256];
    for (int i = 0; i < entries; ++i) {
      data[3 * i] = palette[i].red;
      data[3 * i + 1] = palette[i].green;
      data[3 * i + 2] = palette[i].blue;
    }
    AddHeaderChunk("PLTE", data, size_t(3 * entries));
  }
  png_bytep alphas = nullptr;
  int transparent = 0;
  png_color_16p colour = nullptr;
  fHaveTrns = png_get_tRNS(png, info, &alphas, &transparent, &colour) != 0;
  if (fHaveTrns) {
    const png_byte colorType = png_get_color_type(png, info);
    UInt8 data[256];
    size_t count = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      count = alphas != nullptr && transparent > 0 && transparent <= 256 ? size_t(transparent) : 0;
      if (count > 0) std::memcpy(data, alphas, count);
    } else if (colour != nullptr) {
      const png_uint_16 samples[3] = {colour->red, colour->green, colour->blue};
      const bool grey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
      const png_uint_16* from = grey ? &colour->gray : samples;
      count = grey ? 2 : 6;
      for (size_t i = 0; i < count / 2; ++i) {
        data[2 * i] = UInt8(from[i] >> 8);
        data[2 * i + 1] = UInt8(from[i]);
      }
    }
    if (count > 0)
      AddHeaderChunk("tRNS", data, count);
    else
      fHaveTrns = false;
  }
  // Frame 0 with alpha (a channel, or a palette's tRNS) as the default image of an animation:
  // its levels are noted.
  fLevelsRowBytes = 0;
  fLevelsRefused = false;
  const png_byte colorType = png_get_color_type(png, info);
  const bool partialAlpha =
      (colorType & PNG_COLOR_MASK_ALPHA) != 0 || (fHaveTrns && colorType == PNG_COLOR_TYPE_PALETTE);
  if (FrameZeroTransparent() && partialAlpha) {
    const size_t rowBytes = (size_t(png_get_image_width(png, info)) + 7) / 8;
    const SInt64 bytes = SInt64(rowBytes) * SInt64(png_get_image_height(png, info));
    try {
      fFrameZeroLevels.Reserve(bytes);
      std::memset(fFrameZeroLevels.Bytes(), 0, size_t(bytes));
      fLevelsRowBytes = rowBytes;
    } catch (...) {
      fLevelsRefused = true;  // the animation cannot show frame 0 as it should: the still image shows
    }
  }
}

UInt8* TPngAnimation::FrameZeroLevels(png_uint_32 row) {
  if (fLevelsRowBytes == 0 || row >= fHeight) return nullptr;
  return fFrameZeroLevels.Bytes() + size_t(row) * fLevelsRowBytes;
}

bool TPngAnimation::TakesChunk(png_uint_32 length, const UInt8* type) {
  TChunkKind kind = TChunkKind::kNone;
  if (IsType(type, "acTL"))
    kind = TChunkKind::kActl;
  else if (IsType(type, "fcTL"))
    kind = TChunkKind::kFctl;
  else if (IsType(type, "fdAT"))
    kind = TChunkKind::kFdat;
  else
    return false;
  fKind = kind;
  fLength = length;
  fAt = 0;
  fCrc = crc32(FreshCrc(), type, 4);
  return true;
}

Boolean TPngAnimation::SawChunk(png_uint_32 length, const UInt8* type) {
  fKind = TChunkKind::kNone;
  if (IsType(type, "IDAT")) {
    if (!fSawImageData) {
      fSawImageData = true;
      if (fState == TState::kWaiting) fState = TState::kStill;  // no acTL before the image data
    }
    return 0;
  }
  if (IsType(type, "IEND")) {
    if (fSawEnd) return 0;
    fSawEnd = true;
    if (!Following()) return 0;
    OSErr verdict = EndFrame();
    if (verdict == noErr && fControls != fNumFrames) verdict = kBreaks;
    Settle(verdict);  // a limit's code reaches the decode through Finish
    return 0;
  }
  if (fSawImageData || !IsType(type, "IHDR") || length != 13) return 0;
  fKind = TChunkKind::kIhdrCopy;
  fLength = length;
  fAt = 0;
  return 1;
}

OSErr TPngAnimation::ChunkData(const UInt8* data, size_t count, bool last) {
  OSErr verdict = memFullErr;
  try {
    verdict = TakeChunkData(data, count, last);
  } catch (...) {
  }
  return Settle(verdict);
}

OSErr TPngAnimation::TakeChunkData(const UInt8* data, size_t count, bool last) {
  switch (fKind) {
    case TChunkKind::kIhdrCopy:
      for (size_t i = 0; i < count && fAt < 13; ++i) fIhdr[fAt++] = data[i];
      if (last) {
        fWidth = Big32(fIhdr);
        fHeight = Big32(fIhdr + 4);
        fColorType = fIhdr[9];
      }
      return noErr;
    case TChunkKind::kFdat: {
      // The chunk's checksum covers its sequence number and data, not the checksum itself.
      const size_t covered = fAt >= fLength ? 0 : (count < fLength - fAt ? count : fLength - fAt);
      fCrc = crc32(fCrc, data, uInt(covered));
      return TakeFdatData(data, count, last);
    }
    case TChunkKind::kActl:
    case TChunkKind::kFctl: return TakeSmallChunk(data, count, last);
    case TChunkKind::kNone: break;
  }
  return noErr;
}

// ---- The end ----

// Frame 0 of the animation becomes a world of the whole image, white where the first frame
// does not reach or is transparent, without a mask. Answers false when that cannot be made.
bool TPngAnimation::ComposeFirstFrame() {
  const TPngFrameControl control = fDefaultIsFrame ? fDefaultControl : fFirstFrame->fControl;
  if (fDefaultIsFrame && fLevelsRefused) return false;
  QelFrameWriterRef frameZero = nullptr;  // frame 0's writer, when frame 0 is the first frame
  StPngWriterOwner frameZeroOwner(frameZero);
  QelFrameWriterRef first = nullptr;
  if (fDefaultIsFrame) {
    if (NewFrameWriterForFrame(fPlugin, 0, &frameZero) != noErr) return false;
    first = frameZero;
  } else {
    first = fFirstFrame->fWriter;
  }
  const bool whole = control.x == 0 && control.y == 0 && control.width == fWidth && control.height == fHeight;
  if (FrameWriterMaskWorld(first) != nullptr || !whole) {
    // The default image's mask takes the rounded levels for the composition, and gives them
    // back if the still image is to show after all.
    const SetPixelRec* mask = fDefaultIsFrame && fLevelsRowBytes != 0 ? FrameWriterMask(first) : nullptr;
    const bool noted =
        mask != nullptr && mask->bounds.right == SInt32(fWidth) && mask->bounds.bottom == SInt32(fHeight);
    if (noted) MoveNotedLevels(*mask, fFrameZeroLevels.Bytes(), fLevelsRowBytes, true);
    const Point at = {SInt16(control.y), SInt16(control.x)};
    if (FrameWriterFlatten(first, SInt16(fWidth), SInt16(fHeight), at) != noErr) {
      if (noted) MoveNotedLevels(*mask, fFrameZeroLevels.Bytes(), fLevelsRowBytes, false);
      return false;
    }
  }
  if (!fDefaultIsFrame) {
    if (FrameWriterReplaceFrame(first, 0) != noErr) return false;
    fFirstFrame.reset();
  }
  frameZeroOwner.Dispose();
  SetFrameMaskGWorld(fPlugin, 0, nullptr);
  SetFrameDisplayPos(fPlugin, 0, Point{0, 0});
  SetFrameDelayTicks(fPlugin, 0, FrameTicks(control));
  SetFrameDisposalMethod(fPlugin, 0, DisposalOf(control, true));
  return true;
}

// The still default image: no looping, the later frames' worlds disposed of, and frame 0
// without the mask that only the animation gave it.
void TPngAnimation::FallBack() {
  for (SInt16 index = 1; index <= fAttached; ++index) {
    SetFrameGWorld(fPlugin, index, nullptr);
    SetFrameMaskGWorld(fPlugin, index, nullptr);
  }
  if (fColorType != 4 && fColorType != 6 && GetFrameMaskGWorld(fPlugin, 0) != nullptr)
    SetFrameMaskGWorld(fPlugin, 0, nullptr);
}

OSErr TPngAnimation::Finish(OSErr decoded, bool imageComplete) {
  if (fState == TState::kWaiting || fState == TState::kStill) return decoded;
  try {
    const bool truncated = !fSawEnd && fLimit == noErr;
    if (truncated) fReader.reset();
    const bool animates = fState == TState::kActive || fState == TState::kLimited;
    const bool firstFrameDone = fDefaultIsFrame ? imageComplete : fFirstFrame.has_value();
    const bool mainFailed = decoded != noErr && decoded != kQelErrDataEnded && decoded != fLimit;
    if (!animates || mainFailed || !firstFrameDone || (decoded == kQelErrDataEnded && !imageComplete)) {
      FallBack();
      // An animation cut off before its first frame completed: the still image shows, but
      // the data still ended early.
      if (decoded == noErr && truncated && fState == TState::kActive) return kQelErrDataEnded;
      return decoded;
    }
    if (!ComposeFirstFrame()) {  // its world was refused
      FallBack();
      return decoded == noErr ? OSErr{memFullErr} : decoded;
    }
    const SInt16 loops = fNumPlays > 65535 ? SInt16(0) : SInt16(UInt16(fNumPlays));
    SetImageLooping(fPlugin, 1, loops);
    if (decoded == noErr && truncated) return kQelErrDataEnded;
    return decoded == noErr ? fLimit : decoded;
  } catch (OSErr code) {
    return decoded != noErr ? decoded : code;
  } catch (...) {
    return decoded != noErr ? decoded : OSErr{memFullErr};
  }
}

// ---- The chunk filter's and the callbacks' way in ----

bool PngAnimationTakesChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type) {
  return animation->TakesChunk(length, type);
}

Boolean PngAnimationSawChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type) {
  return animation->SawChunk(length, type);
}

OSErr PngAnimationChunkData(TPngAnimation* animation, const UInt8* data, size_t count, bool last) {
  return animation->ChunkData(data, count, last);
}

void PngAnimationTakeImageHeader(TPngAnimation* animation, png_structp png, png_infop info) {
  if (animation != nullptr) animation->TakeImageHeader(png, info);
}

Boolean PngAnimationFrameZeroTransparent(const TPngAnimation* animation) {
  return animation != nullptr && animation->FrameZeroTransparent();
}

UInt8* PngAnimationFrameZeroLevels(TPngAnimation* animation, png_uint_32 row) {
  return animation != nullptr ? animation->FrameZeroLevels(row) : nullptr;
}
