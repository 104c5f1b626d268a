/* Memory Manager: plain blocks (Ptr) and relocatable blocks (Handle: a master pointer to
 * the block). Every allocation can be made to fail on purpose (QelPlatformHost.h).
 * MemError is per thread: 0 after a successful call, memFullErr (-108) after a failed
 * allocation, nilHandleErr (-109) for a call given a null handle. */
#ifndef QELPLATFORM_MACMEMORY_H
#define QELPLATFORM_MACMEMORY_H

#include "MacTypes.h"

QEL_C_BEGIN

QEL_EXPORT Ptr NewPtr(Size byteCount);          /* null and MemError -108 when refused */
QEL_EXPORT Ptr NewPtrClear(Size byteCount);
QEL_EXPORT void DisposePtr(Ptr p);              /* null is ignored */
QEL_EXPORT Size GetPtrSize(Ptr p);

QEL_EXPORT Handle NewHandle(Size byteCount);    /* null and MemError -108 when refused */
QEL_EXPORT Handle NewHandleClear(Size byteCount);
QEL_EXPORT void DisposeHandle(Handle h);        /* null is ignored */
QEL_EXPORT Size GetHandleSize(Handle h);        /* 0 (MemError -109) for a null handle */
QEL_EXPORT void SetHandleSize(Handle h, Size newSize); /* MemError -108 when it cannot grow */

/* Handle state: bit 0x80 locked, 0x40 purgeable, 0x20 resource. */
QEL_EXPORT void HLock(Handle h);
QEL_EXPORT void HUnlock(Handle h);
QEL_EXPORT SInt8 HGetState(Handle h);
QEL_EXPORT void HSetState(Handle h, SInt8 flags);

QEL_EXPORT OSErr MemError(void);

QEL_EXPORT void BlockMove(const void* src, void* dst, Size count);
QEL_EXPORT void BlockMoveData(const void* src, void* dst, Size count);

QEL_C_END

#endif
