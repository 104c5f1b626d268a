/*
 * Turns an error code into fixed text by a linear table search, falling back on the code's sign
 * when no entry matches.
 */
#include "ErrorText.h"

namespace {

struct TErrorText {
  OSErr code;
  const char* meaning;
};

const TErrorText sErrorTexts[] = {
    {noErr, "success"},
    {ioErr, "input/output error"},
    {fnfErr, "file not found"},
    {paramErr, "parameter error"},
    {memFullErr, "out of memory"},
    {kQelErrNotAvailable, "the bytes asked for are not available"},
    {kQelErrDecodeFailed, "decoding failed"},
    {kQelErrDecodeFailedNoFrame, "decoding failed before any frame existed"},
    {kQelErrDataEnded, "the data end before the image is complete"},
    {kQelErrDataEndedNoFrame, "the data ended before any frame existed"},
    {kQelErrNotFinished, "the decode has not finished"},
    {kQelErrReserved, "reserved error"},
};

}  // namespace

// The answer is a string literal, never null, so callers need not free it.
const char* ErrorMeaning(OSErr code) {
  for (const TErrorText& text : sErrorTexts)
    if (text.code == code) return text.meaning;
  // Zero is in the table, so only unlisted nonzero codes get here.
  return code < 0 ? "platform error" : "unknown error";
}
