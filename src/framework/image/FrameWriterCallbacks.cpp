// The frame writer's C functions. A writer is an StFrameWriter in a block of the Memory
// Manager (so that its allocation obeys the platform's failure switch); each function catches
// what the writer throws and answers it as its code.
#include <new>

#include <qelplatform/MacMemory.h>

#include "image/QelFrameWriter.h"

// Wraps the frame writer class for C callers, who hold only a pointer to this struct. The two
// constructor functions pass through NewWriter, which builds the object in place, and
// DisposeFrameWriter undoes both steps. In between, the calls that write rows, report, attach,
// replace or flatten run inside Answer, while the getters read the writer directly and answer null
// or -1 for a null writer.
struct QelFrameWriter {
  StFrameWriter fWriter;
};

namespace {

// Runs work at once on the caller's stack, so the lambdas passed here can capture arguments by
// reference.
template <typename TWork>
OSErr Answer(TWork&& work) {
  try {
    work();
    return noErr;
  } catch (OSErr code) {
    // A thrown OSErr reaches the caller unchanged; the handlers below have to pick a code, because
    // their exceptions carry none.
    return code;
  } catch (const std::bad_alloc&) {
    return memFullErr;
  } catch (...) {
    return paramErr;
  }
}

template <typename TMake>
OSErr NewWriter(QelFrameWriterRef* outWriter, TMake&& make) {
  // Sized for the whole struct, since the object is constructed inside this block and not
  // allocated again.
  void* block = ::NewPtr(sizeof(QelFrameWriter));
  if (block == nullptr) return memFullErr;
  // The assignment happens only after make returns, so a constructor that throws leaves *outWriter
  // at the null its caller stored.
  const OSErr made = Answer([&] { *outWriter = make(block); });
  // No destructor call here: after a throwing constructor there is no complete object, and the
  // language has already unwound the parts that were built.
  if (made != noErr) ::DisposePtr(static_cast<Ptr>(block));
  return made;
}

}  // namespace

extern "C" {

QEL_EXPORT void InitFrameSpec(QelFrameSpec* frameSpec) {
  if (frameSpec == nullptr) return;
  *frameSpec = QelFrameSpec{};
  frameSpec->fDepth = 16;
  frameSpec->fDisposal = kDisposeNone;
  // -1 matches no pixel, as the indices a row can hold are unsigned bytes, 0 to 255.
  frameSpec->fTransparentIndex = -1;
}

QEL_EXPORT OSErr NewFrameWriter(QelPluginRef object, const QelFrameSpec* frameSpec, QelFrameWriterRef* outWriter) {
  // Cleared before the checks, so a call refused for a null object still leaves null in the
  // caller's variable and not an old pointer.
  if (outWriter != nullptr) *outWriter = nullptr;
  QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr || frameSpec == nullptr || outWriter == nullptr) return paramErr;
  return NewWriter(outWriter, [&](void* block) { return new (block) QelFrameWriter{{*image, *frameSpec}}; });
}

QEL_EXPORT OSErr NewFrameWriterForFrame(QelPluginRef object, SInt16 index, QelFrameWriterRef* outWriter) {
  if (outWriter != nullptr) *outWriter = nullptr;
  QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr || outWriter == nullptr) return paramErr;
  return NewWriter(outWriter, [&](void* block) { return new (block) QelFrameWriter{{*image, index}}; });
}

QEL_EXPORT void DisposeFrameWriter(QelFrameWriterRef writer) {
  if (writer == nullptr) return;
  // The object was placed in the block by hand, so its destructor is called by hand, and first,
  // while its memory is still there.
  writer->~QelFrameWriter();
  ::DisposePtr(reinterpret_cast<Ptr>(writer));
}

QEL_EXPORT SInt16 FrameWriterIndex(QelFrameWriterRef writer) {
  return writer != nullptr ? writer->fWriter.Index() : -1;
}

QEL_EXPORT const SetPixelRec* FrameWriterImage(QelFrameWriterRef writer) {
  return writer != nullptr ? &writer->fWriter.Image() : nullptr;
}

QEL_EXPORT const SetPixelRec* FrameWriterMask(QelFrameWriterRef writer) {
  return writer != nullptr ? writer->fWriter.Mask() : nullptr;
}

QEL_EXPORT GWorldPtr FrameWriterWorld(QelFrameWriterRef writer) {
  return writer != nullptr ? writer->fWriter.World() : nullptr;
}

QEL_EXPORT GWorldPtr FrameWriterMaskWorld(QelFrameWriterRef writer) {
  return writer != nullptr ? writer->fWriter.MaskWorld() : nullptr;
}

QEL_EXPORT OSErr FrameWriterWriteRGBRow(QelFrameWriterRef writer, SInt16 row, const UInt8* samples, SInt32 count,
                                        SInt32 step) {
  if (writer == nullptr || samples == nullptr) return paramErr;
  return Answer([&] { writer->fWriter.WriteRGBRow(row, samples, count, step); });
}

QEL_EXPORT OSErr FrameWriterWriteRGBARow(QelFrameWriterRef writer, SInt16 row, const UInt8* samples, SInt32 count) {
  if (writer == nullptr || samples == nullptr) return paramErr;
  return Answer([&] { writer->fWriter.WriteRGBARow(row, samples, count); });
}

QEL_EXPORT OSErr FrameWriterWriteGreyRow(QelFrameWriterRef writer, SInt16 row, const UInt8* samples, SInt32 count) {
  if (writer == nullptr || samples == nullptr) return paramErr;
  return Answer([&] { writer->fWriter.WriteGreyRow(row, samples, count); });
}

QEL_EXPORT OSErr FrameWriterWriteIndexRow(QelFrameWriterRef writer, SInt16 row, const UInt8* indices, SInt32 count) {
  if (writer == nullptr || indices == nullptr) return paramErr;
  return Answer([&] { writer->fWriter.WriteIndexRow(row, indices, count); });
}

QEL_EXPORT OSErr FrameWriterReportRows(QelFrameWriterRef writer, SInt16 top, SInt16 bottom) {
  if (writer == nullptr) return paramErr;
  return Answer([&] { writer->fWriter.ReportRows(top, bottom); });
}

QEL_EXPORT OSErr FrameWriterAttach(QelFrameWriterRef writer, SInt16* outIndex) {
  if (writer == nullptr) return paramErr;
  return Answer([&] {
    const SInt16 index = writer->fWriter.Attach();
    // Reached only when Attach did not throw; on an error code the caller's index keeps its old
    // value. A null outIndex is allowed and the frame is still attached.
    if (outIndex != nullptr) *outIndex = index;
  });
}

QEL_EXPORT OSErr FrameWriterReplaceFrame(QelFrameWriterRef writer, SInt16 index) {
  if (writer == nullptr) return paramErr;
  return Answer([&] { writer->fWriter.ReplaceFrame(index); });
}

QEL_EXPORT OSErr FrameWriterFlatten(QelFrameWriterRef writer, SInt16 width, SInt16 height, Point at) {
  if (writer == nullptr) return paramErr;
  return Answer([&] { writer->fWriter.Flatten(width, height, at); });
}

}  // extern "C"
