// When progress is worth the work of showing it.
#include "jpeg/JpegThrottle.h"

bool TJpegThrottle::WorthShowing() const {
  const double elapsed = double(Nanoseconds(Clock::now() - fStart));
  const double waited = double(fSource.WaitedNanoseconds());
  if (fShowings == 0) return waited >= kJpegSlowShare * elapsed;
  const double allowed = kJpegShowShare * elapsed > waited ? kJpegShowShare * elapsed : waited;
  return double(fShown) <= allowed;
}

void TJpegThrottle::End() {
  fShown += Nanoseconds(Clock::now() - fShowStart);
  ++fShowings;
}
