/* Drag Manager: the flavours and the drag image of a drag that a host made
 * (QelNewDrag in QelPlatformHost.h). */
#ifndef QELPLATFORM_DRAG_H
#define QELPLATFORM_DRAG_H

#include "MacTypes.h"
#include "QuickDraw.h"

QEL_C_BEGIN

typedef struct OpaqueDragRef OpaqueDragRef;
typedef OpaqueDragRef* DragRef;
typedef UInt32 DragItemRef;
typedef OSType FlavorType;
typedef UInt32 FlavorFlags;
typedef UInt32 DragImageFlags;

enum {
  kDragStandardTranslucency = 0,
  kDragDarkTranslucency = 1,
  kDragDarkerTranslucency = 2,
  kDragOpaqueTranslucency = 3,
  kDragRegionAndImage = 0x10
};

/* Records a flavour of an item; the same type twice on one item gives duplicateFlavorErr.
 * The data (dataSize bytes, none when dataPtr is null) are copied. */
QEL_EXPORT OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType,
                                   const void* dataPtr, Size dataSize, FlavorFlags theFlags);
/* Records the drag image: the pixel map (not copied; it must live while the drag does),
 * the region, the offset in global coordinates and the flags. */
QEL_EXPORT OSErr SetDragImage(DragRef theDrag, PixMapHandle imagePixMap, RgnHandle imageRgn,
                              Point imageOffsetPt, DragImageFlags theImageFlags);

QEL_C_END

#endif
