// Drag Manager: drags made by a host, the flavours and drag image that a plug-in gives them,
// and the host's reading of both.
#include <new>
#include <utility>

#include <qelplatform/Drag.h>
#include <qelplatform/QelPlatformHost.h>

#include "DragRecord.h"

extern "C" {

// Lets a host create a drag, hand it to a plug-in that adds flavours and an image, and then read
// both back. Everything is kept in the OpaqueDragRef record: flavour bytes are copied into it,
// while the pixel map and region are stored as bare handles. The host creates the drag first and
// disposes of it last, since pointers handed out while reading lead into the record. Allocation
// failures come back as memFullErr, so no exception crosses the C interface.
QEL_EXPORT OSErr QelNewDrag(DragRef* drag) {
  if (drag == nullptr) return paramErr;
  DragRef made = new (std::nothrow) OpaqueDragRef;
  if (made == nullptr) return memFullErr;
  *drag = made;
  return noErr;
}

QEL_EXPORT void QelDisposeDrag(DragRef drag) { delete drag; }

QEL_EXPORT OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                                   Size dataSize, FlavorFlags theFlags) {
  if (theDrag == nullptr || (dataPtr != nullptr && dataSize < 0)) return paramErr;
  // An item and type pair identifies a flavour, so a second add of the same pair is refused and
  // the first data stays.
  for (const OpaqueDragRef::TFlavor& f : theDrag->flavors)
    if (f.item == theItemRef && f.type == theType) return duplicateFlavorErr;
  try {
    // A null dataPtr records a promise: hasData is false, the bytes stay empty and dataSize is
    // ignored.
    OpaqueDragRef::TFlavor flavor{theItemRef, theType, dataPtr != nullptr, {}, theFlags};
    if (dataPtr != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(dataPtr);
      flavor.data.assign(bytes, bytes + dataSize);
    }
    theDrag->flavors.push_back(std::move(flavor));
  } catch (...) {
    return memFullErr;
  }
  return noErr;
}

QEL_EXPORT OSErr SetDragImage(DragRef theDrag, PixMapHandle imagePixMap, RgnHandle imageRgn, Point imageOffsetPt,
                              DragImageFlags theImageFlags) {
  if (theDrag == nullptr) return paramErr;
  theDrag->hasImage = true;
  theDrag->imagePixMap = imagePixMap;
  theDrag->imageRegion = imageRgn;
  theDrag->imageOffset = imageOffsetPt;
  theDrag->imageFlags = theImageFlags;
  return noErr;
}

QEL_EXPORT SInt32 QelDragFlavorCount(DragRef drag) {
  return drag == nullptr ? 0 : static_cast<SInt32>(drag->flavors.size());
}

QEL_EXPORT Boolean QelDragGetFlavor(DragRef drag, SInt32 index, DragItemRef* item, FlavorType* type, const void** data,
                                    Size* dataSize, FlavorFlags* flags) {
  if (drag == nullptr || index < 0 || static_cast<size_t>(index) >= drag->flavors.size()) return false;
  const OpaqueDragRef::TFlavor& f = drag->flavors[static_cast<size_t>(index)];
  if (item != nullptr) *item = f.item;
  if (type != nullptr) *type = f.type;
  // Points into the drag's own copy, so it must not be used after QelDisposeDrag. Promised and
  // zero-length flavours both give null with size 0.
  if (data != nullptr) *data = f.hasData && !f.data.empty() ? f.data.data() : nullptr;
  if (dataSize != nullptr) *dataSize = static_cast<Size>(f.data.size());
  if (flags != nullptr) *flags = f.flags;
  return true;
}

QEL_EXPORT Boolean QelDragGetImage(DragRef drag, PixMapHandle* pixMap, RgnHandle* region, Point* offset,
                                   DragImageFlags* flags) {
  if (drag == nullptr || !drag->hasImage) return false;
  if (pixMap != nullptr) *pixMap = drag->imagePixMap;
  if (region != nullptr) *region = drag->imageRegion;
  if (offset != nullptr) *offset = drag->imageOffset;
  if (flags != nullptr) *flags = drag->imageFlags;
  return true;
}

}  // extern "C"
