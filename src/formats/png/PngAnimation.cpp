// Animated PNG: the animation chunks followed as the bytes stream past, one libpng push reader
// per frame, and the frames handed to the image layer (contract in PngAnimation.h).
#include "png/PngAnimation.h"

#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "image/FrameLimits.h"
#include "image/StGWorldSetter.h"
#include "png/PngDecoder.h"

namespace {

constexpr UInt8 kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr UInt8 kEndChunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr png_uint_32 kActlLength = 8;
constexpr png_uint_32 kFctlLength = 26;
constexpr UInt8 kDisposeOpPrevious = 2;
constexpr UInt8 kBlendOpSource = 0;
// The header chunks made for the frames' readers: gAMA, PLTE and tRNS, each at its largest.
constexpr size_t kMaxHeaderBytes = (12 + 4) + (12 + 3 * 256) + (12 + 256);

UInt32 Big32(const UInt8* p) {
  return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | UInt32(p[3]);
}

UInt16 Big16(const UInt8* p) {
  return UInt16(p[0] << 8 | p[1]);
}

void PutBig32(UInt8* p, UInt32 value) {
  for (int i = 0; i < 4; ++i) p[i] = UInt8(value >> (24 - 8 * i));
}

bool IsType(const UInt8* type, const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

// One fcTL.
struct TFrameControl {
  UInt32 width, height, x, y;
  UInt16 delayNum, delayDen;
  UInt8 dispose, blend;
};

// The frame's delay in hundredths of a second, rounded to the nearest.
UInt16 DelayHundredths(const TFrameControl& control) {
  if (control.delayNum == 0) return 0;
  const UInt32 den = control.delayDen == 0 ? 100 : control.delayDen;
  const UInt32 hundredths = (UInt32(control.delayNum) * 100 + den / 2) / den;
  return hundredths > 65535 ? UInt16(65535) : UInt16(hundredths);
}

signed char DisposalOf(const TFrameControl& control, bool first) {
  switch (control.dispose) {
    case 1: return kDisposeToBackground;
    case kDisposeOpPrevious: return first ? kDisposeToBackground : kDisposeToPrevious;
    default: return kDisposeNone;
  }
}

// A frame being decoded by its own libpng reader. The decode record comes first: libpng's
// progressive pointer is its address, and the frame's info callback finds the rest from it.
struct TFrameReader {
  TPngDecode decode;
  png_structp png;
  png_infop info;
  TFrameControl control;
  bool failed;
  bool flatten;  // a SOURCE frame that can be transparent: flattened over white once decoded
};

void DisposeFrameWorlds(TFrameReader* reader) {
  if (reader->decode.fWorld != nullptr) DisposeGWorld(reader->decode.fWorld);
  if (reader->decode.fMaskWorld != nullptr) DisposeGWorld(reader->decode.fMaskWorld);
  reader->decode.fWorld = nullptr;
  reader->decode.fMaskWorld = nullptr;
}

void CloseFrameReader(TFrameReader* reader) {
  if (reader->png != nullptr) png_destroy_read_struct(&reader->png, &reader->info, nullptr);
  reader->png = nullptr;
  reader->info = nullptr;
}

void DisposeFrameReader(TFrameReader* reader) {
  if (reader == nullptr) return;
  CloseFrameReader(reader);
  DisposeFrameWorlds(reader);
  delete reader;
}

// The frame's worlds: its size, depth 16, and a mask when its pixels can be transparent.
OSErr MakeFrameWorlds(TFrameReader& reader, png_structp png, png_infop info) noexcept {
  try {
    TPngDecode& decode = reader.decode;
    const png_byte channels = png_get_channels(png, info);
    decode.fWithMask = channels == 2 || channels == 4 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    reader.flatten = decode.fWithMask && reader.control.blend == kBlendOpSource;
    const Rect bounds = {0, 0, SInt16(reader.control.height), SInt16(reader.control.width)};
    const Boolean temp = GetImageUsesTempMem(decode.fPlugin);
    OSErr made = MakeGWorld(&bounds, 16, nullptr, temp, &decode.fWorld);
    if (made == noErr && decode.fWithMask) made = MakeGWorld(&bounds, 16, nullptr, temp, &decode.fMaskWorld);
    return made;
  } catch (...) {
    return memFullErr;
  }
}

const BitMap* Bits(GWorldPtr world) {
  return reinterpret_cast<const BitMap*>(*GetGWorldPixMap(world));
}

// A new white world of `bounds` with the frame drawn at `target` through its mask (a plain
// copy without one): the frame flattened over white, as the composition would draw it over
// white. Null when the world cannot be made.
GWorldPtr FlattenedOverWhite(GWorldPtr world, GWorldPtr mask, const Rect& bounds, const Rect& target,
                             Boolean useTempMem) {
  GWorldPtr result = nullptr;
  if (MakeGWorld(&bounds, 16, nullptr, useTempMem, &result) != noErr) return nullptr;
  Rect source = {0, 0, 0, 0};
  GetPortBounds(world, &source);
  StGWorldSetter inResult(result);
  StPixelsState resultLock(GetGWorldPixMap(result));
  StPixelsState frameLock(GetGWorldPixMap(world));
  ForeColor(blackColor);
  BackColor(whiteColor);
  if (mask != nullptr) {
    StPixelsState maskLock(GetGWorldPixMap(mask));
    CopyDeepMask(Bits(world), Bits(mask), Bits(result), &source, &source, &target, ditherCopy, nullptr);
  } else {
    CopyBits(Bits(world), Bits(result), &source, &target, ditherCopy, nullptr);
  }
  return result;
}

void FrameInfoCallback(png_structp png, png_infop info) {
  auto* reader = static_cast<TFrameReader*>(png_get_progressive_ptr(png));
  TPngDecode& decode = reader->decode;
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, &compression, &filter);
  decode.fFailure = MakeFrameWorlds(*reader, png, info);
  if (decode.fFailure != noErr) png_error(png, "the frame's worlds could not be made");
  ChooseRowPath(png, info, decode);
  png_read_update_info(png, info);
  decode.fWidth = SInt32(width);
  decode.fInterlaced = interlace == PNG_INTERLACE_ADAM7;
  decode.fFourBytePixels = png_get_channels(png, info) == 4;
  NoteRowLayout(decode, width, height, interlace);
}

// Sets a frame reader up; its allocations may fail, which libpng reports by a jump back here.
OSErr SetUpFrameReader(png_structp png, TFrameReader* reader) {
  if (setjmp(png_jmpbuf(png))) return memFullErr;
  SkipUnusedChunks(png);
  IgnoreImageDataChecksum(png);
  png_set_progressive_read_fn(png, reader, FrameInfoCallback, PngProgressiveRowCallback, PngProgressiveEndCallback);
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

enum TState { kWaiting, kActive, kBroken, kStill };
enum TChunkKind { kNoChunk, kActl, kFctl, kFdat, kIhdrCopy };

}  // namespace

struct TPngAnimation {
  QelPluginRef fPlugin = nullptr;
  TState fState = kWaiting;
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
  TFrameControl fDefaultControl = {};
  TFrameReader* fReader = nullptr;      // the frame being decoded
  TFrameReader* fFirstFrame = nullptr;  // the first frame, decoded aside, when it is not the default image
  SInt32 fAttached = 0;                 // frames 1, 2, ... in the object's list
  UInt64 fBytes = 0;                    // in the frames' buffers

