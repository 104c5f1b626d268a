// libjpeg's decompressor behind functions that turn its error exit into an answer.
//
// Each function that calls libjpeg sets its recovery point with setjmp first and keeps only
// plain locals, so the jump from libjpeg's error exit leaves nothing behind; the caller
// turns the answer into the decoder's codes.
#include "jpeg/JpegLibrary.h"

#include <jerror.h>

#include "plugin/QelErrors.h"

TJpegLibrary::TJpegLibrary(QelPlugin& plugin) : fSource(plugin) {}

TJpegLibrary::~TJpegLibrary() {
  if (fCreated) jpeg_destroy_decompress(&fInfo);
}

void TJpegLibrary::ErrorExit(j_common_ptr info) {
  auto* record = reinterpret_cast<TErrorManager*>(info->err);
  record->fCode = record->fManager.msg_code;
  longjmp(record->fJump, 1);
}

void TJpegLibrary::OutputMessage(j_common_ptr) {}

void TJpegLibrary::EmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages dropped
  auto* record = reinterpret_cast<TErrorManager*>(info->err);
  ++record->fManager.num_warnings;
  if (record->fManager.msg_code == JWRN_HIT_MARKER) ++record->fHitMarker;
}

SInt32 TJpegLibrary::MadeUpData() const {
  if (!fSource.DataEnded()) return 0;
  // The arithmetic decoder meets the end marker handed at the data's end without a warning.
  const bool arithmeticAtEnd = fInfo.arith_code && fInfo.unread_marker == JPEG_EOI;
  return fErrorRecord.fHitMarker + (arithmeticAtEnd ? 1 : 0);
}

bool TJpegLibrary::CreateDecompress() {
  if (setjmp(fErrorRecord.fJump)) return false;
  jpeg_create_decompress(&fInfo);
  return true;
}

void TJpegLibrary::Create() {
  static_assert(offsetof(TErrorManager, fManager) == 0, "libjpeg's error pointer is the record's");
  jpeg_error_mgr& error = fErrorRecord.fManager;
  jpeg_std_error(&error);
  error.error_exit = ErrorExit;
  error.output_message = OutputMessage;
  error.emit_message = EmitMessage;
  fInfo.err = &error;
  if (!CreateDecompress()) {
    // A decompressor that failed while being made holds nothing but what destroy frees.
    jpeg_destroy_decompress(&fInfo);
    qel::Throw(memFullErr);
  }
  fCreated = true;
  fInfo.mem->max_memory_to_use = kJpegLibraryMemory;
  fSource.Install(&fInfo);
}

OSErr TJpegLibrary::Failure() const {
  if (fSource.HostFailure() != noErr) return fSource.HostFailure();
  if (fSource.DataEnded()) return kQelErrDataEnded;
  switch (fErrorRecord.fCode) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE: return memFullErr;
    default: return kQelErrDecodeFailed;
  }
}

bool TJpegLibrary::SaveMarkers(int marker) {
  if (setjmp(fErrorRecord.fJump)) return false;
  jpeg_save_markers(&fInfo, marker, 0xFFFF);
  return true;
}

OSErr TJpegLibrary::StoppedCode() const {
  return fSource.HostFailure() != noErr ? fSource.HostFailure() : OSErr{kQelErrDataEnded};
}

bool TJpegLibrary::ReadHeader(int& result) {
  if (setjmp(fErrorRecord.fJump)) return false;
  result = jpeg_read_header(&fInfo, TRUE);
  return true;
}

bool TJpegLibrary::StartDecompress(boolean& done) {
  if (setjmp(fErrorRecord.fJump)) return false;
  done = jpeg_start_decompress(&fInfo);
  return true;
}

bool TJpegLibrary::ReadScanlines(JSAMPARRAY rows, JDIMENSION most, JDIMENSION& read) {
  if (setjmp(fErrorRecord.fJump)) return false;
  read = jpeg_read_scanlines(&fInfo, rows, most);
  return true;
}

bool TJpegLibrary::ConsumeInput(int& status) {
  if (setjmp(fErrorRecord.fJump)) return false;
  status = jpeg_consume_input(&fInfo);
  return true;
}

bool TJpegLibrary::StartOutput(int scan, boolean& done) {
  if (setjmp(fErrorRecord.fJump)) return false;
  done = jpeg_start_output(&fInfo, scan);
  return true;
}

bool TJpegLibrary::FinishOutput(boolean& done) {
  if (setjmp(fErrorRecord.fJump)) return false;
  done = jpeg_finish_output(&fInfo);
  return true;
}

bool TJpegLibrary::FinishDecompress(boolean& done) {
  if (setjmp(fErrorRecord.fJump)) return false;
  done = jpeg_finish_decompress(&fInfo);
  return true;
}
