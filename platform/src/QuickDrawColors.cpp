// Fore and back colours of the calling thread's current port.
#include "QuickDrawPort.h"

namespace qel::platform {
namespace {

struct TStandardColor {
  SInt32 fCode;
  RGBColor fColor;
};

constexpr TStandardColor sStandardColors[] = {
    {whiteColor, {0xFFFF, 0xFFFF, 0xFFFF}},  {blackColor, {0x0000, 0x0000, 0x0000}},
    {yellowColor, {0xFFFF, 0xFFFF, 0x0000}}, {magentaColor, {0xFFFF, 0x0000, 0xFFFF}},
    {redColor, {0xFFFF, 0x0000, 0x0000}},    {cyanColor, {0x0000, 0xFFFF, 0xFFFF}},
    {greenColor, {0x0000, 0xFFFF, 0x0000}},  {blueColor, {0x0000, 0x0000, 0xFFFF}},
};

// The colour of one of the eight standard colour codes; false for any other code.
bool StandardColor(SInt32 code, RGBColor& color) {
  for (const TStandardColor& c : sStandardColors) {
    if (c.fCode == code) {
      color = c.fColor;
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

// An unknown colour code leaves the colour as it was.
QEL_EXPORT void ForeColor(SInt32 color) {
  if (CGrafPtr port = CurrentPort()) StandardColor(color, port->fForeColor);
}

QEL_EXPORT void BackColor(SInt32 color) {
  if (CGrafPtr port = CurrentPort()) StandardColor(color, port->fBackColor);
}

QEL_EXPORT void RGBForeColor(const RGBColor* color) {
  CGrafPtr port = CurrentPort();
  if (port && color) port->fForeColor = *color;
}

QEL_EXPORT void RGBBackColor(const RGBColor* color) {
  CGrafPtr port = CurrentPort();
  if (port && color) port->fBackColor = *color;
}

QEL_EXPORT void GetForeColor(RGBColor* color) {
  CGrafPtr port = CurrentPort();
  if (port && color) *color = port->fForeColor;
}

QEL_EXPORT void GetBackColor(RGBColor* color) {
  CGrafPtr port = CurrentPort();
  if (port && color) *color = port->fBackColor;
}

}  // extern "C"
