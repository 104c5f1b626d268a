// qelhost info: decodes the input and tells what the plug-in reported on the way, then what
// the file's own header and chunks (PNG, WebP) or markers (JPEG) say.
#include <cstdio>

#include "AnimationInfo.h"
#include "Commands.h"
#include "DecodeRun.h"
#include "ErrorText.h"
#include "HostError.h"
#include "JpegStructure.h"
#include "PngStructure.h"
#include "WebPStructure.h"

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
    std::printf("rectangle: top %d, left %d, bottom %d, right %d (%d x %d pixels)\n", r.top, r.left, r.bottom, r.right,
                r.right - r.left, r.bottom - r.top);
  } else {
    std::printf("rectangle: not reported\n");
  }
  // Through the host queries, which never throw: whether frame 0 exists and has a mask.
  const TPluginApi& api = session.Api();
  SInt16 frames = 0;
  QelPluginFrameInfo first = {};
  if (session.Object() != nullptr && api.CountObjectFrames(session.Object(), &frames) == noErr && frames > 0 &&
      api.GetObjectFrameInfo(session.Object(), 0, &first) == noErr && !EmptyRect(&first.bounds))
    std::printf("mask: %s\n", first.hasMask ? "yes" : "no");
  else
    std::printf("mask: no frame\n");
  PrintAnimation(session.Api(), session.Object());
  PrintPngStructure(ReadPngStructure(run.Feed()));
  PrintJpegStructure(ReadJpegStructure(run.Feed()));
  PrintWebPStructure(ReadWebPStructure(run.Feed()));
  std::printf("outcome: %d (%s)\n", result, ErrorMeaning(result));

  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  return kExitSuccess;
}
