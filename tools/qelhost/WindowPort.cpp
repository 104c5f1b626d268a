/*
 * Wraps a platform window port: made in the constructor, disposed of in the destructor, erased and
 * read back as an image between. Drawing goes to the current port, so StPortSetter switches to the
 * window and restores the earlier port at the end of its scope.
 */
#include "WindowPort.h"

#include <string>

#include "ErrorText.h"
#include "HostError.h"
#include "PixMapImage.h"

TWindowPort::TWindowPort(SInt16 width, SInt16 height, SInt16 depth) {
  const OSErr made = QelNewWindowPort(width, height, depth, Point{0, 0}, &fPort);
  if (made != noErr || fPort == nullptr)
    throw THostError(kExitUnusable, "cannot make a window of " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels at depth " + std::to_string(depth) +
                                        ": error " + std::to_string(made) + ": " + ErrorMeaning(made));
}

TWindowPort::~TWindowPort() { QelDisposeWindowPort(fPort); }

Rect TWindowPort::Bounds() const {
  Rect bounds = {0, 0, 0, 0};
  GetPortBounds(fPort, &bounds);
  return bounds;
}

void TWindowPort::Erase(const RGBColor& colour) {
  // RGBBackColor and EraseRect act on the current port, so the window must be made current first.
  StPortSetter current(fPort);
  const Rect bounds = Bounds();
  RGBBackColor(&colour);
  EraseRect(&bounds);
}

TFrameImage TWindowPort::Read() const { return ReadPixMap(GetPortPixMap(fPort)); }

StPortSetter::StPortSetter(CGrafPtr port) {
  // Port and device are saved together, as SetGWorld needs both to restore them.
  GetGWorld(&fSavedPort, &fSavedDevice);
  SetPort(port);
}

StPortSetter::~StPortSetter() { SetGWorld(fSavedPort, fSavedDevice); }
