// The exported C form of the object services for decoders written in C: each takes the
// plug-in object first. Called by a decoder, errors are thrown as codes into its Render;
// called by a host, nothing is thrown (see ServiceContext.h).
#include <qel/QelDecoderServices.h>

#include "plugin/QelPlugin.h"
#include "plugin/ServiceContext.h"

extern "C" {

QEL_EXPORT void SetObjectDisplayRect(QelPluginRef object, const Rect* rect) {
  qel::ServiceCall([&] {
    if (object == nullptr || rect == nullptr) qel::Throw(paramErr);
    object->SetDisplayRect(*rect);
  });
}

QEL_EXPORT void SetObjectComment(QelPluginRef object, const char* comment) {
  qel::ServiceCall([&] {
    if (object == nullptr) qel::Throw(paramErr);
    object->SetComment(comment);
  });
}

// Ends the calling decoder's Render with the code, even 0 (an early success). A host has no
// Render to end: called from host code it returns and does nothing.
QEL_EXPORT void ThrowWithError(QelPluginRef, OSErr code) {
  if (qel::InPluginCode()) qel::Throw(code);
}

}  // extern "C"
