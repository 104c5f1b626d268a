// qelhost frame: decodes the input and writes frame 0 as stored to a PNG file, also after a
// failed decode, as far as the rows had arrived.
#include "Commands.h"
#include "DecodeRun.h"
#include "FrameImage.h"
#include "HostError.h"
#include "PngFileWriter.h"

int RunFrameCommand(const THostOptions& options) {
  TDecodeRun run(options);
  run.ChooseBundle();
  const OSErr result = run.MakeAndDecode();

  THostSession& session = run.Session();
  const bool haveFrame = session.Object() != nullptr && HasFrame(session.Api(), session.Object());
  if (haveFrame) {
    // Row by row from the frame's buffers: the only copy is one row of 8-bit samples.
    const TFrameReader frame(session.Api(), session.Object());
    run.Progress().Begin("writing", -1);
    WritePngRows(options.output, frame.Width(), frame.Height(), frame.HasMask(),
                 [&frame](int y, uint8_t* row) { frame.ReadRow(y, row); });
    run.Progress().End();
  }
  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  if (!haveFrame) throw THostError(kExitDecodeFailed, run.FileName() + ": the decode made no frame");
  return kExitSuccess;
}
