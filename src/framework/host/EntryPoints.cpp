// The exported entry points on an existing object: each converts its arguments, calls one
// virtual operation and maps the outcome, so that no exception reaches the host. OSErr entry
// points answer 0, a thrown code, or -50 for anything else; the others answer false or 0 or
// leave their output as it was. A null object, or no address for an argument that the operation
// reads or writes, is refused the same way.
#include <qel/QelPluginHost.h>

#include "image/QelImagePlugin.h"
#include "plugin/QelPlugin.h"
#include "plugin/ServiceContext.h"

extern "C" {
QEL_EXPORT SInt16 gPluginResForkRefNum = 0;
}

namespace {

QelPlugin& ObjectOf(QelPluginRef object) {
  if (object == nullptr) qel::Throw(paramErr);
  return *object;
}

// The argument behind an address the host must give.
template <typename T>
T& Needed(T* argument) {
  if (argument == nullptr) qel::Throw(paramErr);
  return *argument;
}

// Both run the operation as plug-in code: the services it calls may throw, and are caught here.
template <typename Operation>
OSErr ResultOf(Operation&& operation) {
  try {
    qel::StPluginCode inPlugin;
    operation();
    return noErr;
  } catch (OSErr e) {
    return e;
  } catch (...) {
    return paramErr;
  }
}

// Runs the operation for its answer; whatever it throws gives the neutral answer instead.
template <typename T, typename Operation>
T AnswerOf(T neutral, Operation&& operation) {
  try {
    qel::StPluginCode inPlugin;
    return operation();
  } catch (OSErr) {
    return neutral;
  } catch (...) {
    return neutral;
  }
}

}  // namespace

extern "C" {

QEL_EXPORT void QelPluginFreeObject(QelPluginRef object) { delete object; }

QEL_EXPORT OSErr QelPluginDecodeObject(QelPluginRef object) {
  return ResultOf([&] { ObjectOf(object).Decode(); });
}

QEL_EXPORT OSErr QelPluginDisplayObject(QelPluginRef object, const Rect* hostRect, unsigned char option) {
  return ResultOf([&] { ObjectOf(object).Display(Needed(hostRect), option); });
}

QEL_EXPORT OSErr QelPluginIdleObject(QelPluginRef object, const Rect* hostRect, unsigned char option) {
  return ResultOf([&] { ObjectOf(object).Idle(Needed(hostRect), option); });
}

QEL_EXPORT Boolean QelPluginHandleObjectClick(QelPluginRef object, const Rect* hostRect, const EventRecord* event) {
  return AnswerOf(Boolean(0), [&] { return ObjectOf(object).HandleClick(Needed(hostRect), Needed(event)); });
}

QEL_EXPORT OSErr QelPluginPrepareDrag(QelPluginRef object, DragRef drag, UInt32 item, const Rect* hostRect,
                                      Boolean* imageSet) {
  return ResultOf([&] {
    unsigned char set = 0;
    ObjectOf(object).PrepareDrag(drag, item, Needed(hostRect), set);
    if (imageSet != nullptr) *imageSet = set;
  });
}

QEL_EXPORT OSErr QelPluginCleanupDrag(QelPluginRef object) {
  return ResultOf([&] { ObjectOf(object).CleanupDrag(); });
}

QEL_EXPORT OSErr QelPluginGetObjectData(QelPluginRef object, UInt32* dataType, Handle* data) {
  return ResultOf([&] {
    QelPlugin& plugin = ObjectOf(object);
    UInt32& type = Needed(dataType);
    Handle& out = Needed(data);
    Handle picture = nullptr;
    plugin.GetData(type, &picture);
    // A null handle is never a success: with no frame to hand over the answer says why (1209
    // while the decode has not made one, the outcome of a decode that ended without one); a
    // frame whose picture could not be recorded had no memory for it.
    if (picture == nullptr) {
      const QelImagePlugin* image = AsImagePlugin(&plugin);
      if (image != nullptr && image->fCurFrame >= 0) qel::Throw(memFullErr);
      const OSErr outcome = plugin.GetRenderingError();
      qel::Throw(outcome != noErr ? outcome : OSErr{kQelErrNotAvailable});
    }
    out = picture;
  });
}

QEL_EXPORT void QelPluginGetObjectComment(QelPluginRef object, char* buffer, UInt32 maxChars) {
  (void)ResultOf([&] { ObjectOf(object).GetComment(&Needed(buffer), maxChars); });
}

QEL_EXPORT void QelPluginGetObjectDisplayRect(QelPluginRef object, const Rect* hostRect, Rect* displayRect) {
  // Worked out aside, so that a failure leaves the caller's rectangle exactly as it was.
  (void)ResultOf([&] {
    Rect placed = Needed(displayRect);
    ObjectOf(object).GetDisplayRect(Needed(hostRect), placed);
    *displayRect = placed;
  });
}

QEL_EXPORT UInt32 QelPluginGetObjectDisplayFlags(QelPluginRef object) {
  return AnswerOf(UInt32(0), [&] { return ObjectOf(object).GetDisplayFlags(); });
}

QEL_EXPORT void QelPluginSetObjectDisplayFlags(QelPluginRef object, UInt32 flags) {
  (void)ResultOf([&] { ObjectOf(object).SetDisplayFlags(flags); });
}

QEL_EXPORT Boolean QelPluginHaveObjectDimensions(QelPluginRef object) {
  return AnswerOf(Boolean(0), [&] { return ObjectOf(object).GetHaveDimensions(); });
}

QEL_EXPORT void QelPluginGetObjectRenderingError(QelPluginRef object, OSErr* renderingError) {
  (void)ResultOf([&] {
    QelPlugin& plugin = ObjectOf(object);
    OSErr& answer = Needed(renderingError);
    answer = plugin.GetRenderingError();
  });
}

}  // extern "C"
