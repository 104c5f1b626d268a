/* QuickDraw: ports, pixel maps, offscreen worlds, colours, copies, rectangles, pictures.
 *
 * Contract:
 * - A port (GrafPtr/CGrafPtr/GWorldPtr) owns one pixel map. Offscreen worlds sit at 0,0 on
 *   the screen; a host's window port (QelPlatformHost.h) has a screen position.
 * - The current port and device belong to the calling thread; a new thread starts with no
 *   current port (drawing calls then do nothing).
 * - Pixels are stored high byte first whatever the machine's byte order. Depth 16 is
 *   x RRRRR GGGGG BBBBB; depth 32 is the bytes x R G B; depths 1..8 are colour-table indices
 *   packed leftmost pixel in the most significant bits.
 * - A PixMap begins like a BitMap (baseAddr, rowBytes, bounds) so it can be passed to the
 *   copies; rowBytes carries the flag 0x8000 for a pixel map, and GetPixRowBytes gives the
 *   true row length, also for rows longer than the 14-bit field holds.
 * - Refusals: bad depth cDepthErr (-157), empty or inverted bounds paramErr (-50), pixels
 *   beyond memory or the host's limit memFullErr (-108); nothing is left behind. */
#ifndef QELPLATFORM_QUICKDRAW_H
#define QELPLATFORM_QUICKDRAW_H

#include "MacTypes.h"

QEL_C_BEGIN

typedef struct OpaqueGrafPtr* GrafPtr;
typedef GrafPtr CGrafPtr;
typedef CGrafPtr GWorldPtr;
typedef struct QelGDevice* GDPtr;
typedef GDPtr* GDHandle;
typedef struct OpaqueRgnHandle* RgnHandle;
typedef OSErr QDErr;
typedef UInt32 GWorldFlags;

typedef struct ColorSpec {
  SInt16 value;
  RGBColor rgb;
} ColorSpec; /* 8 bytes */

typedef struct ColorTable {
  SInt32 ctSeed;
  UInt16 ctFlags;
  SInt16 ctSize; /* number of entries minus one */
  ColorSpec ctTable[1];
} ColorTable; /* 8-byte header, then 8-byte entries */
typedef ColorTable* CTabPtr;
typedef CTabPtr* CTabHandle;

typedef struct BitMap {
  Ptr baseAddr;
  SInt16 rowBytes; /* top two bits are flags */
  Rect bounds;
} BitMap;

typedef struct PixMap {
  Ptr baseAddr;
  SInt16 rowBytes; /* 0x8000 set: a pixel map; low 14 bits the row length when it fits */
  Rect bounds;
  SInt16 pmVersion;
  SInt16 packType;
  SInt32 packSize;
  SInt32 hRes; /* 16.16 fixed, 72 dpi */
  SInt32 vRes;
  SInt16 pixelType; /* 0 indexed, 16 direct */
  SInt16 pixelSize;
  SInt16 cmpCount;
  SInt16 cmpSize;
  OSType pixelFormat;
  CTabHandle pmTable;
  void* pmExt;
  UInt32 qelRowBytes; /* the true row length in bytes */
} PixMap;
typedef PixMap* PixMapPtr;
typedef PixMapPtr* PixMapHandle;

typedef struct Picture {
  SInt16 picSize;
  Rect picFrame;
} Picture;
typedef Picture* PicPtr;
typedef PicPtr* PicHandle;

enum {
  /* standard colours for ForeColor and BackColor */
  whiteColor = 30,
  blackColor = 33,
  yellowColor = 69,
  magentaColor = 137,
  redColor = 205,
  cyanColor = 273,
  greenColor = 341,
  blueColor = 409
};

enum { srcCopy = 0, ditherCopy = 64 };

enum {
  /* GWorld flags and pixel states */
  useTempMem = 4,
  pixelsPurgeable = 0x40,
  pixelsLocked = 0x80
};

enum {
  k1MonochromePixelFormat = 0x00000001,
  k2IndexedPixelFormat = 0x00000002,
  k4IndexedPixelFormat = 0x00000004,
  k8IndexedPixelFormat = 0x00000008,
  k16BE555PixelFormat = 0x00000010,
  k32ARGBPixelFormat = 0x00000020
};

/* Offscreen worlds. depth 0: the main screen's depth; cTable null: the standard table of
 * the depth (indexed depths); aGDevice must be null; flags 0 or useTempMem. */
