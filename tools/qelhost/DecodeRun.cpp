#include "DecodeRun.h"

#include <cstdio>

#include "ErrorText.h"
#include "HostError.h"

namespace {

std::string BundlePathFor(const THostOptions& options) {
  return options.bundlePath.empty() ? DefaultBundlePath() : options.bundlePath;
}

}  // namespace

TDecodeRun::TDecodeRun(const THostOptions& options)
    : fFileName(options.file),
      fLibrary(BundlePathFor(options)),
      fFeed(options.file),
      fProgress(options.file),
      fSession(fLibrary.Api(), fFeed, options.chunk) {
  fSession.progress = &fProgress;
}

void TDecodeRun::RequirePng() {
  if (!fSession.CanHandle()) throw THostError(kExitUnusable, fFileName + ": not PNG data");
}

OSErr TDecodeRun::MakeAndDecode(const std::function<void(QelPluginRef)>& beforeDecode) {
  const OSErr made = fSession.MakeObject();
  if (made != noErr) return made;
  if (beforeDecode) beforeDecode(fSession.Object());
  fProgress.Begin("decoding", fFeed.KnownSize());
  const OSErr decoded = fSession.Decode();
  fProgress.End();
  return decoded == noErr ? OSErr{noErr} : fSession.Outcome();
}

void ReportDecodeFailure(const std::string& fileName, OSErr code) {
  std::fflush(stdout);
  std::fprintf(stderr, "qelhost: %s: error %d: %s\n", fileName.c_str(), code, ErrorMeaning(code));
}
