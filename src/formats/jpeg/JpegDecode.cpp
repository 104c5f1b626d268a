// The JPEG decode: the header and its markers, the limits, then the rows of a one-scan file
// or the passes of a progressive one, placed upright into the frame.
#include <cstring>

#include <qelplatform/QelPlatformHost.h>

#include "image/FrameLimits.h"
#include "jpeg/JpegDecoder.h"
#include "jpeg/JpegExif.h"
#include "jpeg/JpegFrame.h"
#include "jpeg/JpegLibrary.h"
#include "jpeg/JpegPicture.h"
#include "jpeg/JpegThrottle.h"
#include "jpeg/QelJpegPlugin.h"
#include "plugin/QelErrors.h"

namespace {

constexpr SInt32 kCommentCapacity = 255;

void Check(const TJpegLibrary& jpeg, bool succeeded) {
  if (!succeeded) qel::Throw(jpeg.Failure());
}

int OrientationOf(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0)
      return ExifOrientation(marker->data, marker->data_length);
  }
  return kExifOrientationStored;
}

void SetComment(QelJpegPlugin& plugin, const jpeg_decompress_struct& info) {
  char comment[kCommentCapacity + 1] = {};
  SInt32 length = 0;
  bool any = false;
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_COM) continue;
    if (any && length < kCommentCapacity) comment[length++] = '\n';
    any = true;
    for (unsigned int i = 0; i < marker->data_length && length < kCommentCapacity; ++i) {
      // A zero byte would end the comment early; it shows as a space.
      comment[length++] = marker->data[i] != 0 ? static_cast<char>(marker->data[i]) : ' ';
    }
  }
  if (any) plugin.SetComment(comment);
}

// Whether the file's colour space is CMYK (or YCCK, which libjpeg turns into CMYK): the
// decoder turns its rows into RGB. Every other space libjpeg turns into RGB itself.
bool IsCmyk(const jpeg_decompress_struct& info) {
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// What the decode works with once the header is read.
struct TJpegRun {
  TJpegLibrary& jpeg;
  TJpegPicture& picture;
  TJpegThrottle& throttle;
  bool cmyk;
};

// Reads one batch of rows into the picture. False when the input stopped: the rows libjpeg
// completed from the file's bytes are in the picture, and no more will come. (A pass that
// starts once the input has stopped shows what the scans held, made-up data included.)
bool ReadBatch(TJpegRun& run) {
  const SInt32 madeUp = run.jpeg.MadeUpData();
  jpeg_decompress_struct& info = run.jpeg.Info();
  const SInt32 first = static_cast<SInt32>(info.output_scanline);
  const SInt32 left = static_cast<SInt32>(info.output_height) - first;
  const JDIMENSION most = static_cast<JDIMENSION>(left < kJpegRowBatch ? left : kJpegRowBatch);
  JSAMPARRAY rows = run.picture.Rows(first);
  JDIMENSION read = 0;
  Check(run.jpeg, run.jpeg.ReadScanlines(rows, most, read));
  if (run.jpeg.MadeUpData() > madeUp) {
    run.picture.Drop(first, static_cast<SInt32>(read));
    return false;
  }
  if (run.cmyk) run.picture.CmykToRgb(static_cast<SInt32>(read));
  run.picture.Put(first, static_cast<SInt32>(read));
  return read > 0 || !run.jpeg.Stopped();
}

// The rows of a one-scan file, top down.
void DecodeRows(TJpegRun& run) {
  jpeg_decompress_struct& info = run.jpeg.Info();
  while (info.output_scanline < info.output_height) {
    if (!ReadBatch(run)) {
      run.picture.Show();
      qel::Throw(run.jpeg.StoppedCode());
    }
    if (run.picture.Deferred() && run.throttle.WorthShowing()) {
      run.throttle.Begin();
      run.picture.Show();
      run.throttle.End();
    }
  }
  run.picture.Show();
}

// One output pass of a buffered-image decode: the image as far as scan `scan` tells it, or as
// far as the data went when the input has stopped.
void OutputPass(TJpegRun& run, int scan) {
  jpeg_decompress_struct& info = run.jpeg.Info();
  boolean done = FALSE;
  Check(run.jpeg, run.jpeg.StartOutput(scan, done));
  while (info.output_scanline < info.output_height) {
    if (!ReadBatch(run)) break;
  }
  run.picture.Show();
  if (run.jpeg.Stopped()) return;  // the decode ends: libjpeg need not read on
  Check(run.jpeg, run.jpeg.FinishOutput(done));
}

// The scans of a progressive (or multi-scan) file, shown as the throttle allows, then the
// last pass.
void DecodeScans(TJpegRun& run) {
  jpeg_decompress_struct& info = run.jpeg.Info();
  int status = JPEG_SUSPENDED;
  bool scanComplete = false;  // whether scan input_scan_number has all its data
  for (;;) {
    Check(run.jpeg, run.jpeg.ConsumeInput(status));
    if (info.input_scan_number > kJpegMaxScans) qel::Throw(kQelErrDecodeFailed);
    if (status == JPEG_REACHED_EOI || status == JPEG_SUSPENDED) break;
    scanComplete = status == JPEG_SCAN_COMPLETED;
    if (scanComplete && run.throttle.WorthShowing()) {
      // The first approximation without libjpeg's block smoothing, which would triple its
      // cost: it is there to turn the white frame into the picture as soon as it can.
      info.do_block_smoothing = run.throttle.Showings() > 0 ? TRUE : FALSE;
      run.throttle.Begin();
      OutputPass(run, info.input_scan_number);
      run.throttle.End();
      if (run.jpeg.Stopped()) break;
    }
  }
  info.do_block_smoothing = TRUE;  // as the one-pass decode has it
  if (status == JPEG_REACHED_EOI) {
    OutputPass(run, info.input_scan_number);
    // The end marker came from the data's end: more scans might have followed.
    if (run.jpeg.Stopped()) qel::Throw(run.jpeg.StoppedCode());
    return;
  }
  // The data stopped: every scan so far, the one cut short as far as it came (a pass of the
  // scan before it reads nothing more). A first scan cut short shows the rows it reached.
  const int scan = scanComplete || info.input_scan_number <= 1 ? info.input_scan_number : info.input_scan_number - 1;
  if (scan >= 1) OutputPass(run, scan);
  qel::Throw(run.jpeg.StoppedCode());
}

}  // namespace

