/* Everything a plug-in may call on the platform. */
#ifndef QELPLATFORM_CARBON_H
#define QELPLATFORM_CARBON_H

#include "MacTypes.h"
#include "MacMemory.h"
#include "Threads.h"
#include "QuickDraw.h"
#include "Drag.h"
#include "Files.h"
#include "CoreFoundation.h"

#endif
