// The error convention of the framework: an error is a bare 16-bit code (OSErr), thrown as
// that plain integer with no exception class. Only the decode driver and the exported entry
// points catch: first `catch (OSErr)`, then `catch (...)`.
#pragma once

#include <qel/QelPluginHost.h>

namespace qel {

[[noreturn]] inline void Throw(OSErr code) { throw static_cast<OSErr>(code); }

// Throws the code unless it is noErr.
inline void ThrowIfError(OSErr code) {
  if (code != noErr) Throw(code);
}

}  // namespace qel
