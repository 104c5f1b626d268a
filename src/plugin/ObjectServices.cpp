// The exported C form of the object services for decoders written in C: each takes the
// plug-in object first. They are called from inside Render, so errors are thrown as codes.
#include <qel/QelDecoderServices.h>

#include "plugin/QelPlugin.h"

extern "C" {

QEL_EXPORT void SetObjectDisplayRect(QelPluginRef object, const Rect* rect) {
  if (object == nullptr || rect == nullptr) qel::Throw(paramErr);
  object->SetDisplayRect(*rect);
}

QEL_EXPORT void SetObjectComment(QelPluginRef object, const char* comment) {
  if (object == nullptr) qel::Throw(paramErr);
  object->SetComment(comment);
}

// Ends the calling decoder's Render with the code, even 0 (an early success).
QEL_EXPORT void ThrowWithError(QelPluginRef, OSErr code) { qel::Throw(code); }

}  // extern "C"
