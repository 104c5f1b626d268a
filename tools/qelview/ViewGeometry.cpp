/*
 * Keeps the placement in one of two modes: in fit mode it is the rectangle given to SetFit, in
 * zoom mode it follows from the zoom and the top-left corner. Width and Height choose by mode, so
 * the other calculations work in both. StepZoom and SetZoomPercent leave fit mode, as Pan does
 * when a fitted image overhangs the window; Reset and SetFit return to it. Changes made in zoom
 * mode end in Clamp, which restores the centring and edge rules.
 */
#include "ViewGeometry.h"

#include <algorithm>
#include <cmath>

const int kZoomSteps[] = {5, 10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400, 600, 800, 1200, 1600, 2400, 3200};
const int kZoomStepCount = static_cast<int>(sizeof(kZoomSteps) / sizeof(kZoomSteps[0]));

namespace {

// The offset that centres a span of `size` in one of `room`, as the plug-in's centring does.
int Centred(int room, int size) {
  const int spare = room - size;
  // An odd spare pixel goes before the image: a size of 5 in a room of 10 gives 5 - 2 = 3.
  return spare - spare / 2;
}

}  // namespace

void TViewGeometry::Reset(int imageWidth, int imageHeight) {
  fImageWidth = std::max(imageWidth, 1);
  fImageHeight = std::max(imageHeight, 1);
  fFit = true;
  fFitted = Rect{0, 0, static_cast<SInt16>(fImageHeight), static_cast<SInt16>(fImageWidth)};
  fZoom = 1;
}

void TViewGeometry::SetWindow(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (!fFit) {
    // Half of the growth goes to each side: from 800 to 1000 wide, the corner moves by 100. This
    // needs the old window size, so it comes before the fields are overwritten.
    fLeft += (width - fWindowWidth) / 2;
    fTop += (height - fWindowHeight) / 2;
  }
  fWindowWidth = width;
  fWindowHeight = height;
  Clamp();
}

void TViewGeometry::SetFit(const Rect& fitted) {
  fFit = true;
  fFitted = fitted;
}

double TViewGeometry::MaxZoom() const { return std::min(32767.0 / fImageWidth, 32767.0 / fImageHeight); }

int TViewGeometry::Width() const {
  if (fFit) return fFitted.right - fFitted.left;
  return std::max(1, static_cast<int>(std::lround(fImageWidth * fZoom)));
}

int TViewGeometry::Height() const {
  if (fFit) return fFitted.bottom - fFitted.top;
  return std::max(1, static_cast<int>(std::lround(fImageHeight * fZoom)));
}

void TViewGeometry::Clamp() {
  if (fFit) return;
  const int width = Width(), height = Height();
  // A width of 1000 in a window of 800 may have its left edge from -200 to 0.
  fLeft = width <= fWindowWidth ? Centred(fWindowWidth, width) : std::clamp(fLeft, double(fWindowWidth - width), 0.0);
  fTop =
      height <= fWindowHeight ? Centred(fWindowHeight, height) : std::clamp(fTop, double(fWindowHeight - height), 0.0);
}

void TViewGeometry::StepZoom(int direction, int x, int y) {
  const Rect from = Placement();
  const double current = static_cast<double>(from.right - from.left) / fImageWidth;
  double next = current;
  if (direction > 0) {
    for (int i = 0; i < kZoomStepCount && next == current; ++i)
      if (kZoomSteps[i] / 100.0 > current * 1.001) next = kZoomSteps[i] / 100.0;
  } else {
    for (int i = kZoomStepCount - 1; i >= 0 && next == current; --i)
      if (kZoomSteps[i] / 100.0 < current * 0.999) next = kZoomSteps[i] / 100.0;
  }
  next = std::min(next, MaxZoom());
  if (next * fImageWidth < 1 || next * fImageHeight < 1) return;
  // The image point under (x, y) stays under it.
  const double imageX = (x - from.left) / current, imageY = (y - from.top) / current;
  fFit = false;
  fZoom = next;
  // For example, with the left edge at 0, x = 100 and a zoom from 1 to 1.5, the edge moves to 100
  // - 150 = -50. Rounding keeps the corner whole, so the cast in Placement drops nothing.
  fLeft = std::round(x - imageX * next);
  fTop = std::round(y - imageY * next);
  Clamp();
}

void TViewGeometry::SetZoomPercent(int percent) {
  fFit = false;
  fZoom = std::min(percent / 100.0, MaxZoom());
  fLeft = Centred(fWindowWidth, Width());
  fTop = Centred(fWindowHeight, Height());
  Clamp();
}

bool TViewGeometry::Pan(int dx, int dy) {
  if (fFit) {
    // A fitted image larger than the window (flags without scaling) is panned at its size.
    if (!PansHorizontally() && !PansVertically()) return false;
    // Width still reads the fitted rectangle here, so fFit may be cleared only after the zoom is
    // taken from it.
    fZoom = static_cast<double>(Width()) / fImageWidth;
    fLeft = fFitted.left;
    fTop = fFitted.top;
    fFit = false;
  }
  const double left = fLeft, top = fTop;
  fLeft += dx;
  fTop += dy;
  Clamp();
  // Compared after Clamp, so a drag against an edge already reached reports no movement.
  return left != fLeft || top != fTop;
}

Rect TViewGeometry::Placement() const {
  if (fFit) return fFitted;
  const int left = static_cast<int>(fLeft), top = static_cast<int>(fTop);
  return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(top + Height()),
              static_cast<SInt16>(left + Width())};
}

int TViewGeometry::Percent() const { return static_cast<int>(std::lround(100.0 * Width() / fImageWidth)); }

bool TViewGeometry::Reduces() const { return Width() < fImageWidth || Height() < fImageHeight; }
