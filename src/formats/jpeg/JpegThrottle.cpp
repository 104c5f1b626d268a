// When progress is worth the work of showing it.
#include "jpeg/JpegThrottle.h"

bool TJpegThrottle::WorthShowing() {
  if (fArriving < 0) fArriving = fSource.DataAtHand() ? 0 : 1;
  if (fShowings == 0) return fArriving == 1;
  const double elapsed = double(Nanoseconds(Clock::now() - fStart));
  const double waited = double(fSource.WaitedNanoseconds());
  // The larger allowance wins: 2 s into the decode with 300 ms waited, the share gives 100 ms, so
  // showings may have used up to 300 ms.
  const double allowed = kJpegShowShare * elapsed > waited ? kJpegShowShare * elapsed : waited;
  return double(fShown) <= allowed;
}

void TJpegThrottle::End() {
  fShown += Nanoseconds(Clock::now() - fShowStart);
  ++fShowings;
}
