// Picture export: GetData hands over the current frame as a new PICT picture, recorded by the
// platform from one copy of the frame's world onto itself. The mask is not part of it.
#include <qelplatform/MacMemory.h>

#include "image/QelImagePlugin.h"

void QelImagePlugin::GetData(UInt32& dataType, Handle* data) {
  dataType = QEL_FOURCC('P', 'I', 'C', 'T');
  if (data == nullptr || fCurFrame < 0) return;
  TFrame* frame = FrameAt(fCurFrame);
  if (frame == nullptr) return;
  frame->GetFramePictHandle(data);
}

void QelImagePlugin::TFrame::GetFramePictHandle(Handle* picture) {
  *picture = nullptr;
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  ::GetGWorld(&savedPort, &savedDevice);
  if (fGWorld == nullptr) return;

  PixMapHandle pixels = ::GetGWorldPixMap(fGWorld);
  const Rect bounds = (*pixels)->bounds;
  if (!::LockPixels(pixels)) return;
  ::SetGWorld(fGWorld, nullptr);
  PicHandle pict = ::OpenPicture(&bounds);
  if (pict == nullptr) {
    ::SetGWorld(savedPort, savedDevice);
    ::UnlockPixels(pixels);
    return;
  }
  const Size emptySize = ::GetHandleSize(reinterpret_cast<Handle>(pict));
  ::ForeColor(blackColor);
  ::BackColor(whiteColor);
  const BitMap* bits = reinterpret_cast<const BitMap*>(*pixels);
  ::CopyBits(bits, bits, &bounds, &bounds, ditherCopy, nullptr);
  ::ClosePicture();
  ::SetGWorld(savedPort, savedDevice);
  ::UnlockPixels(pixels);

  // A picture that did not grow lost its copy for want of memory: hand out nothing rather
  // than an empty picture.
  if (::GetHandleSize(reinterpret_cast<Handle>(pict)) <= emptySize) {
    ::KillPicture(pict);
    return;
  }
  // The recorder keeps the size word in this machine's order; exchanged, it stands high byte
  // first like the rest of the picture.
  char* bytes = *reinterpret_cast<Handle>(pict);
  const char first = bytes[0];
  bytes[0] = bytes[1];
  bytes[1] = first;
  *picture = reinterpret_cast<Handle>(pict);
}
