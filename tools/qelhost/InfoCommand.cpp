// qelhost info: decodes the input and tells what the plug-in reported on the way.
#include <cstdio>

#include "Commands.h"
#include "DecodeRun.h"
#include "ErrorText.h"
#include "FrameImage.h"
#include "HostError.h"

int RunInfoCommand(const THostOptions& options) {
  TDecodeRun run(options);
  std::printf("file: %s\n", run.FileName().c_str());
  run.ChooseBundle();
  std::printf("can handle: yes\n");
  std::printf("bundle: %s (%s)\n", run.BundleName().c_str(), run.BundlePath().c_str());

  const OSErr result = run.MakeAndDecode();
  THostSession& session = run.Session();
  if (session.fHaveRect) {
    const Rect& r = session.fRect;
    std::printf("rectangle: top %d, left %d, bottom %d, right %d (%d x %d pixels)\n", r.top, r.left, r.bottom,
                r.right, r.right - r.left, r.bottom - r.top);
  } else {
    std::printf("rectangle: not reported\n");
  }
  if (session.Object() != nullptr && HasFrame(session.Api(), session.Object()))
    std::printf("mask: %s\n", FrameHasMask(session.Api(), session.Object()) ? "yes" : "no");
  else
    std::printf("mask: no frame\n");
  std::printf("outcome: %d (%s)\n", result, ErrorMeaning(result));

  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  return kExitSuccess;
}