QEL_EXPORT QDErr NewGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect,
                           CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);
QEL_EXPORT void DisposeGWorld(GWorldPtr offscreenGWorld);
QEL_EXPORT PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
QEL_EXPORT PixMapHandle GetPortPixMap(CGrafPtr port);
QEL_EXPORT Ptr GetPixBaseAddr(PixMapHandle pm);
QEL_EXPORT SInt32 GetPixRowBytes(PixMapHandle pm);
QEL_EXPORT Boolean LockPixels(PixMapHandle pm);
QEL_EXPORT void UnlockPixels(PixMapHandle pm);
QEL_EXPORT GWorldFlags GetPixelsState(PixMapHandle pm);
QEL_EXPORT void SetPixelsState(PixMapHandle pm, GWorldFlags state);

/* Current port and device of the calling thread. */
QEL_EXPORT void GetGWorld(CGrafPtr* port, GDHandle* gdh);
QEL_EXPORT void SetGWorld(CGrafPtr port, GDHandle gdh);
QEL_EXPORT void GetPort(GrafPtr* port);
QEL_EXPORT void SetPort(GrafPtr port);
QEL_EXPORT Rect* GetPortBounds(CGrafPtr port, Rect* rect);
QEL_EXPORT GDHandle GetMainDevice(void);
QEL_EXPORT GDHandle GetGDevice(void);
QEL_EXPORT PixMapHandle GetDevicePixMap(GDHandle gdh); /* the device's pixel map (depth, table) */

/* Colours of the current port. */
QEL_EXPORT void ForeColor(SInt32 color);
QEL_EXPORT void BackColor(SInt32 color);
QEL_EXPORT void RGBForeColor(const RGBColor* color);
QEL_EXPORT void RGBBackColor(const RGBColor* color);
QEL_EXPORT void GetForeColor(RGBColor* color);
QEL_EXPORT void GetBackColor(RGBColor* color);
QEL_EXPORT void EraseRect(const Rect* r); /* fills with the back colour, clipped to the port */

/* Copies. Rectangles are in each map's own coordinates (its bounds); the source rectangle is
 * scaled onto the destination by nearest sample and clipped to both maps. The fore and back
 * colours of the current port colourise: source black becomes the fore colour, source white
 * the back colour. CopyMask copies where the mask is black; CopyDeepMask blends by the mask's
 * level (black: source, white: destination). */
QEL_EXPORT void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
                         const Rect* dstRect, SInt16 mode, RgnHandle maskRgn);
QEL_EXPORT void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits,
                         const Rect* srcRect, const Rect* maskRect, const Rect* dstRect);
QEL_EXPORT void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits,
                             const Rect* srcRect, const Rect* maskRect, const Rect* dstRect,
                             SInt16 mode, RgnHandle maskRgn);

/* Rectangles and coordinates. */
QEL_EXPORT void SetRect(Rect* r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
QEL_EXPORT void OffsetRect(Rect* r, SInt16 dh, SInt16 dv);
QEL_EXPORT Boolean EmptyRect(const Rect* r);
QEL_EXPORT Boolean SectRect(const Rect* a, const Rect* b, Rect* dst);
QEL_EXPORT void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect);
QEL_EXPORT void LocalToGlobal(Point* pt);
QEL_EXPORT void GlobalToLocal(Point* pt);

/* Colour tables and indices. */
/* The value of the entry closest to the colour in the current device's table: while an
 * indexed port (world or window) is current, that port's own table, as if it were its own
 * device; otherwise the main screen's table, or the standard 8-bit one when the screen's depth
 * is direct. */
QEL_EXPORT SInt32 Color2Index(const RGBColor* color);
QEL_EXPORT SInt32 GetCTSeed(void);
QEL_EXPORT CTabHandle GetCTable(SInt16 ctID); /* standard tables 1, 2, 4, 8; caller disposes */
QEL_EXPORT void DisposeCTable(CTabHandle ctab);

/* Pictures: drawing in the current port between OpenPicture and ClosePicture is recorded. */
QEL_EXPORT PicHandle OpenPicture(const Rect* picFrame);
QEL_EXPORT void ClosePicture(void);
QEL_EXPORT void KillPicture(PicHandle pic);

QEL_C_END

#endif
