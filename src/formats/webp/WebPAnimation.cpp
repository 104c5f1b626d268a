// An animated WebP file: the bytes gathered as they arrive, libwebp's demuxer run over what has
// come, and each frame decoded (into a frame aside) and added once its data are complete.
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/FrameDelays.h"
#include "image/FrameLimits.h"
#include "image/QelImagePlugin.h"
#include "plugin/QelErrors.h"
#include "webp/WebPDecoder.h"
#include "webp/WebPFrames.h"
#include "webp/WebPKinds.h"

namespace {

// The demuxer reads what has come of the file from its start each time: the file is gathered in
// pieces of a quarter of what has come (at least kSmallestPiece, at most kLargestPiece), so a
// long file is parsed a few dozen times, not once per piece.
constexpr SInt32 kSmallestPiece = 16384;
constexpr SInt32 kLargestPiece = 4 << 20;
constexpr int kLosslessFormat = 2;

class StDemuxer {
 public:
  StDemuxer(const StWebPBlock& file, WebPDemuxState& state) {
    const WebPData data = {file.Bytes(), static_cast<size_t>(file.Size())};
    fDemuxer = WebPDemuxPartial(&data, &state);
  }
  ~StDemuxer() { WebPDemuxDelete(fDemuxer); }
  StDemuxer(const StDemuxer&) = delete;
  StDemuxer& operator=(const StDemuxer&) = delete;

  WebPDemuxer* Get() const { return fDemuxer; }

 private:
  WebPDemuxer* fDemuxer;
};

class StFrameIterator {
 public:
  StFrameIterator() { std::memset(&fIterator, 0, sizeof fIterator); }
  ~StFrameIterator() { WebPDemuxReleaseIterator(&fIterator); }
  StFrameIterator(const StFrameIterator&) = delete;
  StFrameIterator& operator=(const StFrameIterator&) = delete;

  WebPIterator fIterator;
};

// Makes the image an animation when it has more than one frame, however the decode ended.
class StAnimationStart {
 public:
  explicit StAnimationStart(QelImagePlugin& plugin) : fPlugin(plugin) {}
  ~StAnimationStart() {
    if (fPlugin.fFrameCount < 2) return;
    // The loop count is the number of passes; 0 plays on without end.
    fPlugin.SetLooping(1, static_cast<SInt16>(fLoopCount));
  }
  StAnimationStart(const StAnimationStart&) = delete;
  StAnimationStart& operator=(const StAnimationStart&) = delete;

  UInt16 fLoopCount = 0;

 private:
  QelImagePlugin& fPlugin;
};

// Decodes one complete frame into a frame aside, which joins the image once it decoded.
void AddFrame(QelImagePlugin& plugin, const WebPIterator& frame) {
  if (frame.width < 1 || frame.height < 1 || frame.width > kMaxImageSide || frame.height > kMaxImageSide ||
      frame.x_offset < 0 || frame.y_offset < 0)
    qel::Throw(kQelErrDecodeFailed);
  if (plugin.fFrameCount >= kMaxFrameCount) qel::Throw(memFullErr);
  const SInt16 width = static_cast<SInt16>(frame.width);
  const SInt16 height = static_cast<SInt16>(frame.height);
  const bool alpha = frame.has_alpha != 0;
  const bool blended = frame.blend_method == WEBP_MUX_BLEND;

  // Besides the frame (which the frame writer holds to the budget), libwebp keeps a lossless
  // frame's pixels whole while it decodes it: that is held to the budget first.
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK ||
      features.width != frame.width || features.height != frame.height)
    qel::Throw(kQelErrDecodeFailed);
  const UInt64 frameBytes = FrameBufferBytes(width, height, 32, alpha && blended ? 8 : 0);
  // An animation's frames are held to the budget from the first on, as GIF's are.
  CheckBufferRoom(plugin, frameBytes + (features.format == kLosslessFormat ? UInt64(width) * UInt64(height) * 4 : 0),
                  true);

