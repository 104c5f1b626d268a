// The values of qelhost's drawing options, read from their command-line text. Each parser
// throws THostError (status 2) with a message that names the option and shows the text.
#pragma once

#include <string>

#include <qel/QelPluginHost.h>

struct TWindowSize {
  SInt16 width = 0;
  SInt16 height = 0;
};

// "WxH", each 1 to 32767, for the option named `option`.
TWindowSize ParseWindowSize(const std::string& text, const std::string& option = "--window");
// "T,L,B,R", signed 16-bit each, with top <= bottom and left <= right.
Rect ParseHostRect(const std::string& text);
// A number (decimal or 0x hexadecimal), or display flag names joined by commas (scale,
// noenlarge, keep, hcenter, vcenter, right, bottom, progressive); numbers may join names.
UInt32 ParseDisplayFlags(const std::string& text);
// "#RRGGBB"; each 8-bit channel widened to 16 bits (c * 257).
RGBColor ParseColour(const std::string& text);
// 32, 16 or 8.
SInt16 ParseWindowDepth(const std::string& text);
// A whole number from `low` to `high`, for the option named `option`.
SInt32 ParseCount(const std::string& option, const std::string& text, SInt32 low, SInt32 high);

// A display gamma for QelSetDisplayGamma: a positive number (2.2 for an sRGB screen).
double ParseDisplayGamma(const std::string& text);

// The names of the flags set in `flags`, joined by commas ("none" for 0), for messages.
std::string DisplayFlagNames(UInt32 flags);
