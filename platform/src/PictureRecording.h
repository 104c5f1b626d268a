// Internal to the platform: the link between the copies and an open picture. While a picture
// is open in the current port, each CopyBits is appended to it as a picture record; the copy
// itself still happens.
#pragma once

#include <qelplatform/QuickDraw.h>

namespace qel::platform {

// Appends the copy to the current thread's open picture, if there is one; true if recorded.
bool RecordCopyBitsIfOpen(const BitMap* src, const BitMap* dst, const Rect* srcRect, const Rect* dstRect, SInt16 mode);

}  // namespace qel::platform
