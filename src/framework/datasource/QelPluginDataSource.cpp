// The host-fed data source: bytes come from the host's getData callback through a cache.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <qel/QelDecoderServices.h>

#include "datasource/Offsets.h"
#include "datasource/QelDataSource.h"
#include "plugin/QelPlugin.h"

namespace {

// Keeps a relocatable block locked in place while the host writes into it, and puts its
// saved state back however the scope is left (also when a host error is thrown).
class StHandleLocker {
 public:
  explicit StHandleLocker(Handle handle) : fHandle(handle), fState(HGetState(handle)) { HLock(handle); }
  ~StHandleLocker() { HSetState(fHandle, fState); }
  StHandleLocker(const StHandleLocker&) = delete;
  StHandleLocker& operator=(const StHandleLocker&) = delete;

 private:
  Handle fHandle;
  SInt8 fState;
};

}  // namespace

QelPluginDataSource::QelPluginDataSource(QelPlugin& plugin) : fPlugin(&plugin) {}

QelPluginDataSource::~QelPluginDataSource() { RemoveDataCache(); }

void QelPluginDataSource::PrepareDataSource() { (void)CreateDataCache(0, kCacheSize); }

void QelPluginDataSource::TerminateDataSource() { RemoveDataCache(); }

SInt32 QelPluginDataSource::CacheEnd() const { return qel::WrapAdd(fCacheOffset, fCacheLength); }

OSErr QelPluginDataSource::CreateDataCache(SInt32 offset, SInt32 size) {
  // Called when no cache exists; a second decode after a failed one still has its old cache,
  // which must not be lost.
  RemoveDataCache();
  Handle cache = NewHandle(size);
  if (cache == nullptr || MemError() != noErr) {
    DisposeHandle(cache);
    return memFullErr;
  }
  fCacheHandle = cache;
  fCacheOffset = offset;
  fCacheCapacity = size;
  fCacheLength = 0;
  SInt32 count = size;
  OSErr result = FillDataCache(offset, &count);
  return result == kQelErrDataEnded ? OSErr(noErr) : result;
}

OSErr QelPluginDataSource::FillDataCache(SInt32 offset, SInt32* ioCount) {
  if (fCacheHandle == nullptr) {
    *ioCount = 0;
    return noErr;
  }
  // Never more than the block holds, whatever the caller asks.
  *ioCount = std::clamp(*ioCount, SInt32(0), fCacheCapacity);
  // The host writes straight into the block, so whatever it held is gone from here on: until
  // the fetch succeeds the cache holds nothing, and a host error thrown part way through a
  // fill in pieces cannot leave the old range described over new bytes.
  fCacheLength = 0;
  OSErr result;
  {
    StHandleLocker locked(fCacheHandle);
    result = FetchDataFromSource(*fCacheHandle, offset, ioCount, 0);
  }
  fCacheLength = *ioCount;
  fCacheOffset = offset;
  return result;
}

void QelPluginDataSource::RemoveDataCache() {
  if (fCacheHandle != nullptr) {
    DisposeHandle(fCacheHandle);
    fCacheHandle = nullptr;
  }
  fCacheOffset = 0;
  fCacheCapacity = 0;
  fCacheLength = 0;
}

