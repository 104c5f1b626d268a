// Offscreen worlds and window ports: making and disposing of ports with their pixels and
// colour tables, the size limit, and the pixel map queries and pixel states.
#include "LiveCounts.h"
#include "QuickDrawColorTable.h"
#include "QuickDrawPixelMap.h"
#include "QuickDrawPort.h"

#include <qelplatform/QelPlatformHost.h>

#include <atomic>
#include <cstring>
#include <new>

namespace qel::platform {
namespace {

std::atomic<SInt64> sGWorldByteLimit{SInt64{512} << 20};
std::atomic<SInt64> sFrameBufferBudget{SInt64{512} << 20};

bool IsValidDepth(SInt32 depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
}

// Makes a port of the given depth and bounds (already checked) with zeroed pixels and, at
// indexed depths, its own copy of the table (the standard one when none is given). One counted
// allocation. Offscreen worlds and window ports differ only in their screen position.
OSErr MakePort(int depth, const Rect& bounds, const ColorTable* table, Point screenPosition, CGrafPtr* outPort) {
  if (ShouldFailAllocation()) return memFullErr;

  // Sizes in checked 64-bit arithmetic before anything is allocated.
  uint64_t width = static_cast<uint64_t>(static_cast<int32_t>(bounds.right) - bounds.left);
  uint64_t height = static_cast<uint64_t>(static_cast<int32_t>(bounds.bottom) - bounds.top);
  uint64_t rowBits = 0, pixelBytes = 0;
  if (__builtin_mul_overflow(width, static_cast<uint64_t>(depth), &rowBits)) return memFullErr;
  uint64_t rowBytes = ((rowBits + 7) / 8 + 3) & ~uint64_t{3};
  // Rows are padded to 4 bytes, except where that alone would take them past the 16 bits that
  // pixel writers hold a row distance in: a 32767-pixel row of 16 bits keeps its 65534 bytes.
  if (rowBytes > 0xFFFF && (((rowBits + 7) / 8 + 1) & ~uint64_t{1}) <= 0xFFFF)
    rowBytes = ((rowBits + 7) / 8 + 1) & ~uint64_t{1};
  if (__builtin_mul_overflow(rowBytes, height, &pixelBytes)) return memFullErr;
  SInt64 limit = sGWorldByteLimit.load(std::memory_order_relaxed);
  if (limit < 0 || pixelBytes > static_cast<uint64_t>(limit) || pixelBytes > SIZE_MAX || rowBytes > UINT32_MAX) {
    return memFullErr;
  }

  std::unique_ptr<OpaqueGrafPtr> port(new (std::nothrow) OpaqueGrafPtr);
  if (!port) return memFullErr;
  // Direct-colour pixels are not cleared here: every world is erased by its maker (MakeGWorld
  // blanks it white, a window port is filled white below), and clearing twice costs a whole
  // pass over a large frame. Only the bytes past each row's last pixel are zeroed, so that no
  // stale memory ever shows in a copy or a picture. Packed depths share bytes between pixels
  // and padding, and are small: they are cleared whole.
  const uint64_t pixelRowBytes = (rowBits + 7) / 8;
  if (depth >= 8) {
    port->fPixels.reset(static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(pixelBytes))));
    if (!port->fPixels) return memFullErr;
    if (pixelRowBytes < rowBytes) {
      for (uint64_t row = 0; row < height; ++row) {
        std::memset(port->fPixels.get() + row * rowBytes + pixelRowBytes, 0,
                    static_cast<std::size_t>(rowBytes - pixelRowBytes));
      }
    }
  } else {
    port->fPixels.reset(static_cast<uint8_t*>(std::calloc(static_cast<std::size_t>(pixelBytes), 1)));
    if (!port->fPixels) return memFullErr;
  }

  if (IsIndexedDepth(depth)) {
    if (!table) table = StandardTable(depth);
    std::size_t tableBytes = TableBytes(table->ctSize + 1);
    port->fTableBytes.reset(static_cast<uint8_t*>(std::malloc(tableBytes)));
    if (!port->fTableBytes) return memFullErr;
    std::memcpy(port->fTableBytes.get(), table, tableBytes);
    port->fTablePtr = reinterpret_cast<CTabPtr>(port->fTableBytes.get());
  }

  port->fScreenPosition = screenPosition;
  PixMap& pm = port->fPixMap;
  pm.baseAddr = reinterpret_cast<Ptr>(port->fPixels.get());
  pm.rowBytes = static_cast<SInt16>(0x8000 | (rowBytes <= 0x3FFF ? rowBytes : 0));
  pm.bounds = bounds;
  pm.pmVersion = 0;
  pm.packType = 0;
  pm.packSize = 0;
  pm.hRes = pm.vRes = 72 << 16;
  pm.pixelType = IsIndexedDepth(depth) ? 0 : 16;
  pm.pixelSize = static_cast<SInt16>(depth);
  pm.cmpCount = IsIndexedDepth(depth) ? 1 : 3;
  pm.cmpSize = static_cast<SInt16>(IsIndexedDepth(depth) ? depth : depth == 16 ? 5 : 8);
  pm.pixelFormat = static_cast<OSType>(depth);  // k1Monochrome.. k32ARGB are the depths
  pm.pmTable = port->fTablePtr ? &port->fTablePtr : nullptr;
  pm.pmExt = port.get();  // leads the pixel state calls back to the port
  pm.qelRowBytes = static_cast<UInt32>(rowBytes);
  port->fPixMapPtr = &port->fPixMap;

