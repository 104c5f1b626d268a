// A four-character code as its four characters, most significant byte first ('PICT'); a byte
// outside printable ASCII shows as '?'.
#pragma once

#include <string>

#include <qelplatform/MacTypes.h>

std::string FourChars(UInt32 code);
