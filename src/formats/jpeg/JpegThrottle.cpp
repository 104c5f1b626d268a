// When progress is worth the work of showing it.
#include "jpeg/JpegThrottle.h"

bool TJpegThrottle::WorthShowing() const {
  if (fShowings == 0) return true;
  const double elapsed = double(Nanoseconds(Clock::now() - fStart));
  const double waited = double(fSource.WaitedNanoseconds());
  const double allowed = kJpegShowShare * elapsed > waited ? kJpegShowShare * elapsed : waited;
  return double(fShown) <= allowed;
}

void TJpegThrottle::End() {
  fShown += Nanoseconds(Clock::now() - fShowStart);
  ++fShowings;
}
