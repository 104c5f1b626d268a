// qelhost drag: decodes the input, makes a drag as a host does when the user starts dragging
// the object out of its window, has the object prepare it (item 1, the host rectangle), tells
// the drag's flavours and image and writes the drag image's pixels; then has the object clean
// up and disposes of the drag.
#include <cstdio>

#include <qelplatform/QelPlatformHost.h>

#include "Commands.h"
#include "DecodeRun.h"
#include "FourChars.h"
#include "HostError.h"
#include "PixMapImage.h"
#include "PngFileWriter.h"
#include "WindowPort.h"

namespace {

constexpr DragItemRef kDragItem = 1;

// A drag made by the host; the object's clean-up runs before the drag is disposed of.
class StDrag {
 public:
  StDrag(const TPluginApi& api, QelPluginRef object) : fApi(api), fObject(object) {
    const OSErr made = QelNewDrag(&fDrag);
    if (made != noErr || fDrag == nullptr)
      throw THostError(kExitUnusable, "cannot make a drag: error " + std::to_string(made));
  }
  ~StDrag() {
    fApi.CleanupDrag(fObject);
    QelDisposeDrag(fDrag);
  }
  StDrag(const StDrag&) = delete;
  StDrag& operator=(const StDrag&) = delete;
  DragRef Get() const { return fDrag; }

 private:
  const TPluginApi& fApi;
  QelPluginRef fObject;
  DragRef fDrag = nullptr;
};

void PrintFlavors(DragRef drag) {
  const SInt32 count = QelDragFlavorCount(drag);
  std::printf("flavors: %d\n", count);
  for (SInt32 i = 0; i < count; ++i) {
    DragItemRef item = 0;
    FlavorType type = 0;
    const void* data = nullptr;
    Size size = 0;
    FlavorFlags flags = 0;
    if (!QelDragGetFlavor(drag, i, &item, &type, &data, &size, &flags)) continue;
    std::printf("flavor %d: item %u, type '%s', size %d, flags 0x%08X\n", i + 1, item, FourChars(type).c_str(), size,
                flags);
  }
}

}  // namespace

int RunDragCommand(const THostOptions& options) {
  TDecodeRun run(options);
  run.ChooseBundle();
  const OSErr result = run.MakeAndDecode();
  THostSession& session = run.Session();
  if (session.Object() == nullptr || !session.fHaveRect) {
    if (result != noErr) {
      ReportDecodeFailure(run.FileName(), result);
      return kExitDecodeFailed;
    }
    throw THostError(kExitDecodeFailed, run.FileName() + ": the object reported no rectangle to drag");
  }

  SInt16 width = options.windowWidth, height = options.windowHeight;
  if (!options.haveWindow) {
    const Rect& r = session.fRect;
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0 || r.right - r.left > 32767 || r.bottom - r.top > 32767)
      throw THostError(kExitUnusable, "the image's rectangle cannot size a window; use --window WxH");
    width = static_cast<SInt16>(r.right - r.left);
    height = static_cast<SInt16>(r.bottom - r.top);
  }
  // The drag starts from the object shown in the window: its offset is converted from there.
  TWindowPort window(width, height, 32);
  const StPortSetter current(window.Port());
  const Rect hostRect = options.haveHostRect ? options.hostRect : window.Bounds();
  std::printf("host rectangle: top %d, left %d, bottom %d, right %d\n", hostRect.top, hostRect.left, hostRect.bottom,
              hostRect.right);

  OSErr prepared = noErr;
  {
    StDrag drag(session.Api(), session.Object());
    Boolean imageSet = false;
    prepared = session.Api().PrepareDrag(session.Object(), drag.Get(), kDragItem, &hostRect, &imageSet);
    std::printf("prepare drag: %d\n", prepared);
    PrintFlavors(drag.Get());
    PixMapHandle pixMap = nullptr;
    Point offset = {0, 0};
    DragImageFlags flags = 0;
    const bool haveImage = QelDragGetImage(drag.Get(), &pixMap, nullptr, &offset, &flags) && pixMap != nullptr;
    std::printf("image set: %s\n", imageSet ? "yes" : "no");
    if (haveImage) {
      const TFrameImage image = ReadPixMap(pixMap);
      std::printf("image offset: v %d, h %d\n", offset.v, offset.h);
      std::printf("image size: %d x %d pixels\n", image.width, image.height);
      std::printf("image flags: 0x%08X\n", flags);
      WritePngFile(options.output, image);
    } else {
      std::printf("image: none, %s not written\n", options.output.c_str());
    }
  }
  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  if (prepared != noErr) {
    ReportDecodeFailure(run.FileName() + ": drag", prepared);
    return kExitDecodeFailed;
  }
  return kExitSuccess;
}
