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
#include "WindowPort.h"

namespace {

// The window and what is drawn into it: made once the window's size is known (at once with
// --window, else when the object reports its rectangle).
class TRenderView {
 public:
  TRenderView(const THostOptions& options, THostSession& session) : fOptions(options), fSession(session) {}

  // Makes and erases the window when it can be made; answers whether it exists.
  bool Ensure() {
    if (fWindow) return true;
    SInt16 width = fOptions.windowWidth, height = fOptions.windowHeight;
    if (!fOptions.haveWindow) {
      if (!fSession.fHaveRect) return false;
      const Rect& r = fSession.fRect;
      const int w = r.right - r.left, h = r.bottom - r.top;
      if (w <= 0 || h <= 0 || w > 32767 || h > 32767)
        throw THostError(kExitUnusable, "the image's rectangle cannot size a window; use --window WxH");
      width = static_cast<SInt16>(w);
      height = static_cast<SInt16>(h);
    }
    fWindow = std::make_unique<TWindowPort>(width, height, fOptions.depth);
    fWindow->Erase(fOptions.background);
    return true;
  }

  Rect HostRect() const { return fOptions.haveHostRect ? fOptions.hostRect : fWindow->Bounds(); }

  // Displays the object into the window; answers the entry point's result.
  OSErr Display() {
    StPortSetter current(fWindow->Port());
    const Rect hostRect = HostRect();
    return fSession.Api().DisplayObject(fSession.Object(), &hostRect, 0);
  }

  TWindowPort& Window() { return *fWindow; }

 private:
  const THostOptions& fOptions;
  THostSession& fSession;
  std::unique_ptr<TWindowPort> fWindow;
};

void PrintPlacement(const TPluginApi& api, QelPluginRef object, TRenderView& view, const THostOptions& options) {
  const Rect window = view.Window().Bounds();
  const Rect host = view.HostRect();
  Rect display = host;
  api.GetObjectDisplayRect(object, &host, &display);
  std::printf("window: %d x %d pixels, depth %d\n", window.right - window.left, window.bottom - window.top,
              options.depth);
  std::printf("flags: 0x%02X (%s)\n", static_cast<unsigned>(api.GetObjectDisplayFlags(object)),
              DisplayFlagNames(api.GetObjectDisplayFlags(object)).c_str());
  std::printf("host rectangle: top %d, left %d, bottom %d, right %d\n", host.top, host.left, host.bottom, host.right);
  std::printf("display rectangle: top %d, left %d, bottom %d, right %d\n", display.top, display.left, display.bottom,
              display.right);
}

}  // namespace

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

  const OSErr result = run.MakeAndDecode([&](QelPluginRef object) { session.Api().SetObjectDisplayFlags(object, flags); });
  session.onDataArrived = nullptr;
  if (failure) std::rethrow_exception(failure);

  const bool drawn = session.Object() != nullptr && session.fHaveRect && view.Ensure();
  if (drawn) {
    const OSErr displayed = view.Display();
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
