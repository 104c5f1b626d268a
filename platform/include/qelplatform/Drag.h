/* Drag Manager: the flavours and the drag image of a drag that a host made
 * (QelNewDrag in QelPlatformHost.h).
 *
 * Contract: the drag belongs to the host, which disposes of it (QelDisposeDrag); a plug-in
 * only adds to it while the host's QelPluginPrepareDrag call lasts. One thread at a time per
 * drag. */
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

/* Records a flavour of an item: noErr; paramErr for a null drag or a negative size with data;
 * duplicateFlavorErr for the same type twice on one item; memFullErr when the copy cannot be
 * made (nothing recorded then). The data (dataSize bytes, none when dataPtr is null) are
 * copied: the caller keeps its own. */
QEL_EXPORT OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                                   Size dataSize, FlavorFlags theFlags);
/* Records the drag image: the pixel map (not copied; the caller keeps it alive while the drag
 * lasts and disposes of it afterwards), the region (may be null), the offset of its top-left
 * corner in global coordinates and the flags (a translucency, kDragRegionAndImage). noErr,
 * or paramErr for a null drag. A second call replaces the first. */
QEL_EXPORT OSErr SetDragImage(DragRef theDrag, PixMapHandle imagePixMap, RgnHandle imageRgn, Point imageOffsetPt,
                              DragImageFlags theImageFlags);

QEL_C_END

#endif
