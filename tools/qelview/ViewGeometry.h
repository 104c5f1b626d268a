// TViewGeometry: where the viewer puts an image in its window when the user zooms and pans:
// the zoom in use, the zoomed image's placement rectangle in window coordinates, and how the
// keys, the wheel and drags move it. Pure arithmetic, no SDL and no plug-in.
//
// Contract:
// - In fit mode (the start, and `f`) the placement is what the plug-in's own display flags
//   give for the window (the caller hands it in, from QelPluginGetObjectDisplayRect); in zoom
//   mode it is the image scaled by the zoom, its size rounded to whole pixels.
// - A zoomed image no larger than the window along an axis is centred along it (the spare
//   pixel to the left and top, as the plug-in centres); a larger one is kept covering the
//   window along that axis, so panning never shows a gap beside an edge that could be filled.
// - Zoom steps go through kZoomSteps; the zoom never exceeds what keeps every coordinate of
//   the placement inside the platform's 16-bit rectangles, nor goes below one pixel a side.
#pragma once

#include <cstdint>

#include <qelplatform/QelPlatformHost.h>

struct TWindowSize;

class TViewGeometry {
 public:
  // A new image (or a new window size with no image yet): fit mode.
  void Reset(int imageWidth, int imageHeight);
  // The window's size; keeps the zoomed image's point at the window's centre where it was.
  void SetWindow(int width, int height);
  // Fit mode, with the placement the display flags give for the window.
  void SetFit(const Rect& fitted);
  bool Fitting() const { return fFit; }

  // One zoom step in (+1) or out (-1) around the window point (x, y).
  void StepZoom(int direction, int x, int y);
  // The zoom of `percent` / 100 (100: actual size), the image centred.
  void SetZoomPercent(int percent);
  // Moves the image by dx, dy window pixels (a drag); false when nothing moved.
  bool Pan(int dx, int dy);
  // Whether the image reaches beyond the window horizontally (vertically): arrows pan then.
  bool PansHorizontally() const { return Width() > fWindowWidth; }
  bool PansVertically() const { return Height() > fWindowHeight; }

  // The placement rectangle of the image in window coordinates.
  Rect Placement() const;
  // The zoom in percent, rounded: the placement's width against the image's.
  int Percent() const;
  // True when the placement is smaller than the image along either axis: it is then drawn
  // through the viewer's filtered reduction.
  bool Reduces() const;

 private:
  int Width() const;
  int Height() const;
  double MaxZoom() const;
  void Clamp();

  int fImageWidth = 0, fImageHeight = 0;
  int fWindowWidth = 1, fWindowHeight = 1;
  bool fFit = true;
  Rect fFitted = {0, 0, 0, 0};
  double fZoom = 1;
  // The zoomed image's top-left corner in window coordinates (zoom mode).
  double fLeft = 0, fTop = 0;
};

// The zoom steps, in percent, that + and - go through.
extern const int kZoomSteps[];
extern const int kZoomStepCount;
