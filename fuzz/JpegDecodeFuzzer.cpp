// Fuzz target for the host path through the real JPEG bundle: the input's last kFormatSettingsSize
// bytes are the host's settings, the bytes before them the JPEG data. Each input makes one
// object, decodes it while the host delivers the bytes in the input's pieces (maybe failing
// one call) and draws it progressively from inside its data callback; then the host reads
// every frame through the frame queries, draws the image, plays it through idle calls on a
// settable clock, clicks it, and frees it. An allocation failure can be set to strike.
//
// What must hold, besides no crash, no sanitizer report and no exception out of the bundle:
// - at most one renderingDone; its code and the decode's result agree as the image layer's
//   conversions say; a host failure is passed on;
// - at most one rectangle is told to the host, and at most one frame made: of depth 32, no
//   mask, exactly the rectangle's size; the image never becomes an animation;
// - every block, world, port and CF object is gone afterwards.
#include "FormatHostRun.h"
#include "FuzzSupport.h"
#include "JpegBundle.h"

namespace {

using qel::fuzz::ScriptedHost;

void CheckImage(const QelEntryPoints& jpeg, const ScriptedHost& host, QelPluginRef object) {
  QEL_FUZZ_CHECK(host.fGotRects.size() <= 1, "the rectangle was told %zu times", host.fGotRects.size());
  SInt16 count = -1;
  QEL_FUZZ_CHECK(jpeg.CountObjectFrames(object, &count) == noErr && count >= 0 && count <= 1, "%d frames", count);
  if (count == 1) {
    QelPluginFrameInfo info{};
    QEL_FUZZ_CHECK(jpeg.GetObjectFrameInfo(object, 0, &info) == noErr, "no info for the frame");
    QEL_FUZZ_CHECK(info.depth == 32 && !info.hasMask, "a frame of depth %d, mask %d", info.depth, info.hasMask);
    QEL_FUZZ_CHECK(host.fGotRects.size() == 1 && info.bounds.top == 0 && info.bounds.left == 0 &&
                       info.bounds.bottom == host.fGotRects[0].bottom && info.bounds.right == host.fGotRects[0].right,
                   "the frame at %d,%d,%d,%d is not the image", info.bounds.top, info.bounds.left, info.bounds.bottom,
                   info.bounds.right);
  }
  Boolean looping = 0;
  SInt16 loops = 0;
  jpeg.GetObjectLooping(object, &looping, &loops);
  QEL_FUZZ_CHECK(looping == 0, "a JPEG image loops");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qel::fuzz::JpegBundle& jpeg = qel::fuzz::JpegBundle::Get();
  return qel::fuzz::FuzzFormatHostPath(jpeg, jpeg.fBundle, "image.jpg", "a JPEG decode through the host path", data,
                                       size, CheckImage);
}