  // The chunk whose body is arriving.
  TChunkKind fKind = kNoChunk;
  png_uint_32 fLength = 0;
  UInt8 fType[4] = {};
  UInt32 fAt = 0;  // body bytes received
  uLong fCrc = 0;
  uLong fIdatCrc = 0;
  UInt8 fSmall[kFctlLength] = {};
  UInt8 fStoredCrc[4] = {};

  ~TPngAnimation() {
    DisposeFrameReader(fReader);
    DisposeFrameReader(fFirstFrame);
  }

  bool Active() const { return fState == kActive && fLimit == noErr; }
  void Break() {
    if (fState == kActive) fState = kBroken;
    DisposeFrameReader(fReader);
    fReader = nullptr;
  }

  // Pushes bytes into the current frame's reader; a frame that does not decode breaks the
  // animation, one refused memory ends the decode with the limit code.
  OSErr Push(const UInt8* data, size_t count) {
    if (fReader == nullptr || fReader->failed) return noErr;
    const OSErr fed = FeedFrame(fReader->png, fReader->info, &fReader->decode, data, count);
    if (fed == noErr) return noErr;
    fReader->failed = true;
    if (fed == memFullErr) return Limit(memFullErr);
    Break();
    return noErr;
  }

  OSErr Limit(OSErr code) {
    fLimit = code;
    DisposeFrameReader(fReader);
    fReader = nullptr;
    return code;
  }

