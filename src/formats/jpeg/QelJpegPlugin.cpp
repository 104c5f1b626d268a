// The JPEG plug-in object and the framework's factory for it.
#include "jpeg/QelJpegPlugin.h"

#include "jpeg/JpegDecoder.h"

// libjpeg takes whatever has arrived as its next buffer (JpegSource.cpp).
QelJpegPlugin::QelJpegPlugin(CFBundleRef bundle) : QelImagePlugin(bundle) { fTakesDataInPieces = 1; }

QelJpegPlugin::~QelJpegPlugin() = default;

Boolean QelJpegPlugin::CanHandleData(const char* /*text1*/, const char* /*text2*/) {
  UInt8 signature[kJpegSignatureSize] = {};
  return PeekBytes(signature, kJpegSignatureSize) && IsJpegSignature(signature);
}

void QelJpegPlugin::Render() { DecodeJpeg(*this); }

// A failing constructor frees the memory itself (new-expression semantics) and the exception
// goes on to the entry point.
QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new QelJpegPlugin(bundle); }
