// The GIF decode: giflib's records read one by one, each image a frame, each extension applied
// to the image or frame it belongs to.
#include <cstring>

#include "gif/GifDecoder.h"
#include "gif/GifFrames.h"
#include "gif/GifLzw.h"
#include "gif/GifReader.h"
#include "gif/QelGifPlugin.h"
#include "image/FrameDelays.h"
#include "image/FrameLimits.h"
#include "image/QelFrameWriter.h"
#include "plugin/QelErrors.h"
#include "util/StMemoryBlock.h"

namespace {

constexpr SInt32 kCommentCapacity = 255;

// What the decode carries from one record to the next.
struct TGifDecodeState {
  // The graphic control extension waiting for the next image; it applies to that one only.
  bool hasControl = false;
  GraphicsControlBlock control = {};
  // The NETSCAPE2.0 loop count, when the file has one.
  bool hasLoopCount = false;
  UInt16 loopCount = 0;
  // The table of the images that have none of their own, made for the first of them.
  StGifColorTable globalTable;
  // The comments so far, joined, as many characters as the object keeps.
  char comment[kCommentCapacity + 1] = {};
  SInt32 commentLength = 0;
  // The image's rectangle, reported once the first image's descriptor is read.
  bool imageReported = false;
  Rect image = {0, 0, 0, 0};
};

// The part of an image of the file that lies inside the image's rectangle, in image
// coordinates (the image starts at 0, 0 and images cannot start before it); empty when the
// image has no size or lies wholly outside.
struct TGifVisible {
  SInt32 left, top, width, height;
  bool Empty() const { return width <= 0 || height <= 0; }
};

TGifVisible VisiblePart(const GifImageDesc& desc, const Rect& image) {
  const SInt32 right = desc.Left + desc.Width < image.right ? desc.Left + desc.Width : image.right;
  const SInt32 bottom = desc.Top + desc.Height < image.bottom ? desc.Top + desc.Height : image.bottom;
  return TGifVisible{desc.Left, desc.Top, right - desc.Left, bottom - desc.Top};
}

// The image's rectangle: the logical screen, grown to hold the first image (as Chromium shows
// files whose first frame reaches past the screen), at most 32767 a side.
void ReportImage(QelGifPlugin& plugin, TGifDecodeState& state, const GifFileType& gif, const GifImageDesc* first) {
  SInt32 right = gif.SWidth, bottom = gif.SHeight;
  if (first != nullptr) {
    if (first->Left + first->Width > right) right = first->Left + first->Width;
    if (first->Top + first->Height > bottom) bottom = first->Top + first->Height;
  }
  state.image = Rect{0, 0, static_cast<SInt16>(bottom < kMaxImageSide ? bottom : kMaxImageSide),
                     static_cast<SInt16>(right < kMaxImageSide ? right : kMaxImageSide)};
  state.imageReported = true;
  plugin.SetDisplayRect(state.image);
}

QelImagePlugin::TDisposalMethod DisposalOf(int mode) {
  switch (mode) {
    case DISPOSE_BACKGROUND: return QelImagePlugin::kDisposeToBackground;
    case DISPOSE_PREVIOUS:
    case 4:  // restore to previous, as Chromium, Firefox and Wuffs read it
      return QelImagePlugin::kDisposeToPrevious;
    default: return QelImagePlugin::kDisposeNone;  // 0 (unspecified), 1 (leave in place), others
  }
}

void AppendComment(TGifDecodeState& state, const GifByteType* text, int length, bool startsComment) {
  if (startsComment && state.commentLength > 0 && state.commentLength < kCommentCapacity)
    state.comment[state.commentLength++] = '\n';
  for (int i = 0; i < length && state.commentLength < kCommentCapacity; ++i) {
    // A zero byte would end the comment early; it shows as a space.
    state.comment[state.commentLength++] = text[i] != 0 ? static_cast<char>(text[i]) : ' ';
  }
  state.comment[state.commentLength] = '\0';
}

bool IsLoopApplication(const GifByteType* id, int length) {
  return length == 11 && (std::memcmp(id, "NETSCAPE2.0", 11) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0);
}

void ReadExtension(TGifReader& reader, QelGifPlugin& plugin, TGifDecodeState& state) {
  GifFileType* gif = reader.File();
  int code = 0;
  GifByteType* block = nullptr;
  reader.Check(DGifGetExtension(gif, &code, &block));
  bool first = true;
  bool loopApplication = false;
  bool commented = false;
  if (code == PLAINTEXT_EXT_FUNC_CODE) state.hasControl = false;  // the control was for the text
  while (block != nullptr) {
    const int length = block[0];
    const GifByteType* data = block + 1;
    if (code == GRAPHICS_EXT_FUNC_CODE && first) {
      GraphicsControlBlock control = {};
      // A control block of the wrong length is ignored, as if it were not there.
      if (DGifExtensionToGCB(static_cast<size_t>(length), data, &control) == GIF_OK) {
        state.control = control;
        state.hasControl = true;
      }
    } else if (code == COMMENT_EXT_FUNC_CODE) {
      AppendComment(state, data, length, first);
      commented = true;
    } else if (code == APPLICATION_EXT_FUNC_CODE) {
      if (first) {
        loopApplication = IsLoopApplication(data, length);
      } else if (loopApplication && length >= 3 && data[0] == 1) {
        state.loopCount = static_cast<UInt16>(data[1] | data[2] << 8);
        state.hasLoopCount = true;
      }
    }
    first = false;
    reader.Check(DGifGetExtensionNext(gif, &block));
  }
  if (commented) plugin.SetComment(state.comment);
}

// The frame of one image's visible part: 8-bit indices in the image's table, a 1-bit mask when
// the control extension names a transparent index, and the control extension's settings. The
// delay plays as browsers play it (10 ms or less, or no control extension: 100 ms).
TFrameSpec FrameSpecOf(const TGifVisible& visible, const TGifDecodeState& state, CTabHandle table,
                       SInt16 transparentIndex) {
  TFrameSpec frameSpec;
  frameSpec.fWidth = static_cast<SInt16>(visible.width);
  frameSpec.fHeight = static_cast<SInt16>(visible.height);
  // An image wholly outside may start past what a 16-bit position holds: it then sits at the edge.
  frameSpec.fPosition = Point{static_cast<SInt16>(visible.top < kMaxImageSide ? visible.top : kMaxImageSide),
                              static_cast<SInt16>(visible.left < kMaxImageSide ? visible.left : kMaxImageSide)};
  frameSpec.fDepth = 8;
  frameSpec.fMaskDepth = transparentIndex >= 0 ? 1 : 0;
  frameSpec.fColorTable = table;
  frameSpec.fTransparentIndex = transparentIndex;
  frameSpec.fDelayTicks = static_cast<UInt32>(BrowserDelayTicks(state.hasControl ? state.control.DelayTime : 0, 100));
  if (state.hasControl) {
    frameSpec.fDisposal = DisposalOf(state.control.DisposalMode);
    frameSpec.fUserInput = state.control.UserInputFlag ? 1 : 0;
  }
  return frameSpec;
}

// How far an image's data went: rows delivered whole, and the pixels of the next one when the
// data ended before the image's last pixel.
struct TGifDecoded {
  SInt32 rows = 0;
  SInt32 partial = 0;
  bool complete = true;
};

// Decodes the image's rows in the order the data deliver them, handing each row that lies in
// the visible part to `write` (frame row, indices, count), the last one short when the data
// end early.
template <typename TWrite>
TGifDecoded DecodeRows(TGifLzwReader& lzw, const GifImageDesc& desc, const TGifVisible& visible, StMemoryBlock& line,
                       TWrite write) {
  TGifDecoded decoded;
  const SInt32 width = desc.Width;
  line.Reserve(width);
  TGifRowOrder order(desc.Height, desc.Interlace);
  SInt32 row = 0;
  lzw.Start();
  while (order.Next(row)) {
    const SInt32 got = lzw.Read(line.Bytes(), width);
    if (row < visible.height && got > 0) write(row, line.Bytes(), got < visible.width ? got : visible.width);
    if (got < width) {
      decoded.partial = got;
      decoded.complete = false;
      break;
    }
    ++decoded.rows;
  }
  return decoded;
}

// One image of the file becomes a frame: its part inside the image (a later frame that
// reaches past it is clipped), or an empty frame, shown for its delay, when no part of it is
// inside. The first frame is there from the start and fills in as its rows arrive; a later
// one joins the image once its data have ended. Data that end before the image's last pixel
// keep the pixels decoded, the rest of the frame transparent; a cut file then ends with 1207.
void ReadImage(TGifReader& reader, TGifLzwReader& lzw, QelGifPlugin& plugin, TGifDecodeState& state,
               StMemoryBlock& line) {
  GifFileType* gif = reader.File();
  reader.ReadImageDescriptor();
  const GifImageDesc desc = gif->Image;
  if (desc.Width < 0 || desc.Height < 0 || desc.Left < 0 || desc.Top < 0) qel::Throw(kQelErrDecodeFailed);
  if (!state.imageReported) ReportImage(plugin, state, *gif, &desc);
  const SInt16 transparentIndex =
      state.hasControl && state.control.TransparentColor >= 0 && state.control.TransparentColor <= 255
          ? static_cast<SInt16>(state.control.TransparentColor)
          : SInt16{-1};
  const TGifVisible visible = VisiblePart(desc, state.image);

  // Images without a table of their own share one table made from the global one.
  StGifColorTable local;
  if (desc.ColorMap != nullptr)
    local.Make(desc.ColorMap);
  else if (state.globalTable.Get() == nullptr)
    state.globalTable.Make(gif->SColorMap);
  const StGifColorTable& table = desc.ColorMap != nullptr ? local : state.globalTable;
  TFrameSpec frameSpec = FrameSpecOf(visible, state, table.Get(), transparentIndex);
  frameSpec.fAlwaysInBudget = 1;  // a GIF's first frame too: the logical screen may be huge
  state.hasControl = false;

  if (visible.Empty()) {
    DecodeRows(lzw, desc, visible, line, [](SInt32, const UInt8*, SInt32) {});
    if (lzw.Cut()) qel::Throw(kQelErrDataEnded);
    lzw.Finish();
    plugin.AddEmptyFrame(frameSpec.fPosition, static_cast<SInt32>(frameSpec.fDelayTicks),
                         static_cast<QelImagePlugin::TDisposalMethod>(frameSpec.fDisposal), frameSpec.fUserInput != 0);
    return;
  }
  frameSpec.fAside = plugin.fFrameCount > 0;
  SInt16 index = -1;
  TGifDecoded decoded;
  {
    StFrameWriter frame(plugin, frameSpec);  // -108 past the frames' budget
    decoded = DecodeRows(lzw, desc, visible, line, [&](SInt32 row, const UInt8* indices, SInt32 count) {
      frame.WriteIndexRow(static_cast<SInt16>(row), indices, count);
      frame.ReportRows(static_cast<SInt16>(row), static_cast<SInt16>(row + 1));  // nothing while aside
    });
    // A later frame whose data brought no pixel at all before the file ended adds nothing.
    const bool anything = decoded.complete || !lzw.Cut() || decoded.rows > 0 || decoded.partial > 0;
    if (frameSpec.fAside && anything) frame.Attach();
    index = frame.Index();
  }
  if (!decoded.complete && transparentIndex < 0 && index >= 0) {
    // Undecoded pixels are transparent, as browsers show them: a frame without a mask gets one.
    plugin.SetFrameMask(index,
                        MakeDecodedPixelsMask(frameSpec.fWidth, frameSpec.fHeight, desc.Height, desc.Interlace,
                                              decoded.rows, decoded.partial),
                        1);
    plugin.fFrameBufferBytes += FrameBufferBytes(frameSpec.fWidth, frameSpec.fHeight, 1, 0);
  }
  if (lzw.Cut()) qel::Throw(kQelErrDataEnded);
  lzw.Finish();  // what is left of the data, once the frame is in the image
}

// Makes the image an animation when it has more than one frame, however the decode ended.
class StAnimationStart {
 public:
  StAnimationStart(QelGifPlugin& plugin, const TGifDecodeState& state) : fPlugin(plugin), fState(state) {}
  ~StAnimationStart() {
    if (fPlugin.fFrameCount < 2) return;
    SInt16 passes = 1;  // without a loop count the frames play once
    if (fState.hasLoopCount)
      passes = fState.loopCount == 0 ? SInt16{0} : static_cast<SInt16>(static_cast<UInt16>(fState.loopCount + 1));
    fPlugin.SetLooping(1, passes);
  }
  StAnimationStart(const StAnimationStart&) = delete;
  StAnimationStart& operator=(const StAnimationStart&) = delete;