  static UInt64 FrameBytes(UInt32 width, UInt32 height, bool mask) {
    return FrameBufferBytes(SInt32(width), SInt32(height), 16, mask ? 16 : 0);
  }
  bool CanBeTransparent() const { return fColorType == 4 || fColorType == 6 || fHaveTrns; }

  OSErr StartFrame(const TFrameControl& control);
  OSErr EndFrame();
  OSErr TakeControl();
  void TakeActl();
  OSErr TakeFdatData(const UInt8* data, size_t count, bool last);
  OSErr Finish(OSErr decoded, bool imageComplete);
  void AddHeaderChunk(const char* type, const UInt8* data, size_t count);
  void TakeImageHeader(png_structp png, png_infop info);
  bool ComposeFirstFrame();
  void FallBack();
};

OSErr TPngAnimation::StartFrame(const TFrameControl& control) {
  const UInt32 index = fControls - 1;  // the frame's place in the animation
  const bool mask = CanBeTransparent();
  const UInt64 bytes = FrameBytes(control.width, control.height, mask);
  if (index >= UInt32(kMaxFrameCount) || fBytes > kMaxFrameBufferBytes || bytes > kMaxFrameBufferBytes - fBytes)
    return Limit(memFullErr);
  fBytes += bytes;

  auto* reader = new (std::nothrow) TFrameReader{};
  if (reader == nullptr) return Limit(memFullErr);
  reader->control = control;
  reader->decode.fPlugin = fPlugin;
  fReader = reader;
  reader->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngErrorReporter, PngWarningReporter,
                                         &reader->decode, PngAllocate, PngFree);
  if (reader->png != nullptr) reader->info = png_create_info_struct(reader->png);
  if (reader->info == nullptr) return Limit(memFullErr);
  if (SetUpFrameReader(reader->png, reader) != noErr) return Limit(memFullErr);

  // The frame's own PNG stream up to its image data: the header with the frame's size.
  UInt8 ihdr[8 + 13 + 4];
  PutBig32(ihdr, 13);
  std::memcpy(ihdr + 4, "IHDR", 4);
  std::memcpy(ihdr + 8, fIhdr, 13);
  PutBig32(ihdr + 8, control.width);
  PutBig32(ihdr + 12, control.height);
  PutBig32(ihdr + 21, UInt32(crc32(crc32(0, nullptr, 0), ihdr + 4, 17)));
  OSErr pushed = Push(kPngSignature, sizeof kPngSignature);
  if (pushed == noErr) pushed = Push(ihdr, sizeof ihdr);
  if (pushed == noErr) pushed = Push(fHeaderChunks, fHeaderSize);
  return pushed;
}

void TPngAnimation::AddHeaderChunk(const char* type, const UInt8* data, size_t count) {
  if (fHeaderSize + 12 + count > kMaxHeaderBytes) return;  // larger than any libpng accepts
  UInt8* chunk = fHeaderChunks + fHeaderSize;
  PutBig32(chunk, UInt32(count));
  std::memcpy(chunk + 4, type, 4);
  if (count > 0) std::memcpy(chunk + 8, data, count);
  PutBig32(chunk + 8 + count, UInt32(crc32(crc32(0, nullptr, 0), chunk + 4, uInt(4 + count))));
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
    if (count > 0) AddHeaderChunk("tRNS", data, count);
    else fHaveTrns = false;
  }
}

