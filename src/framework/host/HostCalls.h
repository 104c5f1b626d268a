// The host callback table: one copy for the whole plug-in, shared by every object.
//
// Contract: SetupPluginHostCalls accepts a record only when all five entries are set, copies
// them and answers true; otherwise it answers false and leaves the installed table alone.
// The C wrappers (CallPluginHost..., exported) call the installed entries with this object
// first; before any record was accepted, getData answers -50 and the others do nothing.
// Entries are read and written one pointer at a time without tearing, so objects on several
// threads may be made and decoded at once. Each callback runs as host code: a throwing decoder
// service the host calls from inside it answers instead of throwing (plugin/ServiceContext.h).
#pragma once

#include <qel/QelPluginHost.h>

extern PluginHostCalls gHostCalls;

Boolean SetupPluginHostCalls(const PluginHostCalls* calls);
