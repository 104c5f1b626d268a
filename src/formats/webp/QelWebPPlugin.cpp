// The WebP plug-in object and the framework's factory for it.
#include "webp/QelWebPPlugin.h"

#include "webp/WebPDecoder.h"

// libwebp's incremental decoders and the demuxer take whatever has arrived (WebPInput.cpp).
QelWebPPlugin::QelWebPPlugin(CFBundleRef bundle) : QelImagePlugin(bundle) { fTakesDataInPieces = 1; }

QelWebPPlugin::~QelWebPPlugin() = default;

Boolean QelWebPPlugin::CanHandleData(const char* /*text1*/, const char* /*text2*/) {
  UInt8 signature[kWebPSignatureSize] = {};
  return PeekBytes(signature, kWebPSignatureSize) && IsWebPSignature(signature);
}

void QelWebPPlugin::Render() { DecodeWebP(*this); }

// A failing constructor frees the memory itself (new-expression semantics) and the exception
// goes on to the entry point.
QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new QelWebPPlugin(bundle); }