OSErr QelPluginDataSource::FetchDataFromSource(void* buffer, SInt32 offset, SInt32* ioCount, unsigned char throwAtEnd) {
  const SInt32 wanted = *ioCount;
  if (wanted < 0) {
    *ioCount = 0;
    return paramErr;
  }
  // The last byte that may be asked for stays within the 32-bit offsets.
  const SInt32 reachable =
      offset >= 0 ? static_cast<SInt32>(std::min<int64_t>(wanted, INT32_MAX - int64_t(offset))) : wanted;
  SInt32 got = 0;
  OSErr result = noErr;
  fPieceArrived = false;
  for (;;) {
    const SInt32 asked = reachable - got;
    SInt32 n = asked;
    char* destination = buffer != nullptr ? static_cast<char*>(buffer) + got : nullptr;
    result = CallPluginHostGetData(fPlugin, destination, qel::WrapAdd(offset, got), &n, &fDataSize, &fDataComplete);
    // A host that says it wrote more than the destination holds has lost track of its data
    // (or of the buffer): nothing it delivered can be trusted, and taking the count as the
    // request would let it feed a decoder that reads to the end of the data for ever. It fails
    // the read like any host error, whatever the decoder. A negative count brought nothing.
    if (n > asked) {
      *ioCount = got;
      qel::Throw(paramErr);
    }
    n = std::max(n, SInt32(0));
    got += n;
    // Ask again only a host that answered 0 with less than asked and did bring something this
    // time, unless it has said the data end here: complete, with nothing left before the size
    // it reported (a host whose "complete" means "everything has arrived" still delivers the
    // rest in pieces).
    if (result != noErr || got >= reachable || n == 0) break;
    if (fDataComplete && int64_t(offset) + got >= fDataSize) break;
    // A host that tells a size the delivery reached, without marking the data complete, has
    // handed over everything that has arrived (a pipe whose writer pauses): asking it for the
    // rest would only wait. A decoder that takes pieces gets what came and reads on when it
    // needs more (the end of the image may be in hand already).
    if (!fDataComplete && int64_t(offset) + got >= fDataSize && fPlugin->fTakesDataInPieces) {
      fPieceArrived = true;
      break;
    }
  }
  *ioCount = got;
  if (result == kQelErrDataEnded) {
    if (throwAtEnd) qel::Throw(result);
    return result;
  }
  if (result != noErr) qel::Throw(result);
  return noErr;
}

OSErr QelPluginDataSource::GetBytes(void* buffer, SInt32 offset, SInt32* ioCount) {
  SInt32 count = *ioCount;
  if (count < 0 || (buffer == nullptr && count > 0)) {
    *ioCount = 0;
    return paramErr;
  }
  if (offset < 0) {  // never sent to the host; nothing delivered
    *ioCount = 0;
    return kQelErrNotAvailable;
  }

  auto inCache = [&](SInt32 n) {
    return fCacheHandle != nullptr && offset >= fCacheOffset && offset < CacheEnd() &&
           int64_t(offset) + n <= int64_t(fCacheOffset) + fCacheLength;
  };
  auto copyFromCache = [&](SInt32 n) {
    if (n > 0) std::memcpy(buffer, *fCacheHandle + (offset - fCacheOffset), static_cast<size_t>(n));
  };

  if (inCache(count)) {
    copyFromCache(count);
    return noErr;
  }
  if (count == 0 && fCacheHandle == nullptr) return noErr;  // nothing to read, no cache to touch
  if (count > fCacheCapacity) return FetchDataFromSource(buffer, offset, ioCount, 0);

  SInt32 filled = fCacheCapacity;
  OSErr result = FillDataCache(offset, &filled);
  // The cache now starts at offset and holds what the host delivered.
  if (fDataComplete && fCacheLength < count) {
    *ioCount = fCacheLength;
    count = fCacheLength;
  }
  if (inCache(count)) {
    copyFromCache(count);
    return noErr;
  }
  // Fewer bytes came than were asked for and the data are not complete: hand over what did
  // come and say so through the count, never more.
  if (fCacheLength < count) {
    copyFromCache(fCacheLength);
    *ioCount = fCacheLength;
  }
  return result;
}

char* QelPluginDataSource::GetBytesDataPtr(SInt32 offset, SInt32 length) {
  if (fCacheHandle == nullptr || fCacheCapacity < length) return nullptr;
  auto inCache = [&] {
    return offset >= fCacheOffset && int64_t(offset) + length <= int64_t(fCacheOffset) + fCacheLength;
  };
  if (offset >= 0 && length >= 0) {
    if (inCache()) return *fCacheHandle + (offset - fCacheOffset);
    SInt32 filled = fCacheCapacity;
    (void)FillDataCache(offset, &filled);
    if (inCache()) return *fCacheHandle + (offset - fCacheOffset);
  }
  fLastError = kQelErrNotAvailable;
  qel::Throw(kQelErrNotAvailable);
}
