// Fuzz target for the whole host path through the real PNG bundle: the input's last
// kSettingsSize bytes are the host's settings, the bytes before them the image data. The
// bundle is loaded as a host loads it; each input makes one object with
// QelPluginMakeNewObject, decodes it with QelPluginDecodeObject while the host delivers the
// bytes on the input's schedule (piece sizes, a failing call, a misreported count,
// completeness early, late or never) and, from inside its data callback, displays the
// object into a window port with assorted flags and rectangles, lets it idle, clicks it,
// asks for its picture, drags it and queries it; then does the same once more after the
// decode and frees the object. An allocation failure can be set to strike anywhere.
//
// What must hold, besides no crash, no sanitizer report and no exception out of the bundle:
// - while the decode runs the object reports 1209 as its rendering error, the flags last set,
//   and that it has dimensions exactly when it has told the host its rectangle;
// - the rectangle told to the host is the image header's size {0, 0, height, width};
// - the decode ends with at most one renderingDone; its code and the entry point's result
//   agree (0 together, a host failure passed on as the conversions say); without a
//   renderingDone the decode failed on the first host call with the host's code;
// - a display changes no pixel of the port outside the display rectangle it reports;
// - every block, world, port and CF object is gone afterwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <qelplatform/MacMemory.h>
#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "FuzzSupport.h"
#include "PngBundle.h"
#include "ScriptedHost.h"

namespace {

using qel::fuzz::PngBundle;
using qel::fuzz::ScriptedHost;
using qel::fuzz::TByteReader;
using qel::fuzz::TLiveCounts;
using qel::fuzz::Trace;

constexpr size_t kSettingsSize = 64;
// Offscreen worlds may be this large at most: enough for every image of the corpus and for
// frames large enough to get a reduced drag image, small enough that a header claiming a huge
// image costs a refusal rather than the time to make and clear it.
constexpr SInt64 kWorldLimit = SInt64{2} << 20;

// The image layer's conversion of a decode outcome, with or without a frame.
OSErr Converted(OSErr code, bool haveFrame) {
  if (code == 0 || code == 1200 || code == 1209 || code == 1210 || code < 0) return code;
  if (code == kQelErrDataEnded) return haveFrame ? code : OSErr(kQelErrDataEndedNoFrame);
  return haveFrame ? OSErr(kQelErrDecodeFailed) : OSErr(kQelErrDecodeFailedNoFrame);
}

bool IsConvertedOutcome(OSErr code) {
  return code <= 0 || code == 1200 || code == 1202 || code == 1206 || code == 1207 || code == 1208 || code == 1209 ||
         code == 1210;
}

struct TSettings {
  SInt32 fPieces[4];
  ScriptedHost::TComplete fComplete;
  uint32_t fFailAtCall;
  OSErr fFailCode;
  bool fFailDelivers;
  uint32_t fLieAtCall;
  SInt32 fLieDelta;
  SInt16 fPortWidth, fPortHeight, fPortDepth;
  Point fScreenPosition;
  UInt32 fFlagsDuring, fFlagsAfter;
  Rect fRectA, fRectB;
  uint8_t fActions[8];
  uint8_t fAfter;
  SInt32 fFailAllocation;
  UInt32 fTicks;
  uint8_t fIdleSteps;
  SInt16 fScreenDepth;
  SInt32 fEstimate;
  const char* fText1;
  const char* fText2;
  UInt32 fCode1, fCode2;
  uint8_t fOption;
  bool fFixChecksums;
};

Rect ReadRect(TByteReader& in, SInt16 portWidth, SInt16 portHeight) {
  const uint8_t how = in.Byte() % 8;
  const int32_t a = static_cast<int8_t>(in.Byte()), b = static_cast<int8_t>(in.Byte());
  const int32_t c = static_cast<int8_t>(in.Byte()), d = static_cast<int8_t>(in.Byte());
  auto r = [](int32_t top, int32_t left, int32_t bottom, int32_t right) {
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
                static_cast<SInt16>(right)};
  };
  switch (how) {
    case 0: return r(0, 0, portHeight, portWidth);
    case 1: return r(a, b, a + 1 + (c & 0x7F), b + 1 + (d & 0x7F));                  // small, near the origin
    case 2: return r(a * 4, b * 4, a * 4 + 4 * (c & 0x7F), b * 4 + 4 * (d & 0x7F));  // larger, maybe empty
    case 3: return r(a * 256, b * 256, c * 256, d * 256);                            // far and wide
    case 4: return r(a, b, c, d);                                                    // maybe inverted
    case 5: return r(a, b, a, b);                                                    // empty
    case 6: return r(-32768, -32768, 32767, 32767);                                  // everything
    default: return r(portHeight / 2 + a, portWidth / 2 + b, portHeight / 2 + c, portWidth / 2 + d);
  }
}

