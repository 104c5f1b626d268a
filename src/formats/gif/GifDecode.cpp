// The GIF decode: giflib's records read one by one, each image a frame, each extension applied
// to the image or frame it belongs to.
#include <cstring>

#include "gif/GifDecoder.h"
#include "gif/GifFrames.h"
#include "gif/GifLzw.h"
#include "gif/GifReader.h"
#include "gif/QelGifPlugin.h"
#include "image/QelFrameWriter.h"
#include "plugin/QelErrors.h"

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
};

QelImagePlugin::TDisposalMethod DisposalOf(int mode) {
  switch (mode) {
    case DISPOSE_BACKGROUND: return QelImagePlugin::kDisposeToBackground;
    case DISPOSE_PREVIOUS: return QelImagePlugin::kDisposeToPrevious;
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

// The frame of one image: 8-bit indices in the image's table, a 1-bit mask when the control
// extension names a transparent index, and the control extension's settings.
TFrameSpec FrameSpecOf(const GifImageDesc& desc, const TGifDecodeState& state, CTabHandle table,
                       SInt16 transparentIndex) {
  TFrameSpec spec;
  spec.fWidth = static_cast<SInt16>(desc.Width);
  spec.fHeight = static_cast<SInt16>(desc.Height);
  spec.fPosition = Point{static_cast<SInt16>(desc.Top), static_cast<SInt16>(desc.Left)};
  spec.fDepth = 8;
  spec.fMaskDepth = transparentIndex >= 0 ? 1 : 0;
  spec.fColorTable = table;
  spec.fTransparentIndex = transparentIndex;
  if (state.hasControl) {
    spec.fDelayTicks = static_cast<UInt32>(FrameDelayTicks(static_cast<UInt16>(state.control.DelayTime)));
    spec.fDisposal = DisposalOf(state.control.DisposalMode);
    spec.fUserInput = state.control.UserInputFlag ? 1 : 0;
  }
  return spec;
}

// One image of the file becomes a frame. The first frame is there from the start and fills
// in as its rows arrive; a later one joins the image only once it is whole.
void ReadImage(TGifReader& reader, TGifLzwReader& lzw, QelGifPlugin& plugin, TGifDecodeState& state,
               StGifBlock& line) {
  GifFileType* gif = reader.File();
  reader.ReadImageDescriptor();
  const GifImageDesc desc = gif->Image;
  const SInt16 transparentIndex =
      state.hasControl && state.control.TransparentColor >= 0 && state.control.TransparentColor <= 255
          ? static_cast<SInt16>(state.control.TransparentColor)
          : SInt16{-1};
  const SInt32 width = desc.Width;
  const SInt32 height = desc.Height;
  if (width <= 0 || height <= 0 || desc.Left < 0 || desc.Top < 0 || desc.Left + width > gif->SWidth ||
      desc.Top + height > gif->SHeight)
    qel::Throw(kQelErrDecodeFailed);

  // Images without a table of their own share one table made from the global one.
  StGifColorTable local;
  if (desc.ColorMap != nullptr) local.Make(desc.ColorMap);
  else if (state.globalTable.Get() == nullptr) state.globalTable.Make(gif->SColorMap);
  const StGifColorTable& table = desc.ColorMap != nullptr ? local : state.globalTable;
  TFrameSpec spec = FrameSpecOf(desc, state, table.Get(), transparentIndex);
  spec.fAside = plugin.fFrameCount > 0;
  spec.fAlwaysInBudget = 1;  // a GIF's first frame too: the logical screen may be huge
  StFrameWriter frame(plugin, spec);  // -108 past the frames' budget
  state.hasControl = false;
  line.Reserve(width);
  TGifRowOrder order(height, desc.Interlace);
  SInt32 row = 0;
  lzw.Start();
  while (order.Next(row)) {
    lzw.Read(line.Bytes(), width);
    frame.WriteIndexRow(static_cast<SInt16>(row), line.Bytes(), width);
    frame.ReportRows(static_cast<SInt16>(row), static_cast<SInt16>(row + 1));  // nothing while aside
  }
  lzw.Finish();
  if (spec.fAside) frame.Attach();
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
  if (gif->SWidth < 1 || gif->SHeight < 1 || gif->SWidth > kGifMaxSide || gif->SHeight > kGifMaxSide)
    qel::Throw(kQelErrDecodeFailed);
  const Rect screen = {0, 0, static_cast<SInt16>(gif->SHeight), static_cast<SInt16>(gif->SWidth)};
  plugin.SetDisplayRect(screen);

  TGifDecodeState state;
  StGifBlock line;
  TGifLzwReader lzw(reader);
  StAnimationStart animation(plugin, state);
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
  if (plugin.fFrameCount == 0) qel::Throw(kQelErrDecodeFailed);
}
