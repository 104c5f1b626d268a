// The host path that the GIF and JPEG fuzz targets drive through their bundle, apart from the
// format's own rules on the image.
//
// Contract: FuzzFormatHostPath takes the input's last kFormatSettingsSize bytes as the host's
// settings and the bytes before them as the file, with the world limit at kFormatWorldLimit.
// It makes one object (named fileName), decodes it while the host delivers the settings'
// pieces (maybe failing one call, maybe with an allocation refused) and draws it from inside
// every n-th data call; holds the code told (at most one renderingDone) and the code returned
// to the image layer's conversion, a host failure passed on; hands the host and the object to
// checkImage for the format's rules on the rectangle and the frames; then draws the image
// whole, idles it on a clock that advances, clicks it and frees it. Every block, world, port
// and CF object must be gone afterwards (`what` names the run in that check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <QelHostKit.h>

#include "ScriptedHost.h"

namespace qel::fuzz {

using TImageCheck = std::function<void(const QelEntryPoints& api, const ScriptedHost& host, QelPluginRef object)>;

int FuzzFormatHostPath(const QelEntryPoints& api, CFBundleRef bundle, const char* fileName, const char* what,
                       const uint8_t* data, size_t size, const TImageCheck& checkImage);

}  // namespace qel::fuzz
