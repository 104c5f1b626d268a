// Fuzz target for the host path through the real GIF bundle: the input's last kFormatSettingsSize
// bytes are the host's settings, the bytes before them the GIF data. Each input makes one
// object, decodes it while the host delivers the bytes in the input's pieces (maybe failing
// one call) and draws it progressively from inside its data callback; then the host reads
// every frame through the frame queries, draws the image, plays it through idle calls on a
// settable clock, clicks it, and frees it. An allocation failure can be set to strike.
//
// What must hold, besides no crash, no sanitizer report and no exception out of the bundle:
// - at most one renderingDone; its code and the decode's result agree as the image layer's
//   conversions say; a host failure is passed on;
// - the rectangle told to the host is the logical screen of the data, {0, 0, height, width},
//   or larger (grown to hold the first image), at most 32767 a side;
// - every frame has depth 8 and lies inside that rectangle, or is an empty frame (no pixels,
//   an empty rectangle); a mask only with a transparent index is not checked here, but a
//   frame count of more than one makes an animation;
// - every block, world, port and CF object is gone afterwards.
#include <cstdint>
#include <vector>

#include "FormatHostRun.h"
#include "FuzzSupport.h"
#include "GifBundle.h"

namespace {

using qel::fuzz::ScriptedHost;

// The logical screen the data describe, when there are 10 bytes of header: {0, 0, h, w}.
bool ScreenOf(const std::vector<uint8_t>& d, Rect& rect) {
  if (d.size() < 10) return false;
  rect = Rect{0, 0, static_cast<SInt16>(d[8] | d[9] << 8), static_cast<SInt16>(d[6] | d[7] << 8)};
  return true;
}

void CheckImage(const QelEntryPoints& gif, const ScriptedHost& host, QelPluginRef object) {
  Rect screen{0, 0, 0, 0};
  for (const Rect& got : host.fGotRects) {
    QEL_FUZZ_CHECK(ScreenOf(host.fData, screen) && got.top == 0 && got.left == 0 && got.bottom >= screen.bottom &&
                       got.right >= screen.right && got.bottom <= 32767 && got.right <= 32767,
                   "told the rectangle %d,%d,%d,%d", got.top, got.left, got.bottom, got.right);
  }

  SInt16 count = -1;
  QEL_FUZZ_CHECK(gif.CountObjectFrames(object, &count) == noErr && count >= 0 && count <= 32767, "%d frames", count);
  for (SInt16 i = 0; i < count; ++i) {
    QelPluginFrameInfo info{};
    QEL_FUZZ_CHECK(gif.GetObjectFrameInfo(object, i, &info) == noErr, "no info for frame %d", i);
    QEL_FUZZ_CHECK(info.depth == 8, "frame %d of depth %d", i, info.depth);
    if (info.bounds.top == info.bounds.bottom || info.bounds.left == info.bounds.right) continue;  // empty
    QEL_FUZZ_CHECK(!host.fGotRects.empty() && info.bounds.top >= 0 && info.bounds.left >= 0 &&
                       info.bounds.bottom <= host.fGotRects[0].bottom && info.bounds.right <= host.fGotRects[0].right &&
                       info.bounds.top < info.bounds.bottom && info.bounds.left < info.bounds.right,
                   "frame %d at %d,%d,%d,%d outside the image", i, info.bounds.top, info.bounds.left,
                   info.bounds.bottom, info.bounds.right);
  }
  Boolean looping = 0;
  SInt16 loops = 0;
  gif.GetObjectLooping(object, &looping, &loops);
  QEL_FUZZ_CHECK((looping != 0) == (count > 1), "%d frames, looping %d", count, looping);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qel::fuzz::GifBundle& gif = qel::fuzz::GifBundle::Get();
  return qel::fuzz::FuzzFormatHostPath(gif, gif.fBundle, "image.gif", "a GIF decode through the host path", data, size,
                                       CheckImage);
}
