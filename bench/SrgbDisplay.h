// The display declared sRGB (gamma 2.2) while a section measures a format whose pixels are sRGB
// (JPEG, WebP): the plug-ins then store libjpeg's and libwebp's samples as they come, which is
// both what the peers' decodes are checked against and how a browser on an sRGB screen shows
// them. The platform's previous gamma comes back when the section ends, so the PNG sections
// keep the platform's default.
#ifndef QELBENCH_SRGBDISPLAY_H
#define QELBENCH_SRGBDISPLAY_H

#include <qelplatform/QelPlatformHost.h>

namespace qelbench {

class StSrgbDisplay {
 public:
  StSrgbDisplay() : fSaved(QelGetDisplayGamma()) { QelSetDisplayGamma(2.2); }
  ~StSrgbDisplay() { QelSetDisplayGamma(fSaved); }
  StSrgbDisplay(const StSrgbDisplay&) = delete;
  StSrgbDisplay& operator=(const StSrgbDisplay&) = delete;

 private:
  double fSaved;
};

}  // namespace qelbench

#endif
