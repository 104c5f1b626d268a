// The reading operations that every data source shares, built on its three primitives.
#include "datasource/QelDataSource.h"

#include <cstring>

#include "datasource/Offsets.h"

QelDataSource::~QelDataSource() = default;

void QelDataSource::PrepareDataSource() {}

void QelDataSource::TerminateDataSource() {}

void QelDataSource::ReadBytes(SInt32 count, void* buffer, unsigned char advance) {
  SInt32 n = count;
  ReadAvailableBytes(&n, buffer, advance);
}

void QelDataSource::ReadAvailableBytes(SInt32* ioCount, void* buffer, unsigned char advance) {
  if (*ioCount < 0) {
    // A negative count reads nothing and moves nothing.
    *ioCount = 0;
    fLastError = paramErr;
    return;
  }
  fLastError = GetBytes(buffer, fReadOffset, ioCount);
  if (advance) fReadOffset = qel::WrapAdd(fReadOffset, *ioCount);
}

void QelDataSource::ReadByteStream(SInt32* ioCount, void* buffer, unsigned char) {
  ReadAvailableBytes(ioCount, buffer, 1);
}

OSErr QelDataSource::ReadStream(SInt32* ioCount, void* buffer) {
  const SInt32 asked = *ioCount;
  ReadAvailableBytes(ioCount, buffer, 1);
  if (asked >= 0 && *ioCount >= asked) return noErr;
  const OSErr last = fLastError;
  return last == noErr || last == kQelErrDataEnded || last == kQelErrNotAvailable ? OSErr{kQelErrDataEnded} : last;
}

OSErr QelDataSource::ReadArrived(SInt32* ioCount, void* buffer) {
  const SInt32 asked = *ioCount;
  const OSErr result = ReadStream(ioCount, buffer);
  const bool piece = result == kQelErrDataEnded && asked > 0 && fLastError == noErr && PieceArrived();
  return piece ? OSErr{noErr} : result;
}

bool QelDataSource::DataAtHand() {
  // A fetch of nothing at a negative offset is the size query.
  SInt32 nothing = 0;
  return FetchDataFromSource(nullptr, -1, &nothing, 0) == noErr && fDataComplete != 0;
}

void QelDataSource::ReadTyped(void* value, SInt32 size, unsigned char advance) {
  char* bytes = GetBytesDataPtr(fReadOffset, size);
  if (bytes == nullptr) {
    // No storage to read from (the host-fed source without a cache): nothing is available.
    fLastError = kQelErrNotAvailable;
    qel::Throw(kQelErrNotAvailable);
  }
  std::memcpy(value, bytes, static_cast<size_t>(size));
  if (advance) fReadOffset = qel::WrapAdd(fReadOffset, size);
}

void QelDataSource::ReadUChar(unsigned char* value, unsigned char advance) { ReadTyped(value, 1, advance); }
void QelDataSource::ReadChar(char* value, unsigned char advance) { ReadTyped(value, 1, advance); }
void QelDataSource::ReadShort(SInt16* value, unsigned char advance) { ReadTyped(value, 2, advance); }
void QelDataSource::ReadUShort(UInt16* value, unsigned char advance) { ReadTyped(value, 2, advance); }
void QelDataSource::ReadLong(SInt32* value, unsigned char advance) { ReadTyped(value, 4, advance); }
void QelDataSource::ReadULong(UInt32* value, unsigned char advance) { ReadTyped(value, 4, advance); }
void QelDataSource::ReadULongNative(UInt32* value, unsigned char advance) { ReadTyped(value, 4, advance); }

void QelDataSource::SkipBytes(SInt32 count) { fReadOffset = qel::WrapAdd(fReadOffset, count); }

void QelDataSource::SkipToOffset(SInt32 offset) { fReadOffset = offset; }

void QelDataSource::SkipToOffsetFromBufferEnd(SInt32 distance) {
  // A fetch of nothing at the negated distance lets the host-fed source learn the current
  // size; the memory sources know it already.
  SInt32 count = 0;
  fLastError = FetchDataFromSource(nullptr, qel::WrapSub(0, distance), &count, 1);
  fReadOffset = qel::WrapSub(fDataSize, distance);
}

void QelDataSource::SkipTo(unsigned char value, SInt32* distance, unsigned char stopOnIt) {
  const SInt32 start = fReadOffset;
  SInt32 scanned = 0;  // bytes before the one just read
  for (;;) {
    unsigned char byte = 0;
    SInt32 count = 1;
    fLastError = GetBytes(&byte, fReadOffset, &count);
    if (fLastError != noErr || count != 1) {
      // The data end before the byte came: nothing found, nothing consumed.
      fReadOffset = start;
      *distance = scanned;
      return;
    }
    fReadOffset = qel::WrapAdd(fReadOffset, 1);
    if (byte == value) break;
    ++scanned;
  }
  fReadOffset = stopOnIt ? qel::WrapSub(fReadOffset, 1) : start;
  *distance = scanned;
}