TSettings ReadSettings(TByteReader& in) {
  static const SInt32 kPieces[] = {0, 0, 0, 0, 1, 2, 3, 5, 8, 13, 64, 100, 511, 1000, 4095, 4097};
  static const OSErr kFailures[] = {ioErr, paramErr, memFullErr, -1,   -32768, 1,     1200,
                                    1202,  1206,     1209,       1210, 2000,   32767, kQelErrDataEnded};
  static const SInt32 kLies[] = {-1, 1, 4096, -100000, 100000, INT32_MIN, INT32_MAX, 2};
  static const SInt16 kPortDepths[] = {16, 32, 16, 32, 8, 4, 2, 1};
  static const SInt16 kScreenDepths[] = {32, 16, 8, 4, 2, 1, 32, 16};
  static const std::string kLong(400, 'x');
  static const char* const kTexts[] = {"", "image/png", "photo.png", kLong.c_str()};

  TSettings s{};
  for (SInt32& piece : s.fPieces) piece = in.Pick(kPieces);
  s.fComplete = static_cast<ScriptedHost::TComplete>(in.Byte() % ScriptedHost::kCompleteModes);
  const uint8_t fail = in.Byte();
  s.fFailAtCall = fail < 0x80 ? 0 : fail & 0x3F;  // half of the inputs have no failing call
  const uint8_t code = in.Byte();
  s.fFailCode = kFailures[(code & 0x7F) % (sizeof kFailures / sizeof kFailures[0])];
  s.fFailDelivers = (code & 0x80) != 0;
  const uint8_t lie = in.Byte();
  s.fLieAtCall = lie < 0xE0 ? 0 : lie & 0x1F;
  s.fLieDelta = in.Pick(kLies);
  s.fPortWidth = static_cast<SInt16>(1 + in.Below(160));
  s.fPortHeight = static_cast<SInt16>(1 + in.Below(160));
  s.fPortDepth = in.Pick(kPortDepths);
  s.fScreenPosition =
      Point{static_cast<SInt16>(static_cast<int8_t>(in.Byte())), static_cast<SInt16>(static_cast<int8_t>(in.Byte()))};
  s.fFlagsDuring = in.U32();
  s.fFlagsAfter = in.U32();
  s.fRectA = ReadRect(in, s.fPortWidth, s.fPortHeight);
  s.fRectB = ReadRect(in, s.fPortWidth, s.fPortHeight);
  for (uint8_t& action : s.fActions) action = in.Byte();
  s.fAfter = in.Byte();
  const uint8_t allocation = in.Byte();
  s.fFailAllocation = allocation >= 0xC0 ? allocation - 0xBF : 0;  // the n-th allocation, n from 1 to 64
  s.fTicks = in.U32();
  s.fIdleSteps = in.Byte() % 8;
  s.fScreenDepth = in.Pick(kScreenDepths);
  const bool unknownSize = in.Bit();
  const SInt32 estimate = in.U16();
  s.fEstimate = unknownSize ? -1 : estimate;
  const uint8_t texts = in.Byte();
  s.fText1 = kTexts[texts & 3];
  s.fText2 = kTexts[(texts >> 2) & 3];
  s.fCode1 = in.U32();
  s.fCode2 = QEL_FOURCC('P', 'N', 'G', 'f');
  s.fOption = in.Byte();
  s.fFixChecksums = in.Byte() % 4 != 3;
  return s;
}

