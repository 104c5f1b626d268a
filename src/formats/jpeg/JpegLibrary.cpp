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
  if (level < 0) ++info->err->num_warnings;  // warnings counted; trace messages dropped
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
    case JERR_NO_BACKING_STORE:
      return memFullErr;
    default:
      return kQelErrDecodeFailed;
  }
}

bool TJpegLibrary::SaveMarkers(int marker) {
  if (setjmp(fErrorRecord.fJump)) return false;
  jpeg_save_markers(&fInfo, marker, 0xFFFF);
  return true;
}

bool TJpegLibrary::ReadHeader() {
  if (setjmp(fErrorRecord.fJump)) return false;
  return jpeg_read_header(&fInfo, TRUE) == JPEG_HEADER_OK;
}

bool TJpegLibrary::StartDecompress() {
  if (setjmp(fErrorRecord.fJump)) return false;
  return jpeg_start_decompress(&fInfo) == TRUE;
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

bool TJpegLibrary::StartOutput(int scan) {
  if (setjmp(fErrorRecord.fJump)) return false;
  return jpeg_start_output(&fInfo, scan) == TRUE;
}

bool TJpegLibrary::FinishOutput() {
  if (setjmp(fErrorRecord.fJump)) return false;
  return jpeg_finish_output(&fInfo) == TRUE;
}

bool TJpegLibrary::FinishDecompress() {
  if (setjmp(fErrorRecord.fJump)) return false;
  return jpeg_finish_decompress(&fInfo) == TRUE;
}
