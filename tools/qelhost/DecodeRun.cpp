/*
 * Wires input, bundle and session together for one decode: ChooseBundle must pick the plug-in
 * before MakeAndDecode makes the object through it.
 */
#include "DecodeRun.h"

#include <cstdio>

#include "ErrorText.h"
#include "HostError.h"

TDecodeRun::TDecodeRun(const THostOptions& options)
    : fFileName(options.file),
      fLibrary(options.bundlePath),
      fFeed(options.file),
      fProgress(options.file),
      fSession(fLibrary.Api(), fFeed, options.chunk) {
  fSession.progress = &fProgress;
}

void TDecodeRun::ChooseBundle() { fLibrary.Choose(fFeed); }

OSErr TDecodeRun::MakeAndDecode(const std::function<void(QelPluginRef)>& beforeDecode) {
  const OSErr made = fSession.MakeObject();
  // Leaving here keeps Begin and End paired.
  if (made != noErr) return made;
  if (beforeDecode) beforeDecode(fSession.Object());
  fProgress.Begin("decoding", fFeed.KnownSize());
  const OSErr decoded = fSession.Decode();
  fProgress.End();
  // A nonzero result is replaced by renderingDone's code if that callback came, even when it
  // reported 0.
  return decoded == noErr ? OSErr{noErr} : fSession.Outcome();
}

void ReportDecodeFailure(const std::string& fileName, OSErr code) {
  std::fflush(stdout);
  std::fprintf(stderr, "qelhost: %s: error %d: %s\n", fileName.c_str(), code, ErrorMeaning(code));
}
