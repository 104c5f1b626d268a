// The GIF plug-in object and the framework's factory for it.
#include "gif/QelGifPlugin.h"

#include "gif/GifDecoder.h"

// giflib's reads gather what has arrived until they have the bytes they asked for
// (GifReader.cpp), so a pause in the data holds up only what needs the missing bytes.
QelGifPlugin::QelGifPlugin(CFBundleRef bundle) : QelImagePlugin(bundle) { fTakesDataInPieces = 1; }

QelGifPlugin::~QelGifPlugin() = default;

Boolean QelGifPlugin::CanHandleData(const char* /*text1*/, const char* /*text2*/) {
  char signature[kGifSignatureSize] = {};
  return PeekBytes(signature, kGifSignatureSize) && IsGifSignature(signature);
}

void QelGifPlugin::Render() { DecodeGif(*this); }

// A failing constructor frees the memory itself (new-expression semantics) and the exception
// goes on to the entry point.
QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new QelGifPlugin(bundle); }