bool IsJpegSignature(const UInt8* bytes) { return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF; }

void DecodeJpeg(QelJpegPlugin& plugin) {
  TJpegLibrary jpeg(plugin);
  jpeg.Create();
  Check(jpeg, jpeg.SaveMarkers(JPEG_COM) && jpeg.SaveMarkers(JPEG_APP0 + 1));
  int header = JPEG_SUSPENDED;
  Check(jpeg, jpeg.ReadHeader(header));
  if (header != JPEG_HEADER_OK) qel::Throw(jpeg.Stopped() ? jpeg.StoppedCode() : OSErr{kQelErrDecodeFailed});
  jpeg_decompress_struct& info = jpeg.Info();
  SetComment(plugin, info);
  const int orientation = OrientationOf(info);
  const SInt32 width = static_cast<SInt32>(info.image_width);
  const SInt32 height = static_cast<SInt32>(info.image_height);
  const bool transposed = OrientationTransposes(orientation);
  const SInt32 shownWidth = transposed ? height : width;
  const SInt32 shownHeight = transposed ? width : height;
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) qel::Throw(kQelErrDecodeFailed);
  plugin.SetDisplayRect(Rect{0, 0, static_cast<SInt16>(shownHeight), static_cast<SInt16>(shownWidth)});

  // The frame and the decode's own buffers, before libjpeg allocates anything by the size.
  const UInt64 frameBytes = FrameBufferBytes(shownWidth, shownHeight, 32, 0);
  const UInt64 extraBytes = TJpegPicture::ExtraBytes(width, height, orientation);
  const SInt64 worldLimit = QelGetGWorldByteLimit();
  const UInt64 budget = FrameBufferBudget();
  if (frameBytes > budget || extraBytes > budget - frameBytes ||
      (worldLimit >= 0 && frameBytes > static_cast<UInt64>(worldLimit)))
    qel::Throw(memFullErr);

  // A one-scan file reads ahead; what the window holds comes before the frame is made, so
  // that a file no longer than it is decoded without a call to the host, and the frame need
  // not be white first.
  const bool scans = jpeg_has_multiple_scans(&info) != 0;
  jpeg.Source().ReadAhead(!scans);
  jpeg.Source().TopUp();
  TJpegFrame frame(plugin, shownWidth, shownHeight);
  const StJpegHostWatch watch(jpeg.Source(), frame);
  TJpegPicture picture(frame, width, height, orientation);
  const bool cmyk = IsCmyk(info);
  info.out_color_space = cmyk ? JCS_CMYK : picture.OutputSpace();
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  info.buffered_image = scans ? TRUE : FALSE;
  boolean started = FALSE;
  Check(jpeg, jpeg.StartDecompress(started));
  if (!started) qel::Throw(jpeg.Stopped() ? jpeg.StoppedCode() : OSErr{kQelErrDecodeFailed});
  if (info.output_width != info.image_width || info.output_height != info.image_height || info.output_components != 4)
    qel::Throw(kQelErrDecodeFailed);

  TJpegThrottle throttle(jpeg.Source());
  TJpegRun run = {jpeg, picture, throttle, cmyk};
  if (scans)
    DecodeScans(run);
  else
    DecodeRows(run);
  // The rest of the file up to its end marker; a one-scan file whose rows are all there but
  // whose end marker is missing decoded.
  boolean finished = FALSE;
  Check(jpeg, jpeg.FinishDecompress(finished));
  if (jpeg.Source().HostFailure() != noErr) qel::Throw(jpeg.Source().HostFailure());
}