 private:
  QelGifPlugin& fPlugin;
  const TGifDecodeState& fState;
};

}  // namespace

bool IsGifSignature(const char* bytes) {
  return std::memcmp(bytes, "GIF87a", kGifSignatureSize) == 0 || std::memcmp(bytes, "GIF89a", kGifSignatureSize) == 0;
}

void DecodeGif(QelGifPlugin& plugin) {
  TGifReader reader(plugin);
  reader.Open();
  GifFileType* gif = reader.File();
  if (gif->SWidth < 1 || gif->SHeight < 1 || gif->SWidth > kMaxImageSide || gif->SHeight > kMaxImageSide)
    qel::Throw(kQelErrDecodeFailed);

  TGifDecodeState state;
  StMemoryBlock line;
  TGifLzwReader lzw(reader);
  StAnimationStart animation(plugin, state);
  try {
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      reader.Check(DGifGetRecordType(gif, &type));
      if (type == TERMINATE_RECORD_TYPE) break;
      if (type == IMAGE_DESC_RECORD_TYPE)
        ReadImage(reader, lzw, plugin, state, line);
      else if (type == EXTENSION_RECORD_TYPE)
        ReadExtension(reader, plugin, state);
      else
        qel::Throw(kQelErrDecodeFailed);
    }
  } catch (...) {
    // A file that ends or fails before its first image still has its screen's size.
    if (!state.imageReported) ReportImage(plugin, state, *gif, nullptr);
    throw;
  }
  if (!state.imageReported) ReportImage(plugin, state, *gif, nullptr);
  if (plugin.fFrameCount == 0) qel::Throw(kQelErrDecodeFailed);
}