// Ends the frame being decoded: complete, it joins the animation; otherwise the animation
// is broken.
OSErr TPngAnimation::EndFrame() {
  if (fReader == nullptr) return noErr;
  const OSErr pushed = Push(kEndChunk, sizeof kEndChunk);
  if (pushed != noErr || fReader == nullptr) return pushed;
  TFrameReader* reader = fReader;
  // Complete: libpng reached the end and every row of the last pass came (libpng lets some
  // damage to the compressed data pass with a warning, leaving rows out).
  if (reader->failed || !reader->decode.fReachedEnd || !reader->decode.fRowsComplete ||
      reader->decode.fWorld == nullptr) {
    Break();
    return noErr;
  }
  CloseFrameReader(reader);
  fReader = nullptr;
  if (reader->flatten) {
    // SOURCE replaces the frame's region: its transparent pixels show the composition's white.
    const Rect bounds = {0, 0, SInt16(reader->control.height), SInt16(reader->control.width)};
    GWorldPtr flat = FlattenedOverWhite(reader->decode.fWorld, reader->decode.fMaskWorld, bounds, bounds,
                                        GetImageUsesTempMem(fPlugin));
    if (flat == nullptr) {
      DisposeFrameReader(reader);
      return Limit(memFullErr);
    }
    DisposeFrameWorlds(reader);
    reader->decode.fWorld = flat;
  }
  if (fControls == 1) {
    // The first frame, when it is not the default image: frame 0 takes it once the decode ends.
    fFirstFrame = reader;
    return noErr;
  }
  try {
    const Rect tiny = {0, 0, 1, 1};
    const bool mask = reader->decode.fMaskWorld != nullptr;
    SInt16 index = -1;
    const OSErr added = AddNewFrame(fPlugin, &tiny, 16, nullptr, mask ? 16 : 0, &index);
    if (added != noErr) {
      DisposeFrameReader(reader);
      return Limit(added);
    }
    ++fAttached;
    SetFrameGWorld(fPlugin, index, reader->decode.fWorld);
    reader->decode.fWorld = nullptr;
    if (mask) {
      SetFrameMaskGWorld(fPlugin, index, reader->decode.fMaskWorld);
      reader->decode.fMaskWorld = nullptr;
    }
    const TFrameControl& control = reader->control;
    SetFrameDisplayPos(fPlugin, index, Point{SInt16(control.y), SInt16(control.x)});
    SetFrameDelay(fPlugin, index, DelayHundredths(control));
    SetFrameDisposalMethod(fPlugin, index, DisposalOf(control, false));
  } catch (...) {
    DisposeFrameReader(reader);
    return Limit(memFullErr);
  }
  DisposeFrameReader(reader);
  return noErr;
}

// A whole fcTL (sequence number already counted in fSmall).
OSErr TPngAnimation::TakeControl() {
  if (fState == kWaiting) {  // an fcTL before the acTL
    fState = fSawImageData ? kStill : kBroken;
    return noErr;
  }
  if (!Active()) return noErr;
  if (fLength != kFctlLength || Big32(fSmall) != fNextSequence++) {
    Break();
    return noErr;
  }
  TFrameControl control = {Big32(fSmall + 4), Big32(fSmall + 8), Big32(fSmall + 12), Big32(fSmall + 16),
                           Big16(fSmall + 20), Big16(fSmall + 22), fSmall[24], fSmall[25]};
  const bool inside = control.width > 0 && control.height > 0 && SInt64(control.x) + control.width <= fWidth &&
                      SInt64(control.y) + control.height <= fHeight;
  if (!inside || control.dispose > 2 || control.blend > 1) {
    Break();
    return noErr;
  }
  if (!fSawImageData) {
    // The default image's frame: only one, and the whole image.
    if (fDefaultIsFrame || control.x != 0 || control.y != 0 || control.width != fWidth || control.height != fHeight) {
      Break();
      return noErr;
    }
    fDefaultIsFrame = true;
    fDefaultControl = control;
    ++fControls;
    return noErr;
  }
  const OSErr ended = EndFrame();
  if (ended != noErr || !Active()) return ended;
  if (++fControls > fNumFrames) {
    Break();
    return noErr;
  }
  return StartFrame(control);
}

void TPngAnimation::TakeActl() {
  const bool valid = fLength == kActlLength && Big32(fSmall) > 0;
  if (fSawImageData) {
    // An acTL after the image data: not an animation; a second one breaks a running one.
    if (fState == kWaiting) fState = kStill;
    else Break();
    return;
  }
  if (fState != kWaiting || !valid) {
    fState = kBroken;
    Break();
    return;
  }
  fNumFrames = Big32(fSmall);
  fNumPlays = Big32(fSmall + 4);
  fState = kActive;
}

