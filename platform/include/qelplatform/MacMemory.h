/* Memory Manager: plain blocks (Ptr) and relocatable blocks (Handle: a master pointer to
 * the block). Every allocation can be made to fail on purpose (QelPlatformHost.h).
 *
 * Contract:
 * - Every call sets MemError, which is per thread: noErr after a successful call, memFullErr
 *   (-108) after a refused allocation or growth, nilHandleErr (-109) for a call given a null
 *   handle (or, for GetPtrSize, a null block).
 * - The caller owns every block it made until it disposes of it; each live block counts in
 *   QelLiveBlockCount. Blocks made here are disposed of here, never with free().
 * - Any thread may call; one block is used by one thread at a time. */
#ifndef QELPLATFORM_MACMEMORY_H
#define QELPLATFORM_MACMEMORY_H

#include "MacTypes.h"

QEL_C_BEGIN

/* A block of byteCount bytes (0 allowed), its contents undefined; NewPtrClear zero-fills
 * it. Null and MemError memFullErr for a negative size, no memory, or the failure switch. */
QEL_EXPORT Ptr NewPtr(Size byteCount);
QEL_EXPORT Ptr NewPtrClear(Size byteCount);
/* Frees a block made by NewPtr or NewPtrClear; null is ignored. */
QEL_EXPORT void DisposePtr(Ptr p);
/* The size the block was made with; 0 and MemError nilHandleErr for null. */
QEL_EXPORT Size GetPtrSize(Ptr p);

/* A relocatable block of byteCount bytes, unlocked; NewHandleClear zero-fills it. Null and
 * MemError memFullErr as for NewPtr. *h is the block's address, valid until the block moves:
 * only SetHandleSize moves it, never while it is locked. */
QEL_EXPORT Handle NewHandle(Size byteCount);
QEL_EXPORT Handle NewHandleClear(Size byteCount);
/* Frees the block and its master pointer; null is ignored. */
QEL_EXPORT void DisposeHandle(Handle h);
/* The block's size; 0 and MemError nilHandleErr for null. */
QEL_EXPORT Size GetHandleSize(Handle h);
/* Shrinks in place, or grows keeping the contents (the new bytes undefined), moving the block
 * when needed. MemError memFullErr when it cannot grow (no memory, the failure switch, a
 * negative size, or a locked block that would have to move): the block is left as it was. */
QEL_EXPORT void SetHandleSize(Handle h, Size newSize);

/* Handle state: bit 0x80 locked, 0x40 purgeable, 0x20 resource. A locked block does not move.
 * HGetState answers the bits (0 for null); HSetState puts saved bits back, as callers do
 * after HLock to restore whatever state they found. Null: MemError nilHandleErr. */
QEL_EXPORT void HLock(Handle h);
QEL_EXPORT void HUnlock(Handle h);
QEL_EXPORT SInt8 HGetState(Handle h);
QEL_EXPORT void HSetState(Handle h, SInt8 flags);

/* The result of this thread's last Memory Manager call. */
QEL_EXPORT OSErr MemError(void);

/* Copies count bytes; the ranges may overlap. Nothing for a count of 0 or less, or a null
 * address. */
QEL_EXPORT void BlockMove(const void* src, void* dst, Size count);
QEL_EXPORT void BlockMoveData(const void* src, void* dst, Size count);

QEL_C_END

#endif
