// The data sources over memory that the caller holds: a plain address range and a
// relocatable block. No cache, no host; the memory is never freed here.
#include <algorithm>
#include <cstring>

#include "datasource/Offsets.h"
#include "datasource/QelDataSource.h"

namespace {

// The fetch shared by both memory sources, over the bytes at data of which available may be
// read.
// The count always comes back as the bytes delivered, so that a reader advancing by it
// (ReadByteStream) never moves past bytes that did not come: 0 at or past the end and at a
// negative offset.
OSErr FetchFromMemory(const char* data, SInt32 available, void* buffer, SInt32 offset, SInt32* ioCount,
                      unsigned char throwAtEnd) {
  if (offset < 0) {
    *ioCount = 0;
    return kQelErrNotAvailable;
  }
  if (data == nullptr) available = 0;
  const SInt32 count = *ioCount;
  if (count < 0) {
    *ioCount = 0;
    return paramErr;
  }
  SInt32 n = 0;
  if (offset < available) {
    n = std::min(count, available - offset);
    if (n > 0) {
      if (buffer == nullptr) {
        *ioCount = 0;
        return paramErr;
      }
      std::memmove(buffer, data + offset, static_cast<size_t>(n));
    }
    if (n >= count) return noErr;
  }
  *ioCount = n;
  if (throwAtEnd) qel::Throw(kQelErrDataEnded);
  return kQelErrDataEnded;
}

char* AddressInMemory(char* data, SInt32 available, SInt32 offset, SInt32 length, OSErr& lastError) {
  if (data == nullptr || !qel::RangeWithin(offset, length, available)) {
    lastError = kQelErrNotAvailable;
    qel::Throw(kQelErrNotAvailable);
  }
  return data + offset;
}

}  // namespace

QelPointerDataSource::QelPointerDataSource(void* data, SInt32 length) : fDataPtr(data) { fDataSize = length; }

QelPointerDataSource::~QelPointerDataSource() = default;

OSErr QelPointerDataSource::GetBytes(void* buffer, SInt32 offset, SInt32* ioCount) {
  return FetchDataFromSource(buffer, offset, ioCount, 0);
}

char* QelPointerDataSource::GetBytesDataPtr(SInt32 offset, SInt32 length) {
  return AddressInMemory(static_cast<char*>(fDataPtr), fDataSize, offset, length, fLastError);
}

OSErr QelPointerDataSource::FetchDataFromSource(void* buffer, SInt32 offset, SInt32* ioCount,
                                                unsigned char throwAtEnd) {
  return FetchFromMemory(static_cast<const char*>(fDataPtr), fDataSize, buffer, offset, ioCount, throwAtEnd);
}

QelHandleDataSource::QelHandleDataSource(char** handle, SInt32 length) : fDataHandle(handle) { fDataSize = length; }

QelHandleDataSource::~QelHandleDataSource() = default;

SInt32 QelHandleDataSource::Available() const {
  // The block may have shrunk or grown since the source was made.
  if (fDataHandle == nullptr || *fDataHandle == nullptr) return 0;
  return std::min(GetHandleSize(fDataHandle), fDataSize);
}

OSErr QelHandleDataSource::GetBytes(void* buffer, SInt32 offset, SInt32* ioCount) {
  return FetchDataFromSource(buffer, offset, ioCount, 0);
}

char* QelHandleDataSource::GetBytesDataPtr(SInt32 offset, SInt32 length) {
  const SInt32 available = Available();
  return AddressInMemory(available > 0 ? *fDataHandle : nullptr, available, offset, length, fLastError);
}

OSErr QelHandleDataSource::FetchDataFromSource(void* buffer, SInt32 offset, SInt32* ioCount, unsigned char throwAtEnd) {
  const SInt32 available = Available();
  return FetchFromMemory(available > 0 ? *fDataHandle : nullptr, available, buffer, offset, ioCount, throwAtEnd);
}
