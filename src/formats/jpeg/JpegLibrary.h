// TJpegLibrary: one libjpeg decompressor for one decode, and every libjpeg call the decoder
// makes, each kept in a small function of its own that catches libjpeg's error exit.
//
// Contract:
// - A call that libjpeg suspended because the data ended (or the host failed) answers true
//   with libjpeg's answer saying so (a count of rows short, JPEG_SUSPENDED, FALSE); Stopped()
//   tells it. The decode never resumes after that.
// - libjpeg's error exit never ends the host's process and never unwinds C++ frames: it jumps
//   back (longjmp) into the small function that made the failing call, which keeps only plain
//   locals, and that function answers false. The owner (this object, in the decoder's frame)
//   is never jumped over. Every call below answers false on such a failure and Failure()
//   tells the code: the host's stored failure first, then 1207 when the data ended, -108 when
//   libjpeg lacked memory or passed its memory limit, else 1202.
// - libjpeg's messages never reach the host's standard error: warnings (extraneous bytes
//   before a marker, corrupt data it recovers from, a premature end) are counted, not shown.
// - libjpeg's own memory is limited to kJpegLibraryMemory bytes.
// - The destructor destroys the decompressor, which frees everything libjpeg holds.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <qelplatform/MacTypes.h>

#include "jpeg/JpegSource.h"

class QelPlugin;

constexpr long kJpegLibraryMemory = 768L << 20;  // 768 MiB

class TJpegLibrary {
 public:
  explicit TJpegLibrary(QelPlugin& plugin);
  ~TJpegLibrary();
  TJpegLibrary(const TJpegLibrary&) = delete;
  TJpegLibrary& operator=(const TJpegLibrary&) = delete;

  // Creates the decompressor over the object's data source; throws -108 when it cannot.
  void Create();

  jpeg_decompress_struct& Info() { return fInfo; }
  const TJpegSource& Source() const { return fSource; }
  TJpegSource& Source() { return fSource; }
  OSErr Failure() const;
  SInt32 WarningCount() const { return static_cast<SInt32>(fErrorRecord.fManager.num_warnings); }

  // How often libjpeg's entropy decoder ran out of bytes (or, for arithmetic coding, met a
  // marker) and made data up: counted once the data have ended.
  SInt32 MadeUpData() const;

  // Whether the data have ended or the host has failed: the input stopped for good.
  bool Stopped() const { return fSource.DataEnded() || fSource.HostFailure() != noErr; }
  // The code a stopped input ends the decode with: the host's failure, else 1207.
  OSErr StoppedCode() const;

  // libjpeg's calls; each answers false after libjpeg's error exit. ReadHeader, and the
  // calls with a result, answer libjpeg's result through their argument.
  bool SaveMarkers(int marker);
  bool ReadHeader(int& result);
  bool StartDecompress(boolean& done);
  bool ReadScanlines(JSAMPARRAY rows, JDIMENSION most, JDIMENSION& read);
  bool ConsumeInput(int& status);
  bool StartOutput(int scan, boolean& done);
  bool FinishOutput(boolean& done);
  bool FinishDecompress(boolean& done);

 private:
  bool CreateDecompress();
  static void ErrorExit(j_common_ptr info);
  static void OutputMessage(j_common_ptr info);
  static void EmitMessage(j_common_ptr info, int level);

  // The error manager first, so that libjpeg's pointer to it reaches the jump buffer.
  struct TErrorManager {
    jpeg_error_mgr fManager;
    jmp_buf fJump;
    int fCode;          // libjpeg's message code of the error exit
    SInt32 fHitMarker;  // warnings that entropy-coded data ended early
  };

  TErrorManager fErrorRecord = {};
  jpeg_decompress_struct fInfo = {};
  TJpegSource fSource;
  bool fCreated = false;
};
