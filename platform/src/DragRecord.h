// Internal to the platform: what a drag holds. The Drag Manager records the flavours that a
// plug-in adds and the drag image it sets, so that a host can read them back.
#pragma once

#include <cstdint>
#include <vector>

#include <qelplatform/Drag.h>

struct OpaqueDragRef {
  struct TFlavor {
    DragItemRef item;
    FlavorType type;
    bool hasData;               // false for a flavour promised without data
    std::vector<uint8_t> data;  // a copy of the data given
    FlavorFlags flags;
  };
  std::vector<TFlavor> flavors;  // in the order added

  bool hasImage = false;
  PixMapHandle imagePixMap = nullptr;  // not owned: the caller keeps it alive during the drag
  RgnHandle imageRegion = nullptr;
  Point imageOffset = {0, 0};
  DragImageFlags imageFlags = 0;
};
