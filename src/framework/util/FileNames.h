// File-name utilities: legal names for the platform's file system, names made unique inside
// a folder by numbering, a name for a new file in the temporary folder, and whether a file or
// folder exists. The C functions are declared in qel/QelDecoderServices.h.
//
// Contract:
// - Names made here are at most kMaxFileNameLength (31) characters; slash, colon and carriage
//   return become spaces, so a name never holds a path separator.
// - An extension is a dot among the last five characters that is not the first character (the
//   last such dot); it is kept whole and the base is shortened to make room for it.
// - Numbered names are base.2.ext, base.3.ext and so on; the counter stops at 32767 with
//   dupFNErr (-48) rather than wrap.
// - File-system errors are returned as they come (fnfErr -43 only means "free"), never thrown;
//   no file is ever created. A null specification or name gives paramErr (-50).
#pragma once

#include <qel/QelDecoderServices.h>

namespace qel::filenames {

constexpr int kMaxFileNameLength = 31;
constexpr SInt16 kLastNameNumber = 32767;

}  // namespace qel::filenames
