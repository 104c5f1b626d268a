// TJpegSource: libjpeg's source manager over a plug-in object's data source.
//
// Contract:
// - libjpeg's reads go through the object's data source (ReadByteStream), kJpegReadSize bytes
//   at a time into one buffer of the source manager: the bytes come from the host through the
//   data source's cache as libjpeg asks for them, and no copy of the file is kept.
// - Nothing is thrown into libjpeg: a failure of the host (or of the data source) is stored in
//   HostFailure() and libjpeg is handed an end-of-image marker, as it is when the data end
//   (DataEnded()), so that libjpeg stops at once without a warning of its own.
// - A skip libjpeg asks for (markers it does not keep) moves past the buffered bytes, then
//   reads and drops whatever remains of it, so that a skip beyond the end is an end like any.
// - WaitedNanoseconds() adds up the time spent inside the data source's reads: how long the
//   decode has waited for the host, which tells the refinement throttle how fast data come.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <qelplatform/MacTypes.h>

class QelPlugin;

constexpr SInt32 kJpegReadSize = 4096;

class TJpegSource {
 public:
  explicit TJpegSource(QelPlugin& plugin);
  TJpegSource(const TJpegSource&) = delete;
  TJpegSource& operator=(const TJpegSource&) = delete;

  // Makes this the source manager of `info`; it must outlive libjpeg's use of it.
  void Install(j_decompress_ptr info);

  OSErr HostFailure() const { return fHostFailure; }
  bool DataEnded() const { return fDataEnded; }
  UInt64 WaitedNanoseconds() const { return fWaited; }

 private:
  static void InitSource(j_decompress_ptr info);
  static boolean FillInputBuffer(j_decompress_ptr info);
  static void SkipInputData(j_decompress_ptr info, long count);
  static void TermSource(j_decompress_ptr info);
  static TJpegSource& Of(j_decompress_ptr info);

  // Refills the buffer; on the end of the data or a failure, hands libjpeg an end marker.
  void Fill() noexcept;
  SInt32 Read() noexcept;

  // libjpeg's manager, and beside it the object that serves it.
  struct TManager {
    jpeg_source_mgr fManager;
    TJpegSource* fOwner;
  };

  TManager fRecord = {};
  jpeg_source_mgr& fManager = fRecord.fManager;
  QelPlugin& fPlugin;
  OSErr fHostFailure = noErr;
  bool fDataEnded = false;
  UInt64 fWaited = 0;
  JOCTET fBuffer[kJpegReadSize] = {};
};
