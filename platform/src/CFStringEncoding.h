// Internal to the platform: the text encodings that strings are made from and written to.
// Strings keep their text as UTF-8; these convert Mac Roman and check ASCII and UTF-8, and
// compare texts by code point, optionally ignoring letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short.
bool IsValidUTF8(std::string_view text);
bool IsASCII(std::string_view text);

// Mac Roman bytes to UTF-8 (every byte has a character).
std::string MacRomanToUTF8(std::string_view text);
// UTF-8 to Mac Roman; false when a character has no Mac Roman byte.
bool UTF8ToMacRoman(std::string_view utf8, std::string& out);

// Length of valid UTF-8 text in UTF-16 units (characters above U+FFFF count two).
size_t UTF16Length(std::string_view utf8);

// -1, 0 or 1 by code point order; with ignoreCase, letters compare as their lower case
// (ASCII and the Latin-1 letters).
int CompareUTF8(std::string_view a, std::string_view b, bool ignoreCase);

}  // namespace qel::platform
