// A still WebP image: libwebp's incremental decoder fed piece by piece (or, a lossless image
// whose bytes are all at hand, in one call), decoding into the frame, whose rows are finished
// and reported as they complete (or, for a file with EXIF data, into a frame aside that is
// turned into the image's frame once the orientation is known).
#include <algorithm>
#include <cstring>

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
constexpr int kWebPMaxStillSide = 16383;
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

  // Hands over more bytes, which libwebp copies; answers its status and the rows complete so far.
  VP8StatusCode Append(const UInt8* bytes, SInt64 count, SInt32& rowsDone) {
    return Done(WebPIAppend(fDecoder, bytes, static_cast<size_t>(count)), rowsDone);
  }
  // Hands over the file's bytes from its start, which libwebp reads where they lie (the block
  // must hold them until the decoder goes); the other way of feeding, never mixed with Append.
  VP8StatusCode Update(const UInt8* bytes, SInt64 count, SInt32& rowsDone) {
    return Done(WebPIUpdate(fDecoder, bytes, static_cast<size_t>(count)), rowsDone);
  }

 private:
  VP8StatusCode Done(VP8StatusCode status, SInt32& rowsDone) {
    int lastRow = 0;
    if (WebPIDecGetRGB(fDecoder, &lastRow, nullptr, nullptr, nullptr) != nullptr && lastRow > rowsDone)
      rowsDone = lastRow;
    return status;
  }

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
  // A still's image is a VP8 or VP8L bitstream, whose sides have 14 bits.
  if (features.width < 1 || features.height < 1 || features.width > kWebPMaxStillSide ||
      features.height > kWebPMaxStillSide)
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

  // libwebp decodes straight into the frame; for a file with EXIF data, which waits for its
  // orientation, into a frame aside that is turned (or, as stored, attached) at the end.
  TWebPFrameSpec frameSpec;
  frameSpec.fWidth = width;
  frameSpec.fHeight = height;
  frameSpec.fWithMask = alpha;
  if (!oriented) plugin.SetDisplayRect(Rect{0, 0, height, width});
  StWebPFrame frame(plugin, frameSpec, oriented);
  const SInt32 stride = frame.RowBytes();

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) qel::Throw(kQelErrDecodeFailed);
  config.output.colorspace = MODE_ARGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = frame.Pixels();
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size = static_cast<size_t>(stride) * static_cast<size_t>(height);

  SInt32 rowsWritten = 0;
  SInt32 rowsDone = 0;
  StIncrementalDecoder decoder(config);
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  // A lossless image whose host has every byte at hand, waiting for none of them, is read in
  // one go into the block that holds its first bytes and decoded in one call, where the bytes
  // lie: libwebp keeps a lossless bitstream whole anyway, and so neither copies it nor saves
  // and restores its state to resume between pieces. Otherwise the bytes are handed over piece
  // by piece as they arrive (of a lossy image libwebp keeps less than the whole file).
  const bool lossless = features.format == kLosslessFormat;
  const SInt64 atHand = lossless ? std::min(input.SizeAtHand(), walk.RiffEnd()) : -1;
  const bool atOnce = atHand > head.Size();
  if (atOnce) {
    head.Reserve(atHand);
    ReadMore(input, walk, head, static_cast<SInt32>(atHand - head.Size()));
    status = decoder.Update(head.Bytes(), head.Size(), rowsDone);
  } else {
    status = decoder.Append(head.Bytes(), head.Size(), rowsDone);
  }
  StWebPBlock piece;
  SInt32 pieceSize = lossless ? kFirstLosslessPiece : kFirstPiece;
  for (;;) {
    if (!oriented && rowsDone > rowsWritten) {
      frame.FinishRows(static_cast<SInt16>(rowsWritten), static_cast<SInt16>(rowsDone), alphaUse);
      rowsWritten = rowsDone;
    }
    if (status != VP8_STATUS_SUSPENDED || atOnce) break;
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
    // Rows that never arrived are white, and transparent where there is alpha.
    for (SInt32 y = rowsDone; alpha && y < height; ++y)
      for (SInt32 x = 0; x < width; ++x) frame.Pixels()[static_cast<ptrdiff_t>(y) * stride + 4 * x] = 0;
    if (orientation == 1) {
      plugin.SetDisplayRect(Rect{0, 0, height, width});
      frame.FinishRows(0, height, alphaUse);
      frame.Attach();
    } else {
      const bool swapped = OrientationSwapsSides(orientation);
      TWebPFrameSpec turnedSpec = frameSpec;
      turnedSpec.fWidth = swapped ? height : width;
      turnedSpec.fHeight = swapped ? width : height;
      plugin.SetDisplayRect(Rect{0, 0, turnedSpec.fHeight, turnedSpec.fWidth});
      StWebPFrame turned(plugin, turnedSpec);
      for (SInt16 y = 0; y < turnedSpec.fHeight; ++y)
        OrientedRow(frame.Pixels(), stride, width, height, orientation, y,
                    turned.Pixels() + static_cast<ptrdiff_t>(y) * turned.RowBytes());
      turned.FinishRows(0, turnedSpec.fHeight, alphaUse);
    }
  }
  if (ended) qel::Throw(kQelErrDataEnded);
}
