/* Thread Manager's current-thread query and the tick count. A ThreadID is a nonzero
 * unsigned 32-bit value that names the calling thread for as long as it runs. */
#ifndef QELPLATFORM_THREADS_H
#define QELPLATFORM_THREADS_H

#include "MacTypes.h"

QEL_C_BEGIN

typedef UInt32 ThreadID;
enum { kNoThreadID = 0 };

/* Stores the calling thread's ID: noErr, or paramErr for a null output. */
QEL_EXPORT OSErr GetCurrentThread(ThreadID* currentThreadID);

/* Ticks since the platform started, 60 per second, monotonic, wrapping as an unsigned 32-bit
 * count (compare differences, not values); a test can fix it (QelSetTickCount in
 * QelPlatformHost.h). Any thread. */
QEL_EXPORT UInt32 TickCount(void);

QEL_C_END

#endif
