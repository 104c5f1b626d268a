/*
 * Decodes the host's settings from input bytes and models how a decoder's code changes on its way
 * to the host.
 */
#include "FormatHostSettings.h"

namespace qel::fuzz {

// Takes eleven bytes in a fixed order; a read inserted among them shifts the later fields of
// stored inputs.
TFormatHostSettings ReadFormatHostSettings(TByteReader& in) {
  static const SInt32 kPieces[] = {0, 0, 0, 1, 2, 3, 7, 13, 255, 256, 1000, 4095, 4096, 4097};
  static const OSErr kFailures[] = {ioErr, paramErr, memFullErr, -1, 1, 1202, 2000, kQelErrDataEnded};
  static const SInt16 kPortDepths[] = {32, 16, 8, 32};
  TFormatHostSettings s{};
  for (SInt32& piece : s.fPieces) piece = in.Pick(kPieces);
  const uint8_t fail = in.Byte();
  // 0xC5 fails call 5; 0xC0 masks to 0, which, as for the bytes below it, means no failing call.
  s.fFailAtCall = fail < 0xC0 ? 0 : fail & 0x3F;
  s.fFailCode = in.Pick(kFailures);
  const uint8_t allocation = in.Byte();
  s.fFailAllocation = allocation >= 0xE0 ? allocation - 0xDF : 0;  // the n-th allocation, n from 1 to 32
  s.fPortDepth = in.Pick(kPortDepths);
  s.fDrawEvery = in.Byte() % 5;
  s.fIdleSteps = in.Byte() % 12;
  s.fFlags = in.Byte();
  return s;
}

OSErr ConvertedOutcome(OSErr code, bool haveFrame) {
  if (code == 0 || code == 1200 || code == 1209 || code == 1210 || code < 0) return code;
  if (code == kQelErrDataEnded) return haveFrame ? code : OSErr(kQelErrDataEndedNoFrame);
  return haveFrame ? OSErr(kQelErrDecodeFailed) : OSErr(kQelErrDecodeFailedNoFrame);
}

}  // namespace qel::fuzz
