// The PNG plug-in object and the framework's factory for it. The work is done by the C
// functions IsPngImage and MakeImageFromPngData (PngDecode.cpp), which see the object only
// through the framework's C services.
#include "png/QelPngPlugin.h"

// The decoder pushes whatever has arrived into libpng and reads on (PngDecode.cpp).
QelPngPlugin::QelPngPlugin(CFBundleRef bundle) : QelImagePlugin(bundle) { fTakesDataInPieces = 1; }

QelPngPlugin::~QelPngPlugin() = default;

Boolean QelPngPlugin::CanHandleData(const char* /*text1*/, const char* /*text2*/) { return IsPngImage(this); }

void QelPngPlugin::Render() { qel::ThrowIfError(MakeImageFromPngData(this)); }

// A failing constructor frees the memory itself (new-expression semantics) and the exception
// goes on to the entry point.
QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new QelPngPlugin(bundle); }