OSErr TPngAnimation::TakeFdatData(const UInt8* data, size_t count, bool last) {
  // The sequence number, then the frame's data, then the checksum.
  while (count > 0) {
    if (fAt < 4 && fAt < fLength) {
      fSmall[fAt++] = *data++;
      --count;
      if (fAt == 4 && Active()) {
        if (fReader == nullptr || Big32(fSmall) != fNextSequence++) {
          Break();  // an fdAT before its fcTL, or out of sequence
        } else {
          UInt8 header[8];
          PutBig32(header, fLength - 4);
          std::memcpy(header + 4, "IDAT", 4);
          fIdatCrc = crc32(crc32(0, nullptr, 0), header + 4, 4);
          const OSErr pushed = Push(header, sizeof header);
          if (pushed != noErr) return pushed;
        }
      }
    } else if (fAt < fLength) {
      const size_t take = count < size_t(fLength - fAt) ? count : size_t(fLength - fAt);
      if (Active() && fReader != nullptr) {
        fIdatCrc = crc32(fIdatCrc, data, uInt(take));
        const OSErr pushed = Push(data, take);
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
  if (!last || !Active()) return noErr;
  if (fLength < 4 || UInt32(fCrc) != Big32(fStoredCrc)) {
    Break();  // too short for its sequence number, or damaged
    return noErr;
  }
  UInt8 crc[4];
  PutBig32(crc, UInt32(fIdatCrc));
  return Push(crc, sizeof crc);
}

// Frame 0 of the animation becomes a world of the whole image, white where the first frame
// does not reach or is transparent, without a mask. Answers false when that cannot be made.
bool TPngAnimation::ComposeFirstFrame() {
  const TFrameControl control = fDefaultIsFrame ? fDefaultControl : fFirstFrame->control;  // a copy: the reader goes
  GWorldPtr world = fDefaultIsFrame ? GetFrameGWorld(fPlugin, 0) : fFirstFrame->decode.fWorld;
  GWorldPtr mask = fDefaultIsFrame ? GetFrameMaskGWorld(fPlugin, 0) : fFirstFrame->decode.fMaskWorld;
  if (world == nullptr) return false;
  const bool whole = control.x == 0 && control.y == 0 && control.width == fWidth && control.height == fHeight;
  GWorldPtr result = world;
  if (mask != nullptr || !whole) {
    const Rect imageRect = {0, 0, SInt16(fHeight), SInt16(fWidth)};
    const Rect target = {SInt16(control.y), SInt16(control.x), SInt16(control.y + control.height),
                         SInt16(control.x + control.width)};
    result = FlattenedOverWhite(world, mask, imageRect, target, GetImageUsesTempMem(fPlugin));
    if (result == nullptr) return false;
  }
  if (!fDefaultIsFrame) {
    if (result == fFirstFrame->decode.fWorld) fFirstFrame->decode.fWorld = nullptr;
    DisposeFrameReader(fFirstFrame);
    fFirstFrame = nullptr;
  }
  if (result != GetFrameGWorld(fPlugin, 0)) SetFrameGWorld(fPlugin, 0, result);
  SetFrameMaskGWorld(fPlugin, 0, nullptr);
  SetFrameDisplayPos(fPlugin, 0, Point{0, 0});
  SetFrameDelay(fPlugin, 0, DelayHundredths(control));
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
  if (fState == kWaiting || fState == kStill) return decoded;
  try {
    const bool truncated = !fSawEnd && fLimit == noErr;
    if (truncated) {
      DisposeFrameReader(fReader);
      fReader = nullptr;
    }
    const bool firstFrameDone = fDefaultIsFrame ? imageComplete : fFirstFrame != nullptr;
    const bool mainFailed = decoded != noErr && decoded != kQelErrDataEnded && decoded != fLimit;
    if (fState != kActive || mainFailed || !firstFrameDone || (decoded == kQelErrDataEnded && !imageComplete)) {
      FallBack();
      // An animation cut off before its first frame completed: the still image shows, but
      // the data still ended early.
      if (decoded == noErr && truncated && fState == kActive) return kQelErrDataEnded;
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

TPngAnimation* NewPngAnimation(QelPluginRef plugin) {
  auto* animation = new (std::nothrow) TPngAnimation;
  if (animation != nullptr) animation->fPlugin = plugin;
  return animation;
}

void DisposePngAnimation(TPngAnimation* animation) {
  delete animation;
}

bool PngAnimationTakesChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type) {
  TChunkKind kind = kNoChunk;
  if (IsType(type, "acTL")) kind = kActl;
  else if (IsType(type, "fcTL")) kind = kFctl;
  else if (IsType(type, "fdAT")) kind = kFdat;
  else return false;
  animation->fKind = kind;
  animation->fLength = length;
  std::memcpy(animation->fType, type, 4);
  animation->fAt = 0;
  animation->fCrc = crc32(crc32(0, nullptr, 0), type, 4);
  return true;
}

Boolean PngAnimationSawChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type) {
  TPngAnimation& a = *animation;
  a.fKind = kNoChunk;
  if (IsType(type, "IDAT")) {
    if (!a.fSawImageData) {
      a.fSawImageData = true;
      if (a.fState == kWaiting) a.fState = kStill;  // no acTL before the image data
    }
    return 0;
  }
  if (IsType(type, "IEND")) {
    if (a.fSawEnd) return 0;
    a.fSawEnd = true;
    if (!a.Active()) return 0;
    if (a.EndFrame() == noErr && a.Active() && a.fControls != a.fNumFrames) a.Break();
    return 0;
  }
  if (a.fSawImageData || !IsType(type, "IHDR") || length != 13) return 0;
  a.fKind = kIhdrCopy;
  a.fLength = length;
  a.fAt = 0;
  return 1;
}

OSErr PngAnimationChunkData(TPngAnimation* animation, const UInt8* data, size_t count, bool last) {
  TPngAnimation& a = *animation;
  try {
    switch (a.fKind) {
      case kIhdrCopy:
        for (size_t i = 0; i < count && a.fAt < 13; ++i) a.fIhdr[a.fAt++] = data[i];
        if (last) {
          a.fWidth = Big32(a.fIhdr);
          a.fHeight = Big32(a.fIhdr + 4);
          a.fColorType = a.fIhdr[9];
          a.fBytes = a.FrameBytes(a.fWidth, a.fHeight, true);  // frame 0, the default image
        }
        return noErr;
      case kFdat: {
        // The chunk's checksum covers its sequence number and data, not the checksum itself.
        const size_t covered = a.fAt >= a.fLength ? 0 : (count < a.fLength - a.fAt ? count : a.fLength - a.fAt);
        a.fCrc = crc32(a.fCrc, data, uInt(covered));
        return a.TakeFdatData(data, count, last);
      }
      case kActl:
      case kFctl: {
        for (size_t i = 0; i < count; ++i, ++a.fAt) {
          if (a.fAt < a.fLength) {
            if (a.fAt < sizeof a.fSmall) a.fSmall[a.fAt] = data[i];
            a.fCrc = crc32(a.fCrc, data + i, 1);
          } else if (a.fAt - a.fLength < 4) {
            a.fStoredCrc[a.fAt - a.fLength] = data[i];
          }
        }
        if (!last) return noErr;
        if (UInt32(a.fCrc) != Big32(a.fStoredCrc)) {
          if (a.fState == kWaiting) a.fState = kBroken;
          a.Break();
          return noErr;
        }
        if (a.fKind == kActl) {
          a.TakeActl();
          return noErr;
        }
        return a.TakeControl();
      }
      case kNoChunk:
        return noErr;
    }
  } catch (...) {
    return a.Limit(memFullErr);
  }
  return noErr;
}

void PngAnimationTakeImageHeader(TPngAnimation* animation, png_structp png, png_infop info) {
  if (animation != nullptr) animation->TakeImageHeader(png, info);
}

Boolean PngAnimationFrameZeroTransparent(const TPngAnimation* animation) {
  return animation != nullptr && animation->fState == kActive && animation->fDefaultIsFrame;
}

OSErr PngAnimationFinish(TPngAnimation* animation, OSErr decoded, bool imageComplete) {
  return animation->Finish(decoded, imageComplete);
}
