// Picture recording: OpenPicture / ClosePicture and the records that copies append.
#include "PictureRecording.h"

namespace qel::platform {

bool RecordCopyBitsIfOpen(const BitMap*, const BitMap*, const Rect*, const Rect*, SInt16) { return false; }

}  // namespace qel::platform
