// Text encodings for strings: UTF-8 checking and decoding, Mac Roman in both directions, and
// code point comparison with simple case folding.
#include "CFStringEncoding.h"

#include <cstdint>

namespace qel::platform {
namespace {

// Unicode code points of the Mac Roman bytes 0x80 to 0xFF (bytes below 0x80 are ASCII).
const char32_t sMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Decodes one character of UTF-8 at pos and moves pos past it; -1 for an invalid sequence.
int32_t DecodeUTF8(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t extra;
  char32_t code;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - pos <= extra) return -1;
  for (size_t i = 1; i <= extra; ++i) {
    uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return -1;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  pos += extra + 1;
  return static_cast<int32_t>(code);
}

void AppendUTF8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Lower case of the cased letters of ASCII and Latin-1, and of the two Mac Roman capitals
// outside Latin-1 (OE and Y with diaeresis).
char32_t FoldCase(char32_t code) {
  if (code >= 'A' && code <= 'Z') return code + 0x20;
  if (code >= 0xC0 && code <= 0xDE && code != 0xD7) return code + 0x20;
  if (code == 0x0152) return 0x0153;
  if (code == 0x0178) return 0x00FF;
  return code;
}

}  // namespace

bool IsValidUTF8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (DecodeUTF8(text, pos) < 0) return false;
  }
  return true;
}

bool IsASCII(std::string_view text) {
  for (char c : text) {
    if (static_cast<uint8_t>(c) > 0x7F) return false;
  }
  return true;
}

std::string MacRomanToUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    AppendUTF8(out, b < 0x80 ? char32_t{b} : sMacRomanHigh[b - 0x80]);
  }
  return out;
}

bool UTF8ToMacRoman(std::string_view utf8, std::string& out) {
  out.clear();
  size_t pos = 0;
  while (pos < utf8.size()) {
    int32_t code = DecodeUTF8(utf8, pos);
    if (code < 0) return false;
    if (code < 0x80) {
      out += static_cast<char>(code);
      continue;
    }
    int found = -1;
    for (int i = 0; i < 128; ++i) {
      if (sMacRomanHigh[i] == static_cast<char32_t>(code)) {
        found = i;
        break;
      }
    }
    if (found < 0) return false;
    out += static_cast<char>(0x80 + found);
  }
  return true;
}

size_t UTF16Length(std::string_view utf8) {
  size_t length = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    int32_t code = DecodeUTF8(utf8, pos);
    if (code < 0) {  // not expected for a stored string; count the byte and go on
      ++pos;
      ++length;
      continue;
    }
    length += code >= 0x10000 ? 2 : 1;
  }
  return length;
}

int CompareUTF8(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) {
    // UTF-8 byte order is code point order.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  size_t pa = 0;
  size_t pb = 0;
  while (pa < a.size() && pb < b.size()) {
    size_t startA = pa;
    size_t startB = pb;
    int32_t ca = DecodeUTF8(a, pa);
    int32_t cb = DecodeUTF8(b, pb);
    // A stored string is valid; if it were not, its raw byte stands for itself.
    if (ca < 0) ca = static_cast<uint8_t>(a[startA]), pa = startA + 1;
    if (cb < 0) cb = static_cast<uint8_t>(b[startB]), pb = startB + 1;
    char32_t fa = FoldCase(static_cast<char32_t>(ca));
    char32_t fb = FoldCase(static_cast<char32_t>(cb));
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (pa < a.size()) return 1;
  if (pb < b.size()) return -1;
  return 0;
}

}  // namespace qel::platform
