// qelhost render: decodes the input and draws the object into a window as a host does (the
// window erased to the background, the object displayed into the host rectangle under the
// display flags), then writes what the window shows. With --filmstrip the host also draws the
// object from within its data callback each time new bytes have arrived and keeps snapshots
// of the window over the load.
#include <cstdio>
#include <exception>
#include <memory>

#include "Commands.h"
#include "DecodeRun.h"
#include "ErrorText.h"
#include "Filmstrip.h"
#include "HostError.h"
#include "OptionValues.h"
#include "PngFileWriter.h"
#include "RenderView.h"
#include "WindowPort.h"

int RunRenderCommand(const THostOptions& options) {
  TDecodeRun run(options);
  run.ChooseBundle();
  THostSession& session = run.Session();
  TRenderView view(options, session);
  const bool filmstrip = !options.filmstrip.empty();
  const UInt32 flags = options.displayFlags | (filmstrip ? UInt32{kDisplayProgressive} : 0);

  std::unique_ptr<TFilmstrip> strip;
  std::exception_ptr failure;  // a failure inside the data callback, raised after the decode
  if (filmstrip) {
    strip = std::make_unique<TFilmstrip>(options.snapshots, run.Feed().KnownSize());
    session.onDataArrived = [&](int64_t bytesSoFar) {
      if (failure) return;
      try {
        if (!view.Ensure()) return;
        view.Display();
        if (strip->Due(bytesSoFar)) strip->Keep(bytesSoFar, view.Window().Read());
      } catch (...) {
        failure = std::current_exception();
      }
    };
  }
  if (options.haveWindow) view.Ensure();

  const OSErr result =
      run.MakeAndDecode([&](QelPluginRef object) { session.Api().SetObjectDisplayFlags(object, flags); });
  session.onDataArrived = nullptr;
  if (failure) std::rethrow_exception(failure);

  const bool drawn = session.Object() != nullptr && session.fHaveRect && view.Ensure();
  if (drawn) {
    run.Progress().Begin("drawing", -1);
    const OSErr displayed = view.Display();
    run.Progress().End();
    PrintPlacement(session.Api(), session.Object(), view, options);
    const TFrameImage window = view.Window().Read();
    WritePngFile(options.output, window);
    if (strip) {
      strip->Finish(run.Feed().Available(), window);
      WritePngFile(options.filmstrip, strip->Compose());
    }
    if (displayed != noErr && result == noErr) {
      ReportDecodeFailure(run.FileName() + ": display", displayed);
      return kExitDecodeFailed;
    }
  }
  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  if (!drawn) throw THostError(kExitDecodeFailed, run.FileName() + ": the object reported no rectangle to draw");
  return kExitSuccess;
}
