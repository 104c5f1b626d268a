// Data sources: the byte streams that decoders read through, with a read offset, block reads,
// typed reads of 1, 2 and 4 bytes, skips, end-relative positioning and a scan for a byte.
//
// Contract:
// - QelDataSource implements every reading operation on three primitives that each kind of
//   source supplies: GetBytes (copy a range out), GetBytesDataPtr (address of a range in the
//   source's own storage, valid until the next operation) and FetchDataFromSource (the raw
//   fetch from the underlying store).
// - Block reads never throw because the data end: the result goes to fLastError and the count
//   tells what came. A negative count, or a count with no buffer, reads nothing: the count
//   comes back 0 and fLastError holds -50.
// - Typed reads throw 1200 (after storing it in fLastError) when the range is not available,
//   leaving the output and the read offset as they were. They copy the stored bytes as they
//   stand, in this machine's byte order.
// - Setting or skipping the offset never validates it. Offset arithmetic wraps instead of
//   overflowing.
// - SkipTo stops at the end of the data: when the byte never comes, the read offset goes back
//   to where the scan started (whatever stopOnIt says), the distance is the number of bytes
//   that lay between that offset and the end, and fLastError holds the end-of-data result.
// - Host errors other than 1207 pass out of every operation unchanged.
// - One thread at a time; no locks. No source frees the memory it reads from.
#pragma once

#include <qel/QelPluginHost.h>

#include "plugin/QelErrors.h"

class QelPlugin;

class QelDataSource {
 public:
  QelDataSource() = default;
  virtual ~QelDataSource();

  QelDataSource(const QelDataSource&) = delete;
  QelDataSource& operator=(const QelDataSource&) = delete;

  virtual void PrepareDataSource();
  virtual void TerminateDataSource();
  virtual OSErr GetBytes(void* buffer, SInt32 offset, SInt32* ioCount) = 0;
  virtual char* GetBytesDataPtr(SInt32 offset, SInt32 length) = 0;
  virtual OSErr FetchDataFromSource(void* buffer, SInt32 offset, SInt32* ioCount, unsigned char throwAtEnd) = 0;

  void ReadBytes(SInt32 count, void* buffer, unsigned char advance);
  void ReadAvailableBytes(SInt32* ioCount, void* buffer, unsigned char advance);
  void ReadByteStream(SInt32* ioCount, void* buffer, unsigned char ignored);
  // ReadByteStream for a decoder that streams the data: reads up to *ioCount bytes and moves
  // past them, and answers why fewer came, so that the decoder need not read fLastError: 0
  // when all came, 1207 when the data ended (also when the bytes are not available), -50 for
  // a negative count, else the failure the source recorded. A host's failure is thrown, as
  // by every read.
  OSErr ReadStream(SInt32* ioCount, void* buffer);
  // ReadStream for a decoder that takes the data as they arrive (QelPlugin's
  // fTakesDataInPieces): fewer bytes than asked with 0 means that they are what the host has
  // now, a piece to take before reading on; 1207 that the data end. Answers as ReadStream
  // otherwise.
  OSErr ReadArrived(SInt32* ioCount, void* buffer);
  // Asks the store for the data's size alone (fDataSize and fDataComplete brought up to date):
  // true when it says the data are complete, every byte there now (a file, a block in
  // memory), false while they are still arriving. A host's failure is thrown, as by every read.
  bool DataAtHand();
  void ReadUChar(unsigned char* value, unsigned char advance);
  void ReadChar(char* value, unsigned char advance);
  void ReadShort(SInt16* value, unsigned char advance);
  void ReadUShort(UInt16* value, unsigned char advance);
  void ReadLong(SInt32* value, unsigned char advance);
  void ReadULong(UInt32* value, unsigned char advance);
  void ReadULongNative(UInt32* value, unsigned char advance);
  void SkipBytes(SInt32 count);
  void SkipToOffset(SInt32 offset);
  void SkipToOffsetFromBufferEnd(SInt32 distance);
  void SkipTo(unsigned char value, SInt32* distance, unsigned char stopOnIt);

  // Fields, in order.
  SInt32 fReadOffset = 0;
  SInt32 fDataSize = 0;
  OSErr fLastError = 0;
  unsigned char fDataComplete = 0;

 protected:
  // Whether the last delivery from the store was a piece of data still arriving (only a
  // host-fed source for a decoder that takes pieces says so).
  virtual bool PieceArrived() const { return false; }

 private:
  void ReadTyped(void* value, SInt32 size, unsigned char advance);
};

