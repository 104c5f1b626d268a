// String utilities for zero-terminated and length-prefixed strings (a count byte, then the
// characters). The C functions are declared in qel/QelDecoderServices.h.
//
// Contract: comparisons fold both characters through gCharsTable, which maps lower case to
// upper case and the accented letters of Mac Roman to their plain capitals; nothing is copied
// to compare. Copies take their bounds from the caller: StrCopySafe writes at most limit + 1
// bytes; CopyCToPascalString copies at most 255 characters (a larger limit is held at 255,
// a negative one at 0) so the count always fits its byte; CopyPascalToCString treats a
// negative limit as 0. Overlapping copies behave as if through a temporary.
#pragma once

#include <qel/QelDecoderServices.h>

// Folded value of every byte. Internal to the framework.
extern const unsigned char gCharsTable[256];
