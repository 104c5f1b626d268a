// What a pixel map shows, as 8-bit RGB samples: 32-bit pixels as they are (x R G B), 16-bit
// ones with each 5-bit channel widened by bit replication (c << 3 | c >> 2), indexed ones
// (1, 2, 4 or 8 bits) through the map's colour table (the high byte of each 16-bit channel).
#pragma once

#include <qelplatform/QuickDraw.h>

#include "FrameImage.h"

// Throws THostError (status 1) when the map has no pixels or a depth or table it cannot read.
TFrameImage ReadPixMap(PixMapHandle pixMap);
