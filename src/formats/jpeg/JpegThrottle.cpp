// When progress is worth the work of showing it.
#include "jpeg/JpegThrottle.h"

bool TJpegThrottle::WorthShowing() const {
  const UInt64 elapsed = Nanoseconds(Clock::now() - fStart);
  const UInt64 waited = fSource.WaitedNanoseconds();
  if (waited * 4 < elapsed) return false;
  return fShowings == 0 || fShown <= waited;
}

void TJpegThrottle::End() {
  fShown += Nanoseconds(Clock::now() - fShowStart);
  ++fShowings;
}
