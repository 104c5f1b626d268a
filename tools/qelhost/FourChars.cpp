/*
 * Unpacks a 32-bit code into four printable characters, one byte per pass.
 */
#include "FourChars.h"

std::string FourChars(UInt32 code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(code >> shift & 0xFF);
    // Bytes from 0x80 up become '?' whether char is signed (negative) or unsigned.
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}
