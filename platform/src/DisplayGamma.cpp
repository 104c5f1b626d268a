// The display gamma: the gamma of the screen the host draws to, which decoders correct their
// colours for. One value for the whole process, like the tick count; a constant-initialised
// atomic, so that it can be read or set before any other object exists and from any thread.
#include <qelplatform/QelPlatformHost.h>

#include <atomic>
#include <cmath>

namespace {

std::atomic<double> sDisplayGamma{kQelDefaultDisplayGamma};

}  // namespace

extern "C" {

QEL_EXPORT OSErr QelSetDisplayGamma(double gamma) {
  if (!std::isfinite(gamma) || !(gamma > 0)) return paramErr;
  sDisplayGamma.store(gamma, std::memory_order_relaxed);
  return noErr;
}

QEL_EXPORT double QelGetDisplayGamma(void) { return sDisplayGamma.load(std::memory_order_relaxed); }
}
