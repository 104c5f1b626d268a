// libjpeg's source manager reading through the plug-in object's data source.
#include "jpeg/JpegSource.h"

#include <chrono>

#include "datasource/QelDataSource.h"
#include "plugin/QelPlugin.h"

namespace {

// What libjpeg is handed once the data have ended: the end-of-image marker.
const JOCTET sEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

TJpegSource::TJpegSource(QelPlugin& plugin) : fPlugin(plugin) { fRecord.fOwner = this; }

void TJpegSource::Install(j_decompress_ptr info) {
  fManager.init_source = InitSource;
  fManager.fill_input_buffer = FillInputBuffer;
  fManager.skip_input_data = SkipInputData;
  fManager.resync_to_restart = jpeg_resync_to_restart;
  fManager.term_source = TermSource;
  fManager.next_input_byte = nullptr;
  fManager.bytes_in_buffer = 0;
  info->src = &fManager;
}

TJpegSource& TJpegSource::Of(j_decompress_ptr info) {
  static_assert(offsetof(TManager, fManager) == 0, "libjpeg's manager pointer is the record's");
  return *reinterpret_cast<TManager*>(info->src)->fOwner;
}

void TJpegSource::InitSource(j_decompress_ptr) {}

void TJpegSource::TermSource(j_decompress_ptr) {}

boolean TJpegSource::FillInputBuffer(j_decompress_ptr info) {
  Of(info).Fill();
  return TRUE;
}

void TJpegSource::SkipInputData(j_decompress_ptr info, long count) {
  TJpegSource& source = Of(info);
  while (count > 0) {
    if (source.fManager.bytes_in_buffer == 0) {
      source.Fill();
      if (source.fDataEnded || source.fHostFailure != noErr) return;  // the end marker stays
    }
    const size_t step = static_cast<size_t>(count) < source.fManager.bytes_in_buffer
                            ? static_cast<size_t>(count)
                            : source.fManager.bytes_in_buffer;
    source.fManager.next_input_byte += step;
    source.fManager.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
  }
}

void TJpegSource::Fill() noexcept {
  const SInt32 got = fDataEnded || fHostFailure != noErr ? 0 : Read();
  if (got > 0) {
    fManager.next_input_byte = fBuffer;
    fManager.bytes_in_buffer = static_cast<size_t>(got);
    return;
  }
  if (fHostFailure == noErr) fDataEnded = true;
  fManager.next_input_byte = sEndOfImage;
  fManager.bytes_in_buffer = sizeof sEndOfImage;
}

SInt32 TJpegSource::Read() noexcept {
  const auto start = std::chrono::steady_clock::now();
  SInt32 got = 0;
  try {
    QelDataSource* source = fPlugin.fDataSource;
    if (source == nullptr) {
      fHostFailure = paramErr;
      return 0;
    }
    got = kJpegReadSize;
    source->ReadByteStream(&got, fBuffer, 0);
    if (got < 0 || got > kJpegReadSize) {  // a delivery the buffer cannot have held
      fHostFailure = paramErr;
      got = 0;
    } else if (got == 0) {
      // No bytes: the end of the data, or a failure the source recorded.
      const OSErr last = source->fLastError;
      if (last != noErr && last != kQelErrDataEnded && last != kQelErrNotAvailable) fHostFailure = last;
    }
  } catch (OSErr code) {
    fHostFailure = code != noErr ? code : OSErr{kQelErrDecodeFailed};
    got = 0;
  } catch (...) {
    fHostFailure = kQelErrDecodeFailed;
    got = 0;
  }
  fWaited += static_cast<UInt64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  return got;
}
