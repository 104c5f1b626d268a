// Drag: the image is promised as a 'PICT' flavour (its data come from GetData) and shown under
// the pointer by the current frame's own world, or for a large frame by a reduced copy drawn
// into the drag world, which lives until CleanupDrag.
#include <qelplatform/Drag.h>

#include "image/QelImagePlugin.h"
#include "image/StGWorldSetter.h"

namespace {

constexpr OSType kPictType = QEL_FOURCC('P', 'I', 'C', 'T');
constexpr SInt64 kLargestOwnImage = 120000;  // pixels; larger frames get a reduced drag image
constexpr UInt32 kDragImageFlags = kDragRegionAndImage | kDragDarkTranslucency;
constexpr UInt32 kDragDrawFlags =
    kDisplayScale | kDisplayKeepProportions | kDisplayCenterHorizontally | kDisplayCenterVertically;

// Sets the display flags for a scope and puts the previous ones back, also on an exception.
class StDisplayFlags {
 public:
  StDisplayFlags(UInt32& flags, UInt32 value) : fFlags(flags), fSaved(flags) { fFlags = value; }
  ~StDisplayFlags() { fFlags = fSaved; }
  StDisplayFlags(const StDisplayFlags&) = delete;
  StDisplayFlags& operator=(const StDisplayFlags&) = delete;

 private:
  UInt32& fFlags;
  UInt32 fSaved;
};

}  // namespace

void QelImagePlugin::PrepareDrag(OpaqueDragRef* drag, UInt32 item, const Rect& hostRect, unsigned char& imageSet) {
  imageSet = 0;
  qel::ThrowIfError(::AddDragItemFlavor(drag, item, kPictType, nullptr, 0, 0));

  TFrame* frame = FrameAt(fCurFrame);
  if (frame == nullptr || frame->fGWorld == nullptr) return;

  Rect bounds = {0, 0, 0, 0};
  GetFrameBounds(fCurFrame, bounds);
  Rect centred = bounds;
  CenterRect(hostRect, centred);
  Point corner = {centred.top, centred.left};
  ::LocalToGlobal(&corner);

  // In 64 bits: a frame of two 16-bit sides can hold more pixels than 32 bits count.
  const SInt64 area = SInt64{bounds.right - bounds.left} * SInt64{bounds.bottom - bounds.top};
  if (area <= kLargestOwnImage) {
    ::SetDragImage(drag, ::GetGWorldPixMap(frame->fGWorld), nullptr, corner, kDragImageFlags);
    imageSet = 1;
    return;
  }

  // A box 240 wide and 320 tall over the frame's centre; the frame fitted into it.
  Rect box = {0, 0, 320, 240};
  CenterRect(bounds, box);
  Rect reduced;
  ScaleRectWithFlags(kDragDrawFlags, bounds, box, reduced);
  const Point offset = {static_cast<SInt16>(reduced.top + corner.v), static_cast<SInt16>(reduced.left + corner.h)};
  ::OffsetRect(&reduced, static_cast<SInt16>(-reduced.left), static_cast<SInt16>(-reduced.top));

  if (fDragWorld != nullptr) {  // left from an earlier drag that was never cleaned up
    ::DisposeGWorld(fDragWorld);
    fDragWorld = nullptr;
  }
  if (::MakeGWorld(&reduced, 0, nullptr, 1, &fDragWorld) != noErr) return;  // no image, no error
  {
    StGWorldSetter inDragWorld(fDragWorld);
    StDisplayFlags fitted(fDisplayFlags, kDragDrawFlags);
    DrawImage(reduced, 1);
  }
  ::SetDragImage(drag, ::GetGWorldPixMap(fDragWorld), nullptr, offset, kDragImageFlags);
  imageSet = 1;
}

void QelImagePlugin::CleanupDrag() {
  if (fDragWorld != nullptr) {
    ::DisposeGWorld(fDragWorld);
    fDragWorld = nullptr;
  }
}
