/* The platform's own API for hosts and tests: never called by plug-in code (the framework
 * only reads the display gamma and the frames' budget, QelGetDisplayGamma and
 * QelGetFrameBufferBudget).
 * Deterministic switches (allocation failure, tick count, screen depth, world size limit,
 * display gamma, frames' budget),
 * live-object counters for leak checks, window ports, drags and file specifications.
 *
 * Contract: the switches are process-wide and meant to be set while no other thread draws or
 * decodes (a test's set-up); the counters and the rest may be used from any thread. What a
 * New call makes is the caller's, freed with the matching Dispose call (null is ignored). */
#ifndef QELPLATFORM_QELPLATFORMHOST_H
#define QELPLATFORM_QELPLATFORMHOST_H

#include "Drag.h"
#include "Files.h"
#include "MacTypes.h"
#include "QuickDraw.h"

QEL_C_BEGIN

/* Allocation failure: the n-th allocation from now fails (1: the very next). Counted are
 * NewPtr, NewHandle, NewHandleClear, growth by SetHandleSize, NewGWorld, window ports and
 * OpenPicture. n <= 0 turns the switch off. The switch is process-wide. */
QEL_EXPORT void QelFailAllocationAfter(SInt32 n);
QEL_EXPORT void QelClearAllocationFailure(void);
/* Number of counted allocations attempted since the last reset. */
QEL_EXPORT SInt32 QelAllocationCount(void);
QEL_EXPORT void QelResetAllocationCount(void);
/* Consumes one allocation tick; true when this allocation must fail. For allocators outside
 * the platform (libpng's, say) that should obey the same switch. */
QEL_EXPORT Boolean QelPlatformShouldFailAllocation(void);

/* Live objects, for leak checks: each answers how many exist now in the whole process; all
 * three are 0 once every object, world and bundle a host made is freed. */
QEL_EXPORT SInt32 QelLiveBlockCount(void);    /* Ptr and Handle blocks */
QEL_EXPORT SInt32 QelLiveGWorldCount(void);   /* offscreen worlds and window ports */
QEL_EXPORT SInt32 QelLiveCFObjectCount(void); /* CF values, bundles included */

/* Tick count (TickCount): fixed at a value until QelUseRealTickCount, for animation tests. */
QEL_EXPORT void QelSetTickCount(UInt32 ticks);
QEL_EXPORT void QelUseRealTickCount(void);

/* Display gamma: the gamma of the screen the host draws to, which decoders correct colours
 * for (libpng's screen gamma for PNG; other formats' colours are taken as sRGB content and
 * corrected to it). The default, 2.2 / 1.45 = 1.517241379310345, is the screen the PNG
 * decoder was first made for; a host drawing to an sRGB screen (every common desktop) sets
 * 2.2, which leaves sRGB colours unchanged. paramErr for a value that is not a finite positive
 * number, the gamma left as it was. Process-wide, safe to set before any other call; set it
 * before decoding: a decode under way may use either value. */
#define kQelDefaultDisplayGamma (2.2 / 1.45)
QEL_EXPORT OSErr QelSetDisplayGamma(double gamma);
QEL_EXPORT double QelGetDisplayGamma(void);

/* Main screen device: depth 1, 2, 4, 8, 16 or 32 (32 by default); paramErr for others. It is
 * the depth of worlds made at depth 0 and of the device's table (Color2Index). */
QEL_EXPORT OSErr QelSetMainScreenDepth(SInt16 depth);
QEL_EXPORT SInt16 QelGetMainScreenDepth(void);

/* Largest pixel memory one offscreen world may have, in bytes (512 MiB by default); larger
 * requests fail with memFullErr before anything is allocated, so that a hostile image header
 * cannot make the host allocate gigabytes. */
QEL_EXPORT void QelSetGWorldByteLimit(SInt64 bytes);
QEL_EXPORT SInt64 QelGetGWorldByteLimit(void);

/* The frames' budget: the most that the buffers of one image's frames may take together, with
 * what its animation allocates besides (the composition world, a frame flattened over white),
 * in bytes (512 MiB by default; below 0 counts as 0). A decode that would pass it keeps the
 * frames it has and ends with memFullErr. Process-wide; read by every decode as it starts
 * each frame. */
QEL_EXPORT void QelSetFrameBufferBudget(SInt64 bytes);
QEL_EXPORT SInt64 QelGetFrameBufferBudget(void);

/* Copies: true makes CopyBits, CopyMask and CopyDeepMask take their general per-pixel path
 * always, so that tests can hold every fast path against it; false (the default) lets them
 * choose fast paths. Process-wide. */
QEL_EXPORT void QelForceGeneralCopyPath(Boolean force);
/* Number of copies that a fast path has drawn since the process started. */
QEL_EXPORT SInt32 QelFastCopyCount(void);

/* Window ports: a port of width x height pixels (bounds 0, 0, height, width) at depth 16 or
 * 32 (or an indexed depth with the standard table), whose top-left corner sits at
 * screenPosition on the screen. Its pixels start white. noErr; paramErr for a null output or a
 * size below 1; cDepthErr for a bad depth; memFullErr as for NewGWorld. Dispose of it with
 * QelDisposeWindowPort (null is ignored; as the calling thread's current port it leaves the
 * thread with none). */
QEL_EXPORT OSErr QelNewWindowPort(SInt16 width, SInt16 height, SInt16 depth, Point screenPosition, CGrafPtr* port);
QEL_EXPORT void QelDisposeWindowPort(CGrafPtr port);

/* Drags. QelNewDrag: noErr, paramErr for a null output, memFullErr. The flavours are listed
 * in the order added (index 0 .. count-1); QelDragGetFlavor answers false outside, and its
 * data pointer is the drag's copy (null when none), valid while the drag lives. QelDragGetImage
 * answers false while no image was set; the pixel map it gives is the plug-in's. Null outputs
 * are skipped. */
QEL_EXPORT OSErr QelNewDrag(DragRef* drag);
QEL_EXPORT void QelDisposeDrag(DragRef drag);
QEL_EXPORT SInt32 QelDragFlavorCount(DragRef drag);
QEL_EXPORT Boolean QelDragGetFlavor(DragRef drag, SInt32 index, DragItemRef* item, FlavorType* type, const void** data,
                                    Size* dataSize, FlavorFlags* flags);
QEL_EXPORT Boolean QelDragGetImage(DragRef drag, PixMapHandle* pixMap, RgnHandle* region, Point* offset,
                                   DragImageFlags* flags);

/* File specifications from and to paths. The parent folder must exist (dirNFErr); the name is
 * the last component of the path (at most 63 bytes in Mac Roman, else bdNamErr); paramErr for
 * null arguments. QelPathFromFSSpec writes the zero-terminated path into path: paramErr when
 * it does not fit capacity bytes, nsvErr or dirNFErr for an unknown volume or folder. */
QEL_EXPORT OSErr QelMakeFSSpecFromPath(const char* path, FSSpec* fileSpec);
QEL_EXPORT OSErr QelPathFromFSSpec(const FSSpec* fileSpec, char* path, SInt32 capacity);

QEL_C_END

#endif
