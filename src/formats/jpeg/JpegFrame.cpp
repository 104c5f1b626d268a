// The JPEG image's frame: added at depth 32, rows written through the sample writers.
#include "jpeg/JpegFrame.h"

#include "image/QelImagePlugin.h"
#include "plugin/QelErrors.h"

TJpegFrame::TJpegFrame(QelImagePlugin& plugin, SInt32 width, SInt32 height)
    : fPlugin(plugin), fWidth(width), fHeight(height) {
  const Rect bounds = {0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
  SInt16 index = -1;
  qel::ThrowIfError(plugin.AddNewFrame(bounds, 32, nullptr, 0, index));
  fPixMap = GetGWorldPixMap(plugin.GetFrameGWorld(index));
  fState = GetPixelsState(fPixMap);
  if (!LockPixels(fPixMap)) qel::Throw(kQelErrDecodeFailed);
  PrepareSetPixel(fPixMap, &fRecord);
  if (fRecord.pixelSize != 32 || fRecord.rowBytes != GetPixRowBytes(fPixMap) || fRecord.baseAddr == nullptr) {
    SetPixelsState(fPixMap, fState);
    qel::Throw(kQelErrDecodeFailed);
  }
}

TJpegFrame::~TJpegFrame() { SetPixelsState(fPixMap, fState); }

void TJpegFrame::WriteRow(SInt32 row, const UInt8* samples, SInt32 count) {
  if (row < 0 || row >= fHeight) return;
  RGBSampleTo32bitGWorld(&fRecord, samples, count < fWidth ? count : fWidth, row, true);
}

void TJpegFrame::ReportRows(SInt32 top, SInt32 bottom) {
  for (SInt32 row = top; row < bottom; ++row) fPlugin.InvalidateRow(static_cast<SInt16>(row));
}
