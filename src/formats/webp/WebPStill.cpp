// A still WebP image: libwebp's incremental decoder fed piece by piece, decoding into the
// frame, whose rows are finished and reported as they complete (or, for a file with EXIF data, turned into the frame at the end, once
// the orientation is known).
#include <cstring>
#include <optional>

#include <webp/decode.h>

#include "image/QelImagePlugin.h"
#include "plugin/QelErrors.h"
#include "webp/WebPDecoder.h"
#include "webp/WebPFrames.h"
#include "webp/WebPKinds.h"
#include "webp/WebPOrientation.h"

namespace {

// The pieces handed to libwebp as they arrive: for a lossy image the size of the data
// source's cache, so rows show early (lossy decoding is fastest in small pieces); for a
// lossless one larger, each twice the one before up to kLargestPiece, as libwebp's lossless
// decoder parses its header and a suspended row batch over again on every piece.
constexpr SInt32 kFirstPiece = 4096;
constexpr SInt32 kFirstLosslessPiece = 32768;
constexpr SInt32 kLargestPiece = 1 << 20;
// WebPBitstreamFeatures::format of a lossless image.
constexpr int kLosslessFormat = 2;

// Owns libwebp's incremental decoder.
class StIncrementalDecoder {
 public:
  explicit StIncrementalDecoder(WebPDecoderConfig& config) : fDecoder(WebPIDecode(nullptr, 0, &config)) {
    if (fDecoder == nullptr) qel::Throw(memFullErr);
  }
  ~StIncrementalDecoder() { WebPIDelete(fDecoder); }
  StIncrementalDecoder(const StIncrementalDecoder&) = delete;
  StIncrementalDecoder& operator=(const StIncrementalDecoder&) = delete;

  // Hands over more bytes; answers libwebp's status and the rows complete so far.
  VP8StatusCode Append(const UInt8* bytes, SInt64 count, SInt32& rowsDone) {
    const VP8StatusCode status = WebPIAppend(fDecoder, bytes, static_cast<size_t>(count));
    int lastRow = 0;
    if (WebPIDecGetRGB(fDecoder, &lastRow, nullptr, nullptr, nullptr) != nullptr && lastRow > rowsDone)
      rowsDone = lastRow;
    return status;
  }

 private:
  WebPIDecoder* fDecoder;
};

// The image's size and alpha, from as many bytes as libwebp needs to tell them.
WebPBitstreamFeatures ReadFeatures(TWebPInput& input, TWebPChunkWalk& walk, StWebPBlock& head) {
  WebPBitstreamFeatures features;
  for (;;) {
    const VP8StatusCode status = WebPGetFeatures(head.Bytes(), static_cast<size_t>(head.Size()), &features);
    if (status == VP8_STATUS_OK) break;
    if (status != VP8_STATUS_NOT_ENOUGH_DATA) qel::Throw(kQelErrDecodeFailed);
    if (ReadMore(input, walk, head, kFirstPiece) == 0) qel::Throw(kQelErrDataEnded);
  }
  if (features.width < 1 || features.height < 1 || features.width > kWebPMaxSide || features.height > kWebPMaxSide)
    qel::Throw(kQelErrDecodeFailed);
  return features;
}

}  // namespace

void DecodeWebPStill(QelImagePlugin& plugin, TWebPInput& input, TWebPChunkWalk& walk, StWebPBlock& head) {
  const WebPBitstreamFeatures features = ReadFeatures(input, walk, head);
  const SInt16 width = static_cast<SInt16>(features.width);
  const SInt16 height = static_cast<SInt16>(features.height);
  const bool alpha = features.has_alpha != 0;
  const TWebPAlpha alphaUse = alpha ? TWebPAlpha::kMask : TWebPAlpha::kOpaque;
  const bool oriented = walk.AnnouncesExif();
  const UInt64 pixelBytes = UInt64(width) * UInt64(height) * 4;

  // libwebp decodes straight into the frame, or, for a file with EXIF data, which waits for
  // its orientation, into a block of the whole image (rows that never arrive stay white).
  StWebPBlock stored;
  std::optional<StWebPFrame> frame;
  UInt8* target = nullptr;
  SInt32 stride = width * 4;
  if (!oriented) {
    plugin.SetDisplayRect(Rect{0, 0, height, width});
    TWebPFrameSpec spec;
    spec.fWidth = width;
    spec.fHeight = height;
    spec.fWithMask = alpha;
    frame.emplace(plugin, spec);
    target = frame->Pixels();
    stride = frame->RowBytes();
  } else {
    stored.Reserve(static_cast<SInt64>(pixelBytes));
    std::memset(stored.Bytes(), 0xFF, static_cast<size_t>(pixelBytes));
    target = stored.Bytes();
  }

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) qel::Throw(kQelErrDecodeFailed);
  config.output.colorspace = oriented ? MODE_RGBA : MODE_ARGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = target;
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size = static_cast<size_t>(stride) * static_cast<size_t>(height);

  SInt32 rowsWritten = 0;
  SInt32 rowsDone = 0;
  StIncrementalDecoder decoder(config);
  VP8StatusCode status = decoder.Append(head.Bytes(), head.Size(), rowsDone);
  StWebPBlock piece;
  const bool lossless = features.format == kLosslessFormat;
  SInt32 pieceSize = lossless ? kFirstLosslessPiece : kFirstPiece;
  for (;;) {
    if (frame && rowsDone > rowsWritten) {
      frame->FinishRows(static_cast<SInt16>(rowsWritten), static_cast<SInt16>(rowsDone), alphaUse);
      rowsWritten = rowsDone;
    }
    if (status != VP8_STATUS_SUSPENDED) break;
    piece.SetSize(0);
    if (ReadMore(input, walk, piece, pieceSize) == 0) break;
    status = decoder.Append(piece.Bytes(), piece.Size(), rowsDone);
    if (lossless && pieceSize < kLargestPiece) pieceSize *= 2;
  }
  if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) qel::Throw(WebPStatusCode(status));
  bool ended = status != VP8_STATUS_OK;

  if (oriented) {
    // The EXIF chunk follows the image data.
    while (!ended && !walk.ExifComplete() && !walk.AtEnd()) {
      piece.SetSize(0);
      if (ReadMore(input, walk, piece, kFirstPiece) == 0) ended = true;
    }
    const SInt32 orientation = walk.ExifComplete() ? ExifOrientation(walk.Exif(), walk.ExifSize()) : 1;
    const bool swapped = OrientationSwapsSides(orientation);
    TWebPFrameSpec spec;
    spec.fWidth = swapped ? height : width;
    spec.fHeight = swapped ? width : height;
    spec.fWithMask = alpha;
    plugin.SetDisplayRect(Rect{0, 0, spec.fHeight, spec.fWidth});
    frame.emplace(plugin, spec);
    StWebPBlock row;
    row.Reserve(SInt64{spec.fWidth} * 4);
    for (SInt16 y = 0; y < spec.fHeight; ++y) {
      OrientedRow(stored.Bytes(), stride, width, height, orientation, y, row.Bytes());
      frame->WriteRows(y, static_cast<SInt16>(y + 1), row.Bytes(), spec.fWidth * 4, alphaUse);
    }
  }
  if (ended) qel::Throw(kQelErrDataEnded);
}
