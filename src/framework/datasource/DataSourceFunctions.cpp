// The exported C form of the reading operations: each takes the plug-in object first and
// works on its data source. Called by a decoder (plug-in code), errors are thrown as bare
// codes into its Render; called by a host, they are caught and the call answers neutrally
// (GetReadOffset 0, the others leave what they could not do undone). An object without a
// data source (or no object), or no address for a count, value or distance, gets -50.
#include <qel/QelDecoderServices.h>

#include "datasource/QelDataSource.h"
#include "plugin/QelPlugin.h"
#include "plugin/ServiceContext.h"

namespace {

QelDataSource& SourceOf(QelPluginRef object) {
  if (object == nullptr || object->fDataSource == nullptr) qel::Throw(paramErr);
  return *object->fDataSource;
}

// The address a result is written to (or a count read from): without one nothing is read.
template <typename T>
T* Needed(T* address) {
  if (address == nullptr) qel::Throw(paramErr);
  return address;
}

}  // namespace

extern "C" {

QEL_EXPORT void ReadBytes(QelPluginRef object, SInt32 count, void* buffer, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadBytes(count, buffer, advance); });
}

QEL_EXPORT void ReadAvailableBytes(QelPluginRef object, SInt32* ioCount, void* buffer, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadAvailableBytes(Needed(ioCount), buffer, advance); });
}

QEL_EXPORT void ReadByteStream(QelPluginRef object, SInt32* ioCount, void* buffer) {
  qel::ServiceCall([&] { SourceOf(object).ReadByteStream(Needed(ioCount), buffer, 1); });
}

QEL_EXPORT OSErr ReadArrivedBytes(QelPluginRef object, SInt32* ioCount, void* buffer) {
  return qel::ServiceAnswer(OSErr{paramErr}, [&] { return SourceOf(object).ReadArrived(Needed(ioCount), buffer); });
}

QEL_EXPORT void ReadUChar(QelPluginRef object, unsigned char* value, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadUChar(Needed(value), advance); });
}

QEL_EXPORT void ReadChar(QelPluginRef object, char* value, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadChar(Needed(value), advance); });
}

QEL_EXPORT void ReadShort(QelPluginRef object, SInt16* value, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadShort(Needed(value), advance); });
}

QEL_EXPORT void ReadUShort(QelPluginRef object, UInt16* value, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadUShort(Needed(value), advance); });
}

QEL_EXPORT void ReadLong(QelPluginRef object, SInt32* value, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadLong(Needed(value), advance); });
}

QEL_EXPORT void ReadULong(QelPluginRef object, UInt32* value, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadULong(Needed(value), advance); });
}

QEL_EXPORT void ReadULongNative(QelPluginRef object, UInt32* value, unsigned char advance) {
  qel::ServiceCall([&] { SourceOf(object).ReadULongNative(Needed(value), advance); });
}

QEL_EXPORT SInt32 GetReadOffset(QelPluginRef object) {
  return qel::ServiceAnswer(SInt32(0), [&] { return SourceOf(object).fReadOffset; });
}

QEL_EXPORT void SkipToOffset(QelPluginRef object, SInt32 offset) {
  qel::ServiceCall([&] { SourceOf(object).SkipToOffset(offset); });
}

QEL_EXPORT void SkipBytes(QelPluginRef object, SInt32 count) {
  qel::ServiceCall([&] { SourceOf(object).SkipBytes(count); });
}

QEL_EXPORT void SkipToOffsetFromBufferEnd(QelPluginRef object, SInt32 distance) {
  qel::ServiceCall([&] { SourceOf(object).SkipToOffsetFromBufferEnd(distance); });
}

QEL_EXPORT void SkipTo(QelPluginRef object, unsigned char value, SInt32* distance, unsigned char stopOnIt) {
  qel::ServiceCall([&] { SourceOf(object).SkipTo(value, Needed(distance), stopOnIt); });
}

}  // extern "C"
