/* Everything a plug-in may call on the platform. */
#ifndef QELPLATFORM_CARBON_H
#define QELPLATFORM_CARBON_H

#include "CoreFoundation.h"
#include "Drag.h"
#include "Files.h"
#include "MacMemory.h"
#include "MacTypes.h"
#include "QuickDraw.h"
#include "Threads.h"

#endif
