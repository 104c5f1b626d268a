/*
 * Runs PNG bytes through the plug-in bundle's entry points and copies the results into plain
 * values that outlive the decoded object. DecodeThroughBundle wraps the bytes in a TestHost and
 * passes it to DecodeThroughHost, which makes, attaches, decodes, snapshots and frees one object.
 * A snapshot asks the exported frame services for the GWorlds, and ReadWorld turns their pixels
 * into vectors. The default bundle and its service table are function-local statics, set up on
 * first use.
 */
#include "PngBundleHarness.h"

#include <cstdlib>
#include <stdexcept>

#include <qelplatform/QelPlatformHost.h>

const char* PngBundleName() {
  const char* name = std::getenv("QEL_TEST_PNG_BUNDLE");
  // A variable that is set but empty counts as unset.
  return name != nullptr && *name != 0 ? name : "QelPng";
}

PluginBundle& PngBundle() {
  // The name is read when this static is first initialised, so changing the environment variable
  // afterwards does not switch bundles.
  static PluginBundle sBundle(BuiltBundlePath(PngBundleName()));
  return sBundle;
}

const TFrameServices& FrameServices() {
  // If a symbol is absent the lambda throws, the static stays uninitialised, and the next call
  // tries the lookup again.
  static const TFrameServices sServices = [] {
    PluginBundle& bundle = PngBundle();
    TFrameServices services = {
        reinterpret_cast<GWorldPtr (*)(QelPluginRef, SInt16)>(bundle.Symbol("GetFrameGWorld")),
        reinterpret_cast<GWorldPtr (*)(QelPluginRef, SInt16)>(bundle.Symbol("GetFrameMaskGWorld")),
        reinterpret_cast<SInt16 (*)(QelPluginRef)>(bundle.Symbol("GetImageCurFrame")),
    };
    if (!services.GetFrameGWorld || !services.GetFrameMaskGWorld || !services.GetImageCurFrame)
      throw std::runtime_error("the bundle lacks a frame service");
    return services;
  }();
  return sServices;
}

namespace {

std::vector<uint16_t> ReadWorld(GWorldPtr world, int& width, int& height) {
  PixMapHandle pixMap = GetGWorldPixMap(world);
  // Taken before LockPixels so that SetPixelsState can put back the lock state the world had on
  // entry.
  const GWorldFlags state = GetPixelsState(pixMap);
  if (!LockPixels(pixMap)) throw std::runtime_error("frame pixels cannot be locked");
  if ((*pixMap)->pixelSize != 16) throw std::runtime_error("frame world is not 16 bits deep");
  const Rect bounds = (*pixMap)->bounds;
  width = bounds.right - bounds.left;
  height = bounds.bottom - bounds.top;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  const SInt32 rowBytes = GetPixRowBytes(pixMap);
  std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are stepped by rowBytes, since a pixmap row may be longer than 2 * width bytes.
      const uint8_t* p = base + static_cast<ptrdiff_t>(y) * rowBytes + 2 * x;
      // Joining the bytes by hand gives the same value on either byte order: 0x7C then 0x1F reads
      // as 0x7C1F.
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
  SetPixelsState(pixMap, state);
  return pixels;
}

}  // namespace

namespace {

TFrameSnapshot Snapshot(const TFrameServices& services, QelPluginRef object, SInt16 index) {
  TFrameSnapshot snapshot;
  // A negative current frame means there is no frame yet, so the default snapshot goes back with
  // exists false.
  if (services.GetImageCurFrame(object) < 0) return snapshot;
  GWorldPtr world = services.GetFrameGWorld(object, index);
  if (world == nullptr) return snapshot;
  snapshot.exists = true;
  snapshot.frame.image = ReadWorld(world, snapshot.frame.width, snapshot.frame.height);
  if (GWorldPtr mask = services.GetFrameMaskGWorld(object, index)) {
    int maskWidth = 0;
    int maskHeight = 0;
    snapshot.frame.hasMask = true;
    snapshot.frame.mask = ReadWorld(mask, maskWidth, maskHeight);
    // TPackedImage indexes image and mask with the same width, so differing sizes would make
    // MaskPixel read the wrong place.
    if (maskWidth != snapshot.frame.width || maskHeight != snapshot.frame.height)
      throw std::runtime_error("mask and image differ in size");
  }
  return snapshot;
}

}  // namespace

TFrameSnapshot SnapshotFrame(QelPluginRef object, SInt16 index) { return Snapshot(FrameServices(), object, index); }

TFrameSnapshot SnapshotFrameOf(PluginBundle& bundle, QelPluginRef object, SInt16 index) {
  // Looked up on each call, because the table cached by FrameServices belongs to PngBundle()
  // alone.
  const TFrameServices services = {
      reinterpret_cast<GWorldPtr (*)(QelPluginRef, SInt16)>(bundle.Symbol("GetFrameGWorld")),
      reinterpret_cast<GWorldPtr (*)(QelPluginRef, SInt16)>(bundle.Symbol("GetFrameMaskGWorld")),
      reinterpret_cast<SInt16 (*)(QelPluginRef)>(bundle.Symbol("GetImageCurFrame")),
  };
  if (!services.GetFrameGWorld || !services.GetFrameMaskGWorld || !services.GetImageCurFrame)
    throw std::runtime_error("the bundle lacks a frame service");
  return Snapshot(services, object, index);
}

TDecodeOutcome DecodeThroughBundle(const std::vector<uint8_t>& data, SInt32 pieceSize) {
  TestHost host(data);
  host.pieceSize = pieceSize;
  return DecodeThroughHost(host);
}

TDecodeOutcome DecodeThroughHost(TestHost& host) {
  PluginBundle& bundle = PngBundle();
  TDecodeOutcome outcome;
  QelPluginRef object = nullptr;
  outcome.made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  // The other fields keep their defaults here, so decoded still reads noErr; check made first.
  if (outcome.made != noErr) return outcome;
  host.Attach(object);
  outcome.decoded = bundle.DecodeObject(object);
  bundle.GetObjectRenderingError(object, &outcome.renderingError);
  // Read before FreeObject, while the object can still be asked for its frame, and also when the
  // decode failed, so a partial frame can be examined.
  outcome.frame = SnapshotFrame(object);
  bundle.FreeObject(object);
  outcome.renderingDone = host.renderingDone;
  outcome.gotRects = host.gotRects;
  outcome.dataCalls = host.dataCalls;
  return outcome;
}

TLiveCounts LiveCounts() { return {QelLiveBlockCount(), QelLiveGWorldCount()}; }
