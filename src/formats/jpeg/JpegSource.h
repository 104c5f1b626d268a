// TJpegSource: libjpeg's source manager over a plug-in object's data source.
//
// Contract:
// - libjpeg's reads go through the object's data source (ReadByteStream), kJpegReadSize bytes
//   at a time into one buffer of the source manager: the bytes come from the host through the
//   data source's cache as libjpeg asks for them, and no copy of the file is kept.
// - With ReadAhead on (the rows of a one-scan file), while the host answers promptly (each
//   read within kJpegPromptRead) one refill takes up to kJpegWindowSize bytes, read
//   kJpegReadSize at a time: libjpeg's sequential Huffman decoder takes its fast path only
//   while a few kilobytes lie ahead in its buffer, so 4096-byte refills would decode most of
//   a file on the slow one. A read that keeps the decode waiting hands libjpeg what came at
//   once, so that data arriving slowly are decoded as they arrive. The header and the scans
//   of a progressive file (whose decoder has no such path, and whose first scan is shown as
//   soon as it is complete) are read kJpegReadSize at a time. The bytes libjpeg sees, and
//   where a failure or the data's end stops them, are the same either way.
// - Nothing is thrown into libjpeg: a failure of the host (or of the data source) is stored in
//   HostFailure() and libjpeg is told that no bytes came (a suspension): it stops where it
//   is, with every row and scan it completed intact; the decode does not resume.
// - When the data end (DataEnded()), libjpeg is handed an end-of-image marker once, as if the
//   file ended there: a file whose end marker alone is missing decodes whole, and libjpeg's
//   decoder, reading ahead, finishes what the bytes it has hold. What it makes past that
//   point from missing bytes the decoder recognises (TJpegLibrary) and drops. Every later
//   request is a suspension.
// - A skip libjpeg asks for (markers it does not keep) moves past the buffered bytes, then
//   reads and drops whatever remains of it; a skip beyond the end stops like any read.
// - WaitedNanoseconds() adds up the time spent inside the data source's reads: how long the
//   decode has waited for the host, which tells the refinement throttle how fast data come.
// - DataAtHand() asks the host for the data's size alone: true when it says the data are
//   complete (every byte is there now: a file, a block in memory), false while they are still
//   arriving. A host failure there is stored in HostFailure() like that of a read.
// - TopUp() (ReadAhead on) reads ahead now, as a refill would, keeping the bytes libjpeg has
//   not taken yet in front of the new ones: the decoder calls it between two libjpeg calls,
//   so that a file no longer than the window is read before the frame exists.
// - A host watch (StJpegHostWatch) is told before every call to the host (each read and
//   DataAtHand), while the host can look at the image: the frame turns white where it has
//   not been written.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <qelplatform/MacTypes.h>

class QelPlugin;

constexpr SInt32 kJpegReadSize = 4096;
constexpr SInt32 kJpegWindowSize = 32 * kJpegReadSize;  // 128 KiB
constexpr UInt64 kJpegPromptRead = 50000;               // nanoseconds

// What must be done before the host is called while the image is decoded.
class TJpegHostWatch {
 public:
  virtual void BeforeHostCall() noexcept = 0;

 protected:
  ~TJpegHostWatch() = default;
};

class TJpegSource {
 public:
  // Throws -108 when the buffer's block is refused.
  explicit TJpegSource(QelPlugin& plugin);
  ~TJpegSource();
  TJpegSource(const TJpegSource&) = delete;
  TJpegSource& operator=(const TJpegSource&) = delete;

  // Makes this the source manager of `info`; it must outlive libjpeg's use of it.
  void Install(j_decompress_ptr info);

  void ReadAhead(bool on) { fReadAhead = on; }
  void TopUp() noexcept;
  void SetHostWatch(TJpegHostWatch* watch) { fWatch = watch; }
  OSErr HostFailure() const { return fHostFailure; }
  // Whether libjpeg asked for bytes past the end of the data (and got the end marker).
  bool DataEnded() const { return fEndMarkerGiven; }
  UInt64 WaitedNanoseconds() const { return fWaited; }
  bool DataAtHand() noexcept;

 private:
  static void InitSource(j_decompress_ptr info);
  static boolean FillInputBuffer(j_decompress_ptr info);
  static void SkipInputData(j_decompress_ptr info, long count);
  static void TermSource(j_decompress_ptr info);
  static TJpegSource& Of(j_decompress_ptr info);

  // Refills the buffer; false at the end of the data or after a failure.
  bool Fill() noexcept;
  // Reads into the buffer from byte `got` on, as far as a refill goes; answers the bytes the
  // buffer then holds.
  SInt32 ReadFrom(SInt32 got) noexcept;
  // One read of kJpegReadSize bytes into `into`; answers the count that came.
  SInt32 Read(JOCTET* into) noexcept;

  // libjpeg's manager, and beside it the object that serves it.
  struct TManager {
    jpeg_source_mgr fManager;
    TJpegSource* fOwner;
  };

  TManager fRecord = {};
  jpeg_source_mgr& fManager = fRecord.fManager;
  QelPlugin& fPlugin;
  OSErr fHostFailure = noErr;
  bool fNoMoreData = false;  // the last read brought the data's last bytes
  bool fEndMarkerGiven = false;
  bool fReadAhead = false;
  UInt64 fWaited = 0;
  JOCTET* fBuffer = nullptr;  // kJpegWindowSize bytes from NewPtr
  TJpegHostWatch* fWatch = nullptr;
};

// Makes `watch` the source's host watch for as long as it lives.
class StJpegHostWatch {
 public:
  StJpegHostWatch(TJpegSource& source, TJpegHostWatch& watch) : fSource(source) { fSource.SetHostWatch(&watch); }
  ~StJpegHostWatch() { fSource.SetHostWatch(nullptr); }
  StJpegHostWatch(const StJpegHostWatch&) = delete;
  StJpegHostWatch& operator=(const StJpegHostWatch&) = delete;

 private:
  TJpegSource& fSource;
};