// Rewrites the checksum of every whole chunk after the signature, so that mutated data get
// past libpng's checksum test to the code behind it (a quarter of the inputs keep theirs).
void FixChecksums(std::vector<uint8_t>& d) {
  static const auto sTable = [] {
    std::vector<uint32_t> table(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  size_t at = 8;
  while (at + 12 <= d.size()) {
    const uint32_t length = uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
    if (length > d.size() - at - 12) break;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = at + 4; i < at + 8 + length; ++i) crc = sTable[(crc ^ d[i]) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    const size_t end = at + 8 + length;
    d[end] = static_cast<uint8_t>(crc >> 24);
    d[end + 1] = static_cast<uint8_t>(crc >> 16);
    d[end + 2] = static_cast<uint8_t>(crc >> 8);
    d[end + 3] = static_cast<uint8_t>(crc);
    at = end + 4;
  }
}

// The image as a host shows it once the decode is over: drawn at its own size, with no
// display flags, into a new port of that size (at most 256 pixels each way) at depth 32.
std::vector<uint8_t> FinalImage(const PngBundle& png, QelPluginRef object, const Rect& imageRect) {
  const SInt16 width = static_cast<SInt16>(std::min<int32_t>(imageRect.right, 256));
  const SInt16 height = static_cast<SInt16>(std::min<int32_t>(imageRect.bottom, 256));
  if (width <= 0 || height <= 0) return {};
  GrafPtr saved = nullptr;
  GetPort(&saved);
  CGrafPtr port = nullptr;
  QEL_FUZZ_CHECK(QelNewWindowPort(width, height, 32, Point{0, 0}, &port) == noErr, "no port for the final image");
  SetPort(port);
  png.SetObjectDisplayFlags(object, 0);
  const Rect hostRect{0, 0, height, width};
  png.DisplayObject(object, &hostRect, 0);
  PixMapHandle pm = GetPortPixMap(port);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  std::vector<uint8_t> pixels(base, base + static_cast<size_t>(GetPixRowBytes(pm)) * static_cast<size_t>(height));
  SetPort(saved);
  QelDisposeWindowPort(port);
  return pixels;
}

// An animation's frames as stored: each frame's rectangle, delay and disposal, then the bytes
// of its world and of its mask. What a window shows of an animation depends on how far the
// host has played it, so two decodes of one animation are compared by their frames.
std::vector<uint8_t> AnimationFrames(const PngBundle& png, QelPluginRef object) {
  std::vector<uint8_t> bytes;
  SInt16 count = 0;
  if (png.CountObjectFrames(object, &count) != noErr || png.fFrames.GetFrameGWorld == nullptr) return bytes;
  auto append = [&bytes](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  auto appendWorld = [&](GWorldPtr world) {
    if (world == nullptr) return;
    PixMapHandle pm = GetGWorldPixMap(world);
    const Rect bounds = (*pm)->bounds;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    const size_t rowBytes = (bounds.right - bounds.left) * ((*pm)->pixelSize / 8u);
    for (int y = 0; y < bounds.bottom - bounds.top; ++y) append(base + y * size_t(GetPixRowBytes(pm)), rowBytes);
  };
  for (SInt16 k = 0; k < count; ++k) {
    QelPluginFrameInfo info = {};
    if (png.GetObjectFrameInfo(object, k, &info) != noErr) continue;
    append(&info.bounds, sizeof info.bounds);
    append(&info.delayTicks, sizeof info.delayTicks);
    append(&info.disposal, sizeof info.disposal);
    appendWorld(png.fFrames.GetFrameGWorld(object, k));
    appendWorld(png.fFrames.GetFrameMaskGWorld(object, k));
  }
  return bytes;
}

bool IsAnimated(const PngBundle& png, QelPluginRef object) {
  Boolean looping = 0;
  SInt16 loops = 0;
  return png.GetObjectLooping(object, &looping, &loops) == noErr && looping;
}

// The same data decoded by a host that delivers everything at once and does nothing else.
std::vector<uint8_t> PlainDecodeImage(const PngBundle& png, const std::vector<uint8_t>& data, const Rect& imageRect) {
  ScriptedHost host;
  host.fData = data;
  QelPluginRef object = nullptr;
  QEL_FUZZ_CHECK(png.MakeNewObject(png.fBundle, ScriptedHost::Calls(), 0, 0, "", "", &object) == noErr,
                 "no object for the plain decode");
  host.Serve(object);
  png.DecodeObject(object);
  std::vector<uint8_t> pixels =
      IsAnimated(png, object) ? AnimationFrames(png, object) : FinalImage(png, object, imageRect);
  png.FreeObject(object);
  return pixels;
}

class DecodeRun {
 public:
  DecodeRun(const PngBundle& png, const TSettings& settings, std::vector<uint8_t> data)
      : fPng(png), fSettings(settings) {
    fHost.fData = std::move(data);
  }
  ~DecodeRun();
  void Run();

 private:
  void Act(uint8_t action, bool decoding);
  void Display(const Rect& hostRect);
  void CheckQueries(bool decoding);
  bool ExpectedRect(Rect& rect) const;

  const PngBundle& fPng;
  const TSettings& fSettings;
  ScriptedHost fHost;
  CGrafPtr fPort = nullptr;
  QelPluginRef fObject = nullptr;
  UInt32 fFlags = 0;
  UInt32 fTicks = 0;
};

DecodeRun::~DecodeRun() {
  if (fObject != nullptr) fPng.FreeObject(fObject);
  if (fPort != nullptr) QelDisposeWindowPort(fPort);
}

// A display must leave every pixel of the port outside the display rectangle alone.
void DecodeRun::Display(const Rect& hostRect) {
  PixMapHandle pm = GetPortPixMap(fPort);
  const Rect bounds = (*pm)->bounds;
  const size_t rowBytes = static_cast<size_t>(GetPixRowBytes(pm));
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
  const int32_t height = int32_t{bounds.bottom} - bounds.top;
  const std::vector<uint8_t> before(base, base + rowBytes * static_cast<size_t>(height));

  Rect displayRect{0, 0, 0, 0};
  fPng.GetObjectDisplayRect(fObject, &hostRect, &displayRect);
  const OSErr err = fPng.DisplayObject(fObject, &hostRect, fSettings.fOption);
  Trace("  display into %d,%d,%d,%d (shown at %d,%d,%d,%d) flags %x: %d", hostRect.top, hostRect.left, hostRect.bottom,
        hostRect.right, displayRect.top, displayRect.left, displayRect.bottom, displayRect.right, fFlags, err);
  QEL_FUZZ_CHECK(err == noErr || err == memFullErr || err == paramErr, "QelPluginDisplayObject returned %d", err);

  const int depth = (*pm)->pixelSize;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t v = bounds.top + y;
    const bool rowInside = v >= displayRect.top && v < displayRect.bottom;
    const uint8_t* was = before.data() + static_cast<size_t>(y) * rowBytes;
    const uint8_t* now = base + static_cast<size_t>(y) * rowBytes;
    if (std::memcmp(was, now, rowBytes) == 0) continue;
    for (size_t i = 0; i < rowBytes; ++i) {
      if (was[i] == now[i]) continue;
      // The pixels that share this byte; any of them inside the display rectangle may change.
      const int32_t first = static_cast<int32_t>(i * 8 / static_cast<size_t>(depth));
      const int32_t last = static_cast<int32_t>(((i + 1) * 8 - 1) / static_cast<size_t>(depth));
      const bool inside =
          rowInside && bounds.left + last >= displayRect.left && bounds.left + first < displayRect.right;
      QEL_FUZZ_CHECK(inside,
                     "a display into %d,%d,%d,%d (display rectangle %d,%d,%d,%d, flags %x) changed byte %zu of "
                     "port row %d, outside the display rectangle",
                     hostRect.top, hostRect.left, hostRect.bottom, hostRect.right, displayRect.top, displayRect.left,
                     displayRect.bottom, displayRect.right, fFlags, i, static_cast<int>(v));
    }
  }
}

// The image rectangle of the data's header: the first IHDR chunk found walking the chunks
// after the signature, as libpng walks them. False when there is none.
bool DecodeRun::ExpectedRect(Rect& rect) const {
  const std::vector<uint8_t>& d = fHost.fData;
  auto be32 = [&](size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
  };
  size_t at = 8;
  while (at + 16 <= d.size()) {
    if (std::memcmp(d.data() + at + 4, "IHDR", 4) == 0) {
      rect = Rect{0, 0, static_cast<SInt16>(be32(at + 12)), static_cast<SInt16>(be32(at + 8))};
      return true;
    }
    at += 12 + static_cast<size_t>(be32(at));
  }
  return false;
}

void DecodeRun::CheckQueries(bool decoding) {
  OSErr renderingError = 12345;
  fPng.GetObjectRenderingError(fObject, &renderingError);
  if (decoding) {
    QEL_FUZZ_CHECK(renderingError == kQelErrNotFinished, "during the decode the rendering error is %d", renderingError);
  } else if (!fHost.fRenderingDone.empty()) {
    QEL_FUZZ_CHECK(renderingError == fHost.fRenderingDone.back(), "the rendering error is %d, the host was told %d",
                   renderingError, fHost.fRenderingDone.back());
  }
  const UInt32 flags = fPng.GetObjectDisplayFlags(fObject);
  QEL_FUZZ_CHECK(flags == fFlags, "the display flags are %x, %x was set", flags, fFlags);
  const Boolean dimensions = fPng.HaveObjectDimensions(fObject);
  QEL_FUZZ_CHECK(dimensions == (fHost.fGotRects.empty() ? 0 : 1), "dimensions %d after %zu gotRect calls", dimensions,
                 fHost.fGotRects.size());
}

void DecodeRun::Act(uint8_t action, bool decoding) {
  switch (action % 16) {
    case 2: Display(fSettings.fRectA); break;
    case 3: Display(fSettings.fRectB); break;
    case 4:
      fFlags = fSettings.fFlagsDuring;
      fPng.SetObjectDisplayFlags(fObject, fFlags);
      Display(fSettings.fRectA);
      break;
    case 5:
      fFlags = fSettings.fFlagsDuring | kDisplayProgressive;
      fPng.SetObjectDisplayFlags(fObject, fFlags);
      Display(fSettings.fRectA);
      break;
    case 6:
      fTicks += 1 + action / 16 * 7;
      QelSetTickCount(fTicks);
      QEL_FUZZ_CHECK(fPng.IdleObject(fObject, &fSettings.fRectA, fSettings.fOption) == noErr ||
                         !decoding,  // after the decode an idle may draw, and drawing may run out of memory
                     "QelPluginIdleObject failed during the decode");
      break;
    case 7: {
      EventRecord event{mouseDown, 0, fTicks, Point{1, 1}, 0};
      fPng.HandleObjectClick(fObject, &fSettings.fRectA, &event);
      break;
    }
    case 8: {
      Rect displayRect{7, 7, 7, 7};
      fPng.GetObjectDisplayRect(fObject, &fSettings.fRectB, &displayRect);
      CheckQueries(decoding);
      break;
    }
    case 9: {
      UInt32 type = 0;
      Handle picture = nullptr;
      const OSErr err = fPng.GetObjectData(fObject, &type, &picture);
      Trace("  picture: %d, %p", err, static_cast<void*>(picture));
      QEL_FUZZ_CHECK((err == noErr) == (picture != nullptr), "GetObjectData answered %d with %p", err,
                     static_cast<void*>(picture));
      if (err == noErr && picture != nullptr) {
        QEL_FUZZ_CHECK(type == QEL_FOURCC('P', 'I', 'C', 'T'), "GetObjectData handed out %08x", type);
        QEL_FUZZ_CHECK(GetHandleSize(picture) >= 10, "a picture of %d bytes", static_cast<int>(GetHandleSize(picture)));
        KillPicture(reinterpret_cast<PicHandle>(picture));
      }
      break;
    }
    case 10: {
      DragRef drag = nullptr;
      if (QelNewDrag(&drag) != noErr) break;
      Boolean imageSet = 2;
      const OSErr err = fPng.PrepareDrag(fObject, drag, 1, &fSettings.fRectA, (action & 0x10) ? nullptr : &imageSet);
      Trace("  drag: %d, image %d", err, imageSet);
      QEL_FUZZ_CHECK(fPng.CleanupDrag(fObject) == noErr, "QelPluginCleanupDrag failed");
      QelDisposeDrag(drag);
      break;
    }
    case 11: {
      const UInt32 maxChars = action / 16 * 20;
      std::vector<char> comment(maxChars + 1, '\x7F');
      fPng.GetObjectComment(fObject, comment.data(), maxChars);
      QEL_FUZZ_CHECK(std::find(comment.begin(), comment.end(), '\0') != comment.end(),
                     "a comment of at most %u characters was not terminated", maxChars);
      break;
    }
    case 12:
      fFlags = fSettings.fFlagsAfter;
      fPng.SetObjectDisplayFlags(fObject, fFlags);
      break;
    case 13:
      fFlags ^= kDisplayProgressive;
      fPng.SetObjectDisplayFlags(fObject, fFlags);
      Display(fSettings.fRectB);
      break;
    case 14: CheckQueries(decoding); break;
    case 15:
      Display(fSettings.fRectA);
      Display(fSettings.fRectA);
      break;
    default: break;
  }
}

void DecodeRun::Run() {
  const TSettings& s = fSettings;
  Trace("%zu bytes; pieces %d %d %d %d, complete mode %d, failing call %u with %d%s, lie at %u by %d",
        fHost.fData.size(), static_cast<int>(s.fPieces[0]), static_cast<int>(s.fPieces[1]),
        static_cast<int>(s.fPieces[2]), static_cast<int>(s.fPieces[3]), s.fComplete, s.fFailAtCall, s.fFailCode,
        s.fFailDelivers ? " after delivering" : "", s.fLieAtCall, static_cast<int>(s.fLieDelta));
  std::copy(std::begin(s.fPieces), std::end(s.fPieces), fHost.fPieces);
  fHost.fCompleteMode = s.fComplete;
  fHost.fFailAtCall = s.fFailAtCall;
  fHost.fFailCode = s.fFailCode;
  fHost.fFailDelivers = s.fFailDelivers;
  fHost.fLieAtCall = s.fLieAtCall;
  fHost.fLieDelta = s.fLieDelta;
  fHost.fEstimate = s.fEstimate;
  fTicks = s.fTicks;
  QelSetTickCount(fTicks);

  QEL_FUZZ_CHECK(QelNewWindowPort(s.fPortWidth, s.fPortHeight, s.fPortDepth, s.fScreenPosition, &fPort) == noErr,
                 "no window port of %d x %d at depth %d", s.fPortWidth, s.fPortHeight, s.fPortDepth);
  SetPort(fPort);

  if (s.fFailAllocation > 0) QelFailAllocationAfter(s.fFailAllocation);
  const OSErr made =
      fPng.MakeNewObject(fPng.fBundle, ScriptedHost::Calls(), s.fCode1, s.fCode2, s.fText1, s.fText2, &fObject);
  Trace("made: %d", made);
  if (made != noErr) {
    QEL_FUZZ_CHECK(fObject == nullptr, "QelPluginMakeNewObject failed with %d and handed out an object", made);
    QEL_FUZZ_CHECK(made == memFullErr || made == paramErr, "QelPluginMakeNewObject failed with %d", made);
    return;
  }
  QEL_FUZZ_CHECK(fObject != nullptr, "QelPluginMakeNewObject succeeded without an object");
  fHost.Serve(fObject);
  CheckQueries(true);

  fHost.fOnCall = [this](uint32_t call) {
    const uint8_t action = fSettings.fActions[(call - 1) % 8];
    Trace(" data call %u, action %d", call, action % 16);
    Act(action, true);
  };
  const OSErr decoded = fPng.DecodeObject(fObject);
  fHost.fOnCall = nullptr;
  Trace("decoded: %d after %u data calls; renderingDone %zu times%s", decoded, fHost.fCalls,
        fHost.fRenderingDone.size(), fHost.fFailed ? ", the host failed once" : "");

  // What the host was told and what the entry point returned.
  // libpng may call the info callback again on some damaged data; every report must still
  // give the header's size.
  if (!fHost.fGotRects.empty() && !fHost.fLied) {
    Rect expected;
    QEL_FUZZ_CHECK(ExpectedRect(expected), "gotRect without an image header in the data");
    for (const Rect& got : fHost.fGotRects) {
      QEL_FUZZ_CHECK(std::memcmp(&got, &expected, sizeof got) == 0,
                     "the host was told the rectangle %d,%d,%d,%d for an image header of %d,%d,%d,%d", got.top,
                     got.left, got.bottom, got.right, expected.top, expected.left, expected.bottom, expected.right);
    }
  }
  QEL_FUZZ_CHECK(fHost.fRenderingDone.size() <= 1, "renderingDone came %zu times", fHost.fRenderingDone.size());
  if (fHost.fRenderingDone.empty()) {
    // Only a host failure in the first fill of the cache ends a decode before it renders (a
    // count above the request is one, -50).
    QEL_FUZZ_CHECK((fHost.fFailed && decoded == fHost.fFailCode && fHost.fFailCode != kQelErrDataEnded) ||
                       (fHost.fLiedOver && decoded == paramErr),
                   "the decode returned %d without telling the host (host failed %d with %d)", decoded, fHost.fFailed,
                   fHost.fFailCode);
  } else {
    const OSErr told = fHost.fRenderingDone.front();
    QEL_FUZZ_CHECK(IsConvertedOutcome(told), "the host was told %d", told);
    QEL_FUZZ_CHECK((decoded == noErr) == (told == noErr), "the decode returned %d, the host was told %d", decoded,
                   told);
    QEL_FUZZ_CHECK(decoded == Converted(told, true) || decoded == Converted(told, false),
                   "the decode returned %d, the host was told %d", decoded, told);
    if (fHost.fLiedOver) {
      QEL_FUZZ_CHECK(told == paramErr, "a host count above the request ended the decode with %d", told);
    } else if (fHost.fFailed && fHost.fFailCode != kQelErrDataEnded) {
      QEL_FUZZ_CHECK(told == Converted(fHost.fFailCode, true) || told == Converted(fHost.fFailCode, false),
                     "the host failed with %d and was told %d", fHost.fFailCode, told);
    }
  }

  // After the decode, as a host goes on.
  CheckQueries(false);
  fFlags = s.fFlagsAfter;
  fPng.SetObjectDisplayFlags(fObject, fFlags);
  Display(s.fRectB);
  for (int i = 0; i < 8; ++i) {
    if (s.fAfter & (1u << i)) Act(s.fActions[i], false);
  }
  for (int i = 0; i < s.fIdleSteps; ++i) Act(6 + 16 * static_cast<uint8_t>(i), false);
  CheckQueries(false);
  QelClearAllocationFailure();

  // How the host delivers the bytes, and what it does meanwhile, must not change the image:
  // the same data given all at once decode to the same pixels. (Unless the host broke its
  // contract, failed, or memory ran out.)
  const bool piecewise = std::any_of(std::begin(s.fPieces), std::end(s.fPieces), [](SInt32 p) { return p > 0; });
  const bool completeLie =
      piecewise && (s.fComplete == ScriptedHost::kCompleteSticky || s.fComplete == ScriptedHost::kCompleteAlways);
  if (fHost.fGotRects.empty() || fHost.fFailed || fHost.fLied || completeLie || s.fFailAllocation != 0) return;
  const Rect imageRect = fHost.fGotRects.front();
  const std::vector<uint8_t> shown =
      IsAnimated(fPng, fObject) ? AnimationFrames(fPng, fObject) : FinalImage(fPng, fObject, imageRect);
  const std::vector<uint8_t> plain = PlainDecodeImage(fPng, fHost.fData, imageRect);
  if (shown != plain) {
    size_t i = 0;
    while (i < shown.size() && i < plain.size() && shown[i] == plain[i]) ++i;
    QEL_FUZZ_CHECK(false,
                   "the image decoded on this schedule differs from the same data delivered at once, first at byte "
                   "%zu of %zu (%02x, at once %02x)",
                   i, shown.size(), i < shown.size() ? shown[i] : 0, i < plain.size() ? plain[i] : 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PngBundle& png = PngBundle::Get();
  const size_t imageSize = size > kSettingsSize ? size - kSettingsSize : 0;
  TByteReader in(data + imageSize, size - imageSize);
  const TSettings settings = ReadSettings(in);

  const SInt64 worldLimit = QelGetGWorldByteLimit();
  QelSetGWorldByteLimit(kWorldLimit);
  QelSetMainScreenDepth(settings.fScreenDepth);
  const TLiveCounts before = TLiveCounts::Now();
  {
    std::vector<uint8_t> image(data, data + imageSize);
    if (settings.fFixChecksums) FixChecksums(image);
    DecodeRun run(png, settings, std::move(image));
    run.Run();
  }
  QelClearAllocationFailure();
  before.CheckSameAs("a decode through the host path");
  QelSetGWorldByteLimit(worldLimit);
  QelSetMainScreenDepth(32);
  return 0;
}