// The source every plug-in object reads its image from: the host delivers the bytes through
// its getData callback, into a 4096-byte cache or, for reads larger than the cache, straight
// into the caller's buffer.
//
// - PrepareDataSource makes the cache and fills it from offset 0; without memory for it the
//   source goes on with no cache and every read goes to the host.
// - A cache miss refills the whole cache starting at the missed offset.
// - Every host call asks for what is still wanted: a host that delivers less than asked while
//   returning 0 is asked again for the rest, until the request is met, the host answers
//   anything but 0, a call brings nothing, or the data are complete and what came reaches the
//   size the host reported. Data marked complete but still short of that size are asked for
//   again (a host whose "complete" means "everything has arrived" may still deliver in
//   pieces). A host that delivers in full is called once per fill or bypass.
// - For a decoder that takes the data in pieces (QelPlugin's fTakesDataInPieces) a host that
//   brings fewer bytes than asked, answers 0, has not marked the data complete and tells a
//   size that its delivery reached (everything that has arrived so far) is not asked again:
//   the read comes back short with 0 and ReadArrived tells the decoder that more may follow.
//   A host waiting for a pipe's writer is so never asked for bytes that no decoder needs.
// - A count a host reports above what it was asked for is a host fault: the call throws -50
//   (the cache then holds nothing), the same for every decoder, so a host can never make the
//   source read or copy past its cache or the caller's buffer, nor keep a decoder reading.
//   A negative count is taken as 0.
// - A read never reports bytes that were not delivered: when fewer came, the count comes back
//   reduced to them.
// - Reads at a negative offset are refused with 1200 and a count of 0 without asking the
//   host; a read of zero
//   bytes with no cache returns 0 and asks nothing.
class QelPluginDataSource : public QelDataSource {
 public:
  static constexpr SInt32 kCacheSize = 4096;

  explicit QelPluginDataSource(QelPlugin& plugin);
  ~QelPluginDataSource() override;

  void PrepareDataSource() override;
  void TerminateDataSource() override;
  OSErr GetBytes(void* buffer, SInt32 offset, SInt32* ioCount) override;
  char* GetBytesDataPtr(SInt32 offset, SInt32 length) override;
  OSErr FetchDataFromSource(void* buffer, SInt32 offset, SInt32* ioCount, unsigned char throwAtEnd) override;

  // Makes a cache of size bytes (freeing one that exists) and fills it from offset: -108
  // when there is no memory for it (no cache then), else 0, also when the data end (1207)
  // during the fill. A host code other than 1207 is thrown, the new cache kept, empty.
  OSErr CreateDataCache(SInt32 offset, SInt32 size);
  // Refills the existing cache from offset: 0 or 1207. The cache is emptied first (its length
  // 0), because the host writes straight into it: a host code other than 1207 is thrown with
  // the cache holding nothing, never its old range described over new bytes. Without a cache
  // it asks nothing and gives a count of 0.
  OSErr FillDataCache(SInt32 offset, SInt32* ioCount);
  void RemoveDataCache();

  // Fields, in order.
  QelPlugin* fPlugin;
  Handle fCacheHandle = nullptr;
  SInt32 fCacheOffset = 0;
  SInt32 fCacheCapacity = 0;
  SInt32 fCacheLength = 0;

 protected:
  bool PieceArrived() const override { return fPieceArrived; }

 private:
  SInt32 CacheEnd() const;
  bool fPieceArrived = false;  // the last fetch ended on a piece of data still arriving
};

// A source over a relocatable block that the caller holds: the available length is the
// smaller of the block's current size and the given length, worked out on every access.
class QelHandleDataSource : public QelDataSource {
 public:
  QelHandleDataSource(char** handle, SInt32 length);
  ~QelHandleDataSource() override;

  OSErr GetBytes(void* buffer, SInt32 offset, SInt32* ioCount) override;
  char* GetBytesDataPtr(SInt32 offset, SInt32 length) override;
  OSErr FetchDataFromSource(void* buffer, SInt32 offset, SInt32* ioCount, unsigned char throwAtEnd) override;

  Handle fDataHandle;

 private:
  SInt32 Available() const;
};

// A source over a plain address range that the caller holds.
//
// Both memory sources: a fetch at a negative offset returns 1200 (never thrown) with a count
// of 0; one that runs over the end delivers what there is, reduces the count and returns (or,
// with throwAtEnd, throws) 1207; one that starts at or past the end delivers nothing and sets
// the count to 0. The count is always what was delivered, so a chunked ReadByteStream stops
// at the end of the data instead of advancing past it.
class QelPointerDataSource : public QelDataSource {
 public:
  QelPointerDataSource(void* data, SInt32 length);
  ~QelPointerDataSource() override;

  OSErr GetBytes(void* buffer, SInt32 offset, SInt32* ioCount) override;
  char* GetBytesDataPtr(SInt32 offset, SInt32 length) override;
  OSErr FetchDataFromSource(void* buffer, SInt32 offset, SInt32* ioCount, unsigned char throwAtEnd) override;

  void* fDataPtr;
};
