// libjpeg's source manager reading through the plug-in object's data source.
#include "jpeg/JpegSource.h"

#include <chrono>
#include <cstring>

#include <qelplatform/MacMemory.h>

#include "datasource/QelDataSource.h"
#include "plugin/QelErrors.h"
#include "plugin/QelPlugin.h"

TJpegSource::TJpegSource(QelPlugin& plugin) : fPlugin(plugin) {
  // Of() finds the object through this pointer, so it must be set before libjpeg makes its first
  // callback.
  fRecord.fOwner = this;
  fBuffer = reinterpret_cast<JOCTET*>(NewPtr(kJpegWindowSize));
  if (fBuffer == nullptr) qel::Throw(memFullErr);
}

TJpegSource::~TJpegSource() { DisposePtr(reinterpret_cast<Ptr>(fBuffer)); }

void TJpegSource::Install(j_decompress_ptr info) {
  fManager.init_source = InitSource;
  fManager.fill_input_buffer = FillInputBuffer;
  fManager.skip_input_data = SkipInputData;
  fManager.resync_to_restart = jpeg_resync_to_restart;
  fManager.term_source = TermSource;
  // With nothing buffered, libjpeg's first request for bytes goes through FillInputBuffer;
  // installing reads nothing.
  fManager.next_input_byte = nullptr;
  fManager.bytes_in_buffer = 0;
  info->src = &fManager;
}

TJpegSource& TJpegSource::Of(j_decompress_ptr info) {
  // The callbacks get only info->src, the address of fManager. As the record's first member it
  // shares the record's address, so the cast reaches fOwner.
  static_assert(offsetof(TManager, fManager) == 0, "libjpeg's manager pointer is the record's");
  return *reinterpret_cast<TManager*>(info->src)->fOwner;
}

void TJpegSource::InitSource(j_decompress_ptr) {}

void TJpegSource::TermSource(j_decompress_ptr) {}

boolean TJpegSource::FillInputBuffer(j_decompress_ptr info) { return Of(info).Fill() ? TRUE : FALSE; }

void TJpegSource::SkipInputData(j_decompress_ptr info, long count) {
  TJpegSource& source = Of(info);
  // With 1000 bytes buffered and read-ahead off, a skip of 10000 takes 1000, then two full refills
  // of 4096, then 808 of a third, leaving 3288 for libjpeg.
  while (count > 0) {
    if (source.fManager.bytes_in_buffer == 0 && !source.Fill()) return;
    const size_t step = static_cast<size_t>(count) < source.fManager.bytes_in_buffer ? static_cast<size_t>(count)
                                                                                     : source.fManager.bytes_in_buffer;
    source.fManager.next_input_byte += step;
    source.fManager.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
  }
}

SInt32 TJpegSource::ReadFrom(SInt32 got) noexcept {
  const SInt32 window = fReadAhead ? kJpegWindowSize : kJpegReadSize;
  // A read starts only where a full kJpegReadSize still fits. Without read-ahead that means got ==
  // 0, so one read; with it, 1000 kept bytes allow 31 reads, ending at 127976 of 131072.
  while (got <= window - kJpegReadSize && !fNoMoreData && fHostFailure == noErr) {
    const UInt64 waitedBefore = fWaited;
    const SInt32 read = Read(fBuffer + got);
    got += read;
    // A short read ended the data or failed; a slow one means the data are arriving.
    if (read < kJpegReadSize || fWaited - waitedBefore > kJpegPromptRead) break;
  }
  return got;
}

void TJpegSource::TopUp() noexcept {
  if (!fReadAhead || fEndMarkerGiven || fManager.bytes_in_buffer > size_t(kJpegWindowSize - kJpegReadSize)) return;
  const SInt32 kept = static_cast<SInt32>(fManager.bytes_in_buffer);
  // The kept bytes may overlap their new place, hence memmove. They must move before ReadFrom
  // writes behind them, and they stay available even if that read brings nothing.
  if (kept > 0) std::memmove(fBuffer, fManager.next_input_byte, static_cast<size_t>(kept));
  fManager.next_input_byte = fBuffer;
  fManager.bytes_in_buffer = static_cast<size_t>(ReadFrom(kept));
}

bool TJpegSource::Fill() noexcept {
  const SInt32 got = ReadFrom(0);
  if (got == 0) {
    fManager.next_input_byte = fBuffer;
    fManager.bytes_in_buffer = 0;
    // A failure that follows some good bytes surfaces here one refill later: those bytes are
    // delivered first, then ReadFrom reads nothing more and answers 0.
    if (fHostFailure != noErr || fEndMarkerGiven) return false;
    fEndMarkerGiven = true;
    fBuffer[0] = 0xFF;
    fBuffer[1] = JPEG_EOI;
    fManager.bytes_in_buffer = 2;
    return true;
  }
  fManager.next_input_byte = fBuffer;
  fManager.bytes_in_buffer = static_cast<size_t>(got);
  return true;
}

bool TJpegSource::DataAtHand() noexcept {
  QelDataSource* source = fPlugin.fDataSource;
  if (source == nullptr || fHostFailure != noErr) return false;
  if (fWatch != nullptr) fWatch->BeforeHostCall();
  try {
    return source->DataAtHand();
  } catch (OSErr code) {
    // A thrown noErr would read as no failure, so it is replaced by a real code. Nothing may leave
    // this noexcept function.
    fHostFailure = code != noErr ? code : OSErr{kQelErrDecodeFailed};
  } catch (...) {
    fHostFailure = kQelErrDecodeFailed;
  }
  return false;
}

SInt32 TJpegSource::Read(JOCTET* into) noexcept {
  // The watch runs before the clock starts, so its work does not count as waiting for the host.
  if (fWatch != nullptr) fWatch->BeforeHostCall();
  const auto start = std::chrono::steady_clock::now();
  SInt32 got = 0;
  try {
    QelDataSource* source = fPlugin.fDataSource;
    if (source == nullptr) {
      fHostFailure = paramErr;
      return 0;
    }
    got = kJpegReadSize;
    // Fewer bytes with 0 are what has arrived so far: libjpeg takes them and asks again.
    const OSErr ended = source->ReadArrived(&got, into);
    if (got < 0 || got > kJpegReadSize) {  // a delivery the buffer cannot have held
      fHostFailure = paramErr;
      got = 0;
    } else if (ended == kQelErrDataEnded) {
      // The bytes that came with this code are kept, whereas any other error discards its read.
      fNoMoreData = true;  // what came is the last
    } else if (ended != noErr) {
      fHostFailure = ended;
      got = 0;
    }
  } catch (OSErr code) {
    fHostFailure = code != noErr ? code : OSErr{kQelErrDecodeFailed};
    got = 0;
  } catch (...) {
    fHostFailure = kQelErrDecodeFailed;
    got = 0;
  }
  if (got == 0 && fHostFailure == noErr) fNoMoreData = true;  // nothing came: nothing will
  fWaited += static_cast<UInt64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  return got;
}
