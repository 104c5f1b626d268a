// For the offscreen tests: this program's own NewGWorld and LockPixels stand in front of the
// platform's (the framework, linked in statically, binds to them), record what they were
// given and pass the call on, or fail LockPixels on request.
#pragma once

#include <qelplatform/QuickDraw.h>

struct RecordedNewGWorld {
  int calls = 0;
  SInt16 depth = -1;
  Rect bounds = {};
  CTabHandle colorTable = nullptr;
  GDHandle device = nullptr;
  GWorldFlags flags = 0xFFFFFFFF;
};

extern RecordedNewGWorld gRecordedNewGWorld;
extern bool gFailLockPixels;