  TWebPFrameSpec frameSpec;
  frameSpec.fWidth = width;
  frameSpec.fHeight = height;
  frameSpec.fPosition = Point{static_cast<SInt16>(frame.y_offset), static_cast<SInt16>(frame.x_offset)};
  frameSpec.fWithMask = alpha && blended;
  // Durations are milliseconds; 10 or less play as 100, as browsers play them.
  frameSpec.fDelayTicks =
      static_cast<UInt32>(BrowserDelayTicks(frame.duration < 0 ? 0 : static_cast<UInt32>(frame.duration), 1000));
  frameSpec.fDisposal = frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? QelImagePlugin::kDisposeToBackground
                                                                            : QelImagePlugin::kDisposeNone;
  frameSpec.fAlwaysInBudget = true;
  StWebPFrame added(plugin, frameSpec, true);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) qel::Throw(kQelErrDecodeFailed);
  config.output.colorspace = MODE_ARGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = added.Pixels();
  config.output.u.RGBA.stride = added.RowBytes();
  config.output.u.RGBA.size = static_cast<size_t>(added.RowBytes()) * static_cast<size_t>(height);
  const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  // A complete frame's data that libwebp finds short are damaged, not cut.
  if (status == VP8_STATUS_OUT_OF_MEMORY) qel::Throw(memFullErr);
  if (status != VP8_STATUS_OK) qel::Throw(kQelErrDecodeFailed);
  // A frame drawn without blending replaces what lies under it: its transparent pixels show
  // the composition's white.
  added.FinishRows(0, height,
                   frameSpec.fWithMask ? TWebPAlpha::kMask
                   : alpha             ? TWebPAlpha::kFlatten
                                       : TWebPAlpha::kOpaque);
  added.Attach();
}

}  // namespace

void DecodeWebPAnimation(QelImagePlugin& plugin, TWebPInput& input, TWebPChunkWalk& walk, StWebPBlock& file) {
  // Refused before the demuxer or any frame sees it.
  if (walk.CanvasWidth() > UInt32(kMaxImageSide) || walk.CanvasHeight() > UInt32(kMaxImageSide))
    qel::Throw(kQelErrDecodeFailed);
  StAnimationStart animation(plugin);
  bool haveCanvas = false;
  int framesAdded = 0;
  for (;;) {
    WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
    StDemuxer demuxer(file, state);
    if (state == WEBP_DEMUX_PARSE_ERROR) qel::Throw(kQelErrDecodeFailed);
    if (demuxer.Get() != nullptr && state != WEBP_DEMUX_PARSING_HEADER) {
      if (!haveCanvas) {
        const UInt32 width = WebPDemuxGetI(demuxer.Get(), WEBP_FF_CANVAS_WIDTH);
        const UInt32 height = WebPDemuxGetI(demuxer.Get(), WEBP_FF_CANVAS_HEIGHT);
        if (width < 1 || height < 1 || width > UInt32(kMaxImageSide) || height > UInt32(kMaxImageSide))
          qel::Throw(kQelErrDecodeFailed);
        plugin.SetDisplayRect(Rect{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)});
        haveCanvas = true;
      }
      // The loop count is the ANIM chunk's, which may not have arrived with the header: the
      // demuxer tells its default until it has, so it is taken again from every later parse.
      animation.fLoopCount = static_cast<UInt16>(WebPDemuxGetI(demuxer.Get(), WEBP_FF_LOOP_COUNT));
      for (;;) {
        StFrameIterator frame;
        if (!WebPDemuxGetFrame(demuxer.Get(), framesAdded + 1, &frame.fIterator) || !frame.fIterator.complete) break;
        AddFrame(plugin, frame.fIterator);
        ++framesAdded;
      }
      if (state == WEBP_DEMUX_DONE) {
        if (framesAdded == 0) qel::Throw(kQelErrDecodeFailed);
        // Every frame of a file parsed to its end is complete (the demuxer says so).
        if (framesAdded >= static_cast<int>(WebPDemuxGetI(demuxer.Get(), WEBP_FF_FRAME_COUNT))) return;
        qel::Throw(kQelErrDecodeFailed);
      }
    }
    const SInt64 quarter = file.Size() / 4;
    const SInt32 piece = quarter < kSmallestPiece  ? kSmallestPiece
                         : quarter > kLargestPiece ? kLargestPiece
                                                   : static_cast<SInt32>(quarter);
    if (ReadMore(input, walk, file, piece) == 0) qel::Throw(kQelErrDataEnded);
  }
}
