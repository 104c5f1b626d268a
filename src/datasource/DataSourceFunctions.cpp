// The exported C form of the reading operations: each takes the plug-in object first and
// works on its data source. Errors are thrown as bare codes into the calling decoder's
// Render; an object without a data source (or no object) gets -50.
#include <qel/QelDecoderServices.h>

#include "datasource/QelDataSource.h"
#include "plugin/QelPlugin.h"

namespace {

// Each exported call passes through this check before it touches the data source, then hands its
// arguments on unchanged, so the wrappers hold no state and the read position lives in the data
// source. The reference is borrowed from the object, and is fetched anew on each call rather than
// kept.
QelDataSource& SourceOf(QelPluginRef object) {
  // The order matters: fDataSource can be read only once the object is known to be non-null. The
  // throw also guards the dereference below, which has no check of its own.
  if (object == nullptr || object->fDataSource == nullptr) qel::Throw(paramErr);
  return *object->fDataSource;
}

}  // namespace

extern "C" {

// Only the object is checked on this side; count and buffer reach the data source as given.
QEL_EXPORT void ReadBytes(QelPluginRef object, SInt32 count, void* buffer, unsigned char advance) {
  SourceOf(object).ReadBytes(count, buffer, advance);
}

QEL_EXPORT void ReadAvailableBytes(QelPluginRef object, SInt32* ioCount, void* buffer, unsigned char advance) {
  SourceOf(object).ReadAvailableBytes(ioCount, buffer, advance);
}

// Unlike ReadAvailableBytes, this call offers no advance choice: the last argument is fixed at 1.
QEL_EXPORT void ReadByteStream(QelPluginRef object, SInt32* ioCount, void* buffer) {
  SourceOf(object).ReadByteStream(ioCount, buffer, 1);
}

QEL_EXPORT void ReadUChar(QelPluginRef object, unsigned char* value, unsigned char advance) {
  SourceOf(object).ReadUChar(value, advance);
}

QEL_EXPORT void ReadChar(QelPluginRef object, char* value, unsigned char advance) {
  SourceOf(object).ReadChar(value, advance);
}

QEL_EXPORT void ReadShort(QelPluginRef object, SInt16* value, unsigned char advance) {
  SourceOf(object).ReadShort(value, advance);
}

QEL_EXPORT void ReadUShort(QelPluginRef object, UInt16* value, unsigned char advance) {
  SourceOf(object).ReadUShort(value, advance);
}

QEL_EXPORT void ReadLong(QelPluginRef object, SInt32* value, unsigned char advance) {
  SourceOf(object).ReadLong(value, advance);
}

QEL_EXPORT void ReadULong(QelPluginRef object, UInt32* value, unsigned char advance) {
  SourceOf(object).ReadULong(value, advance);
}

QEL_EXPORT void ReadULongNative(QelPluginRef object, UInt32* value, unsigned char advance) {
  SourceOf(object).ReadULongNative(value, advance);
}

// Reads the field directly, yet still throws without a data source, so no offset value doubles as
// an error mark.
QEL_EXPORT SInt32 GetReadOffset(QelPluginRef object) { return SourceOf(object).fReadOffset; }

QEL_EXPORT void SkipToOffset(QelPluginRef object, SInt32 offset) { SourceOf(object).SkipToOffset(offset); }

QEL_EXPORT void SkipBytes(QelPluginRef object, SInt32 count) { SourceOf(object).SkipBytes(count); }

QEL_EXPORT void SkipToOffsetFromBufferEnd(QelPluginRef object, SInt32 distance) {
  SourceOf(object).SkipToOffsetFromBufferEnd(distance);
}

QEL_EXPORT void SkipTo(QelPluginRef object, unsigned char value, SInt32* distance, unsigned char stopOnIt) {
  SourceOf(object).SkipTo(value, distance, stopOnIt);
}

}  // extern "C"
