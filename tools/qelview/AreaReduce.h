// ReduceInto: the viewer's filtered scaling of a picture it holds at the image's own size onto
// the placement rectangle of the window. Along an axis that shrinks, every window pixel is the
// average of the image pixels it covers, each weighted by the part of it that it covers (area
// averaging), so thin lines turn into their share of grey instead of vanishing or doubling as
// with nearest sampling; along an axis that grows or keeps its size, the image pixel is the one
// the platform's scaled copy would sample (floor of the mapped coordinate), so the result
// equals the plug-in's own drawing there.
//
// Contract: both maps are 32-bit pixel maps of the platform (x, red, green, blue bytes);
// `placement` is in the window map's coordinates and may reach outside it: only the window
// pixels inside both are written. Nothing is thrown but std::bad_alloc.
#pragma once

#include <qelplatform/QelPlatformHost.h>

void ReduceInto(PixMapHandle image, PixMapHandle window, const Rect& placement);
