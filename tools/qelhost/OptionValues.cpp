/*
 * Turns the text of the drawing options into typed values. Most parsers split or check the text's
 * shape first, then have ReadNumber convert it within a given range, and narrow the result only
 * after that check. Text that does not fit goes to Refuse, which throws, so a parser returns only
 * accepted values. ParseDisplayFlags and DisplayFlagNames share one table, so names read and names
 * printed agree.
 */
#include "OptionValues.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "HostError.h"

namespace {

struct TFlagName {
  const char* name;
  UInt32 bit;
};

// A row added here is both parsed and printed, in table order; the list in ParseDisplayFlags'
// message is separate text and needs the name too.
const TFlagName sFlagNames[] = {
    {"scale", kDisplayScale},
    {"noenlarge", kDisplayNoEnlarge},
    {"keep", kDisplayKeepProportions},
    {"hcenter", kDisplayCenterHorizontally},
    {"vcenter", kDisplayCenterVertically},
    {"right", kDisplayAlignRight},
    {"bottom", kDisplayAlignBottom},
    {"progressive", kDisplayProgressive},
};

// Because this never returns, callers such as ParseWindowDepth can end on it without a return
// value.
[[noreturn]] void Refuse(const std::string& option, const std::string& needs, const std::string& text) {
  throw THostError(kExitUnusable, option + " needs " + needs + ", not '" + text + "'");
}

// A whole number in base 10, or base 16 after 0x; false for anything else or out of range.
bool ReadNumber(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  // "0x" alone is too short to count as hexadecimal; it is read in base 10, stops at the x and is
  // refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* start = text.c_str() + (hex ? 2 : 0);
  // strtoll accepts a sign itself, so without this "0x-5" would pass as -5.
  if (hex && (*start == '-' || *start == '+')) return false;
  // strtoll sets errno on overflow but does not clear it, so an older error would look like a
  // failure here.
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(start, &end, hex ? 16 : 10);
  return end != start && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// Empty parts are kept: "1,,2" gives three parts and "" gives one. The callers rely on this to
// refuse doubled or trailing commas.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Shuts out signs, spaces and the 0x prefix, which ReadNumber alone would accept.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TWindowSize ParseWindowSize(const std::string& text, const std::string& option) {
  const size_t x = text.find_first_of("xX");
  long long width = 0, height = 0;
  // The missing separator must be tested first, since npos + 1 wraps to 0. "0x10x20" splits at its
  // first x, and "10x20" then fails the digit test.
  if (x == std::string::npos || !AllDigits(text.substr(0, x)) || !AllDigits(text.substr(x + 1)) ||
      !ReadNumber(text.substr(0, x), 1, SHRT_MAX, width) || !ReadNumber(text.substr(x + 1), 1, SHRT_MAX, height))
    Refuse(option, "WIDTHxHEIGHT, each from 1 to 32767", text);
  return TWindowSize{static_cast<SInt16>(width), static_cast<SInt16>(height)};
}

Rect ParseHostRect(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ',');
  long long v[4] = {0, 0, 0, 0};
  bool ok = parts.size() == 4;
  for (size_t i = 0; ok && i < 4; ++i) ok = ReadNumber(parts[i], SHRT_MIN, SHRT_MAX, v[i]);
  if (!ok) Refuse("--rect", "TOP,LEFT,BOTTOM,RIGHT, four numbers from -32768 to 32767", text);
  // Equal edges pass, so an empty rectangle is allowed.
  if (v[2] < v[0] || v[3] < v[1]) Refuse("--rect", "a bottom not above its top and a right not left of its left", text);
  return Rect{static_cast<SInt16>(v[0]), static_cast<SInt16>(v[1]), static_cast<SInt16>(v[2]),
              static_cast<SInt16>(v[3])};
}

UInt32 ParseDisplayFlags(const std::string& text) {
  UInt32 flags = 0;
  for (const std::string& part : Split(text, ',')) {
    long long number = 0;
    // Each part is tried as a number, then as a name, and the results are combined with OR; one
    // unknown part refuses the whole text.
    bool known = ReadNumber(part, 0, UINT32_MAX, number);
    if (known) flags |= static_cast<UInt32>(number);
    for (const TFlagName& name : sFlagNames) {
      if (part == name.name) {
        flags |= name.bit;
        known = true;
      }
    }
    if (!known)
      Refuse("--flags",
             "a number or names joined by commas (scale, noenlarge, keep, hcenter, vcenter, right, "
             "bottom, progressive)",
             text);
  }
  return flags;
}

RGBColor ParseColour(const std::string& text) {
  int c[6] = {0, 0, 0, 0, 0, 0};
  bool ok = text.size() == 7 && text[0] == '#';
  for (size_t i = 0; ok && i < 6; ++i) ok = (c[i] = HexDigit(text[i + 1])) >= 0;
  if (!ok) Refuse("--background", "a colour written #RRGGBB", text);
  // Multiplying by 257 repeats the byte in both halves: "80" is 128, giving 32896 (0x8080), and FF
  // reaches the full 65535.
  auto channel = [&](int i) { return static_cast<UInt16>((c[i] * 16 + c[i + 1]) * 257); };
  return RGBColor{channel(0), channel(2), channel(4)};
}

SInt16 ParseWindowDepth(const std::string& text) {
  if (text == "32" || text == "16" || text == "8") return static_cast<SInt16>(std::atoi(text.c_str()));
  Refuse("--depth", "32, 16 or 8", text);
}

SInt32 ParseCount(const std::string& option, const std::string& text, SInt32 low, SInt32 high) {
  long long value = 0;
  // The digit test refuses negative text even when `low` is below zero.
  if (!AllDigits(text) || !ReadNumber(text, low, high, value))
    Refuse(option, "a whole number from " + std::to_string(low) + " to " + std::to_string(high), text);
  return static_cast<SInt32>(value);
}

double ParseDisplayGamma(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double gamma = std::strtod(text.c_str(), &end);
  // errno catches overflow such as "1e999"; isfinite catches "inf" and "nan", which strtod accepts
  // as numbers.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(gamma) || !(gamma > 0))
    Refuse("--display-gamma", "a positive number (2.2 for an sRGB screen)", text);
  return gamma;
}

std::string DisplayFlagNames(UInt32 flags) {
  std::string names;
  for (const TFlagName& name : sFlagNames) {
    // Bits without a table row are passed over, so flags made up only of such bits also print
    // "none".
    if ((flags & name.bit) == 0) continue;
    if (!names.empty()) names += ',';
    names += name.name;
  }
  return names.empty() ? "none" : names;
}