  *outPort = port.release();
  gLiveGWorlds.fetch_add(1, std::memory_order_relaxed);
  return noErr;
}

void DisposePort(CGrafPtr port) {
  if (!port) return;
  ForgetCurrentPort(port);
  delete port;
  gLiveGWorlds.fetch_sub(1, std::memory_order_relaxed);
}

// The port that owns a pixel map handle handed out by GetGWorldPixMap or GetPortPixMap.
OpaqueGrafPtr* PortOfPixMap(PixMapHandle pm) {
  if (!pm || !*pm || !(*pm)->pmExt) return nullptr;
  auto* port = static_cast<OpaqueGrafPtr*>((*pm)->pmExt);
  return port->PixMapH() == pm ? port : nullptr;
}

}  // namespace
}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT QDErr NewGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                           GDHandle aGDevice, GWorldFlags flags) {
  if (!offscreenGWorld) return paramErr;
  *offscreenGWorld = nullptr;
  SInt32 depth = pixelDepth == 0 ? MainScreenDepth() : pixelDepth;
  if (!IsValidDepth(depth)) return cDepthErr;
  if (!boundsRect || boundsRect->bottom <= boundsRect->top || boundsRect->right <= boundsRect->left) return paramErr;
  if (aGDevice || (flags & ~static_cast<GWorldFlags>(useTempMem))) return paramErr;
  const ColorTable* table = nullptr;
  if (cTable && IsIndexedDepth(depth)) {
    // A given table is copied; one without entries or with more than an indexed depth can use
    // is refused rather than read beyond its end.
    table = *cTable;
    if (!table || table->ctSize < 0 || table->ctSize > 255) return paramErr;
  }
  return MakePort(depth, *boundsRect, table, Point{0, 0}, offscreenGWorld);
}

QEL_EXPORT void DisposeGWorld(GWorldPtr offscreenGWorld) { DisposePort(offscreenGWorld); }

QEL_EXPORT OSErr QelNewWindowPort(SInt16 width, SInt16 height, SInt16 depth, Point screenPosition, CGrafPtr* port) {
  if (!port) return paramErr;
  *port = nullptr;
  if (!IsValidDepth(depth)) return cDepthErr;
  if (width <= 0 || height <= 0) return paramErr;
  Rect bounds{0, 0, height, width};
  OSErr err = MakePort(depth, bounds, nullptr, screenPosition, port);
  if (err != noErr) return err;
  // A window starts white.
  TMapView view;
  ResolveMap(reinterpret_cast<const BitMap*>(&(*port)->fPixMap), view);
  TPalette palette;
  PaletteOf(view, palette);
  FillRect(view, bounds, ColorValue(depth, palette, RGBColor{0xFFFF, 0xFFFF, 0xFFFF}));
  return noErr;
}

QEL_EXPORT void QelDisposeWindowPort(CGrafPtr port) { DisposePort(port); }

QEL_EXPORT void QelSetGWorldByteLimit(SInt64 bytes) { sGWorldByteLimit.store(bytes, std::memory_order_relaxed); }
QEL_EXPORT SInt64 QelGetGWorldByteLimit(void) { return sGWorldByteLimit.load(std::memory_order_relaxed); }

QEL_EXPORT void QelSetFrameBufferBudget(SInt64 bytes) { sFrameBufferBudget.store(bytes, std::memory_order_relaxed); }
QEL_EXPORT SInt64 QelGetFrameBufferBudget(void) { return sFrameBufferBudget.load(std::memory_order_relaxed); }

QEL_EXPORT PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) {
  return offscreenGWorld ? offscreenGWorld->PixMapH() : nullptr;
}

QEL_EXPORT Ptr GetPixBaseAddr(PixMapHandle pm) { return pm && *pm ? (*pm)->baseAddr : nullptr; }

QEL_EXPORT SInt32 GetPixRowBytes(PixMapHandle pm) {
  if (!pm || !*pm) return 0;
  if ((*pm)->qelRowBytes) return static_cast<SInt32>((*pm)->qelRowBytes);
  return static_cast<UInt16>((*pm)->rowBytes) & 0x3FFF;
}

// Pixels never move or get purged here: locking always succeeds and only the state bits change.
QEL_EXPORT Boolean LockPixels(PixMapHandle pm) {
  if (!pm || !*pm) return false;
  if (OpaqueGrafPtr* port = PortOfPixMap(pm)) port->fPixelsState |= pixelsLocked;
  return true;
}

QEL_EXPORT void UnlockPixels(PixMapHandle pm) {
  if (OpaqueGrafPtr* port = PortOfPixMap(pm)) port->fPixelsState &= ~static_cast<GWorldFlags>(pixelsLocked);
}

QEL_EXPORT GWorldFlags GetPixelsState(PixMapHandle pm) {
  OpaqueGrafPtr* port = PortOfPixMap(pm);
  return port ? port->fPixelsState : 0;
}

QEL_EXPORT void SetPixelsState(PixMapHandle pm, GWorldFlags state) {
  if (OpaqueGrafPtr* port = PortOfPixMap(pm)) port->fPixelsState = state & (pixelsLocked | pixelsPurgeable);
}

}  // extern "C"
