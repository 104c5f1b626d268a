// Reading the data source for the WebP decoder, and its growing blocks.
#include "webp/WebPInput.h"

#include <cstring>

#include <qelplatform/MacMemory.h>

#include "datasource/QelDataSource.h"
#include "plugin/QelErrors.h"
#include "plugin/QelPlugin.h"

SInt32 TWebPInput::Read(UInt8* buffer, SInt32 count) {
  if (count <= 0 || fEnded) return 0;
  QelDataSource* source = fPlugin.fDataSource;
  if (source == nullptr) qel::Throw(paramErr);
  SInt32 got = count;
  const OSErr ended = source->ReadArrived(&got, buffer);
  if (got < 0 || got > count) qel::Throw(paramErr);  // a delivery the buffer cannot have held
  // Fewer than asked with 0: what has arrived so far, more to come. Otherwise fewer than asked
  // is the end of the data, or a failure the source recorded.
  if (got < count && (ended != noErr || got == 0)) {
    const OSErr last = source->fLastError;
    if (last != noErr && last != kQelErrDataEnded && last != kQelErrNotAvailable) qel::Throw(last);
    fEnded = true;
  }
  return got;
}

SInt64 TWebPInput::SizeAtHand() {
  QelDataSource* source = fPlugin.fDataSource;
  if (source == nullptr) qel::Throw(paramErr);
  return source->DataAtHand() && source->fDataSize >= source->fReadOffset ? source->fDataSize : -1;
}

void StWebPBlock::Reserve(SInt64 bytes) { fStorage.Reserve(bytes, fSize); }

void StWebPBlock::Append(const UInt8* bytes, SInt32 count) {
  if (count <= 0) return;
  MakeRoom(fSize + count);
  std::memcpy(Bytes() + fSize, bytes, static_cast<size_t>(count));
  fSize += count;
}

SInt32 StWebPBlock::AppendFrom(TWebPInput& input, SInt32 count) {
  if (count <= 0 || input.Ended()) return 0;
  MakeRoom(fSize + count);
  const SInt32 got = input.Read(Bytes() + fSize, count);
  fSize += got;
  return got;
}

void StWebPBlock::MakeRoom(SInt64 needed) {
  const SInt64 capacity = fStorage.Capacity();
  if (needed <= capacity) return;
  const SInt64 grown = capacity + capacity / 2;
  Reserve(needed > grown || grown > SInt64{0x7FFFFFFF} ? needed : grown);
}
