// The meaning of the error codes a plug-in reports, in words for messages.
#pragma once

#include <qel/QelPluginHost.h>

const char* ErrorMeaning(OSErr code);
