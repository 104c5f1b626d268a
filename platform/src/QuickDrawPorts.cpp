// The calling thread's current port, the main screen device and the port queries.
#include "QuickDrawColorTable.h"
#include "QuickDrawPort.h"

#include <qelplatform/QelPlatformHost.h>

#include <atomic>

namespace qel::platform {
namespace {

// Every drawing call reads it, so it is reached without a call into the dynamic linker (the
// default model for a shared library): initial-exec takes a few bytes of the static TLS
// block, which the C library reserves for libraries like this one.
__attribute__((tls_model("initial-exec"))) thread_local CGrafPtr tCurrentPort = nullptr;

std::atomic<SInt16> sMainDepth{32};

// The screen that the main device stands for: its size, for the pixel map's bounds.
constexpr SInt16 kScreenWidth = 1920;
constexpr SInt16 kScreenHeight = 1080;

// The main device's pixel map at each of its possible depths; the device hands out the one of
// its current depth, so that a depth change never rewrites a map another thread is reading.
struct TMainDevice {
  static constexpr int kDepths[6] = {1, 2, 4, 8, 16, 32};
  QelGDevice fDevice;
  PixMap fMaps[6]{};
  PixMapPtr fMapPtrs[6]{};
  CTabPtr fTablePtrs[6]{};

  TMainDevice() {
    fDevice.fSelf = &fDevice;
    for (int i = 0; i < 6; ++i) {
      int depth = kDepths[i];
      PixMap& pm = fMaps[i];
      UInt32 rowBytes = (static_cast<UInt32>(kScreenWidth) * depth / 8 + 3) & ~3u;
      pm.baseAddr = nullptr;  // the screen's pixels are not reachable through the device
      pm.rowBytes = static_cast<SInt16>(0x8000 | (rowBytes <= 0x3FFF ? rowBytes : 0));
      pm.bounds = Rect{0, 0, kScreenHeight, kScreenWidth};
      pm.pmVersion = 0;
      pm.hRes = pm.vRes = 72 << 16;
      pm.pixelType = depth <= 8 ? 0 : 16;
      pm.pixelSize = static_cast<SInt16>(depth);
      pm.cmpCount = depth <= 8 ? 1 : 3;
      pm.cmpSize = static_cast<SInt16>(depth <= 8 ? depth : depth == 16 ? 5 : 8);
      pm.pixelFormat = static_cast<OSType>(depth);
      fTablePtrs[i] = const_cast<ColorTable*>(StandardTable(depth));
      pm.pmTable = depth <= 8 ? &fTablePtrs[i] : nullptr;
      pm.qelRowBytes = rowBytes;
      fMapPtrs[i] = &pm;
    }
  }

  PixMapHandle MapOfDepth(SInt16 depth) {
    for (int i = 0; i < 6; ++i) {
      if (kDepths[i] == depth) return &fMapPtrs[i];
    }
    return &fMapPtrs[5];
  }
};

TMainDevice& Main() {
  static TMainDevice sMain;
  return sMain;
}

}  // namespace

GDHandle MainDevice() { return &Main().fDevice.fSelf; }
SInt16 MainScreenDepth() { return sMainDepth.load(std::memory_order_relaxed); }
CGrafPtr CurrentPort() { return tCurrentPort; }

void ForgetCurrentPort(CGrafPtr port) {
  if (tCurrentPort == port) tCurrentPort = nullptr;
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT OSErr QelSetMainScreenDepth(SInt16 depth) {
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 32) return paramErr;
  sMainDepth.store(depth, std::memory_order_relaxed);
  return noErr;
}

QEL_EXPORT SInt16 QelGetMainScreenDepth(void) { return MainScreenDepth(); }

// There is one device, the main screen's: every port draws through it, so the device passed
// with a port is not kept.
QEL_EXPORT void GetGWorld(CGrafPtr* port, GDHandle* gdh) {
  if (port) *port = tCurrentPort;
  if (gdh) *gdh = MainDevice();
}

QEL_EXPORT void SetGWorld(CGrafPtr port, GDHandle) { tCurrentPort = port; }

QEL_EXPORT void GetPort(GrafPtr* port) {
  if (port) *port = tCurrentPort;
}

QEL_EXPORT void SetPort(GrafPtr port) { tCurrentPort = port; }

QEL_EXPORT Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
  if (port && rect) *rect = port->fPixMap.bounds;
  return rect;
}

QEL_EXPORT PixMapHandle GetPortPixMap(CGrafPtr port) { return port ? port->PixMapH() : nullptr; }

QEL_EXPORT GDHandle GetMainDevice(void) { return MainDevice(); }
QEL_EXPORT GDHandle GetGDevice(void) { return MainDevice(); }

QEL_EXPORT PixMapHandle GetDevicePixMap(GDHandle gdh) {
  if (gdh != MainDevice()) return nullptr;
  return Main().MapOfDepth(MainScreenDepth());
}

}  // extern "C"
