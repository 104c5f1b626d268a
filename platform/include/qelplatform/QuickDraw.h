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

/* A picture handle holds PICT data as a PICT file stores them, high byte first: picFrame and
 * the opcodes that follow. The size word (the low 16 bits of the size) of a picture that
 * OpenPicture recorded is in this machine's order; a plug-in's QelPluginGetObjectData swaps
 * it, so that its picture is high byte first throughout. */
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

/* Makes an offscreen world of boundsRect and stores it through offscreenGWorld: noErr. Its
 * pixels are not erased: at 16 and 32 bits they hold whatever the memory held (erase the world
 * before showing it, as MakeGWorld does), at indexed depths they start as index 0; the bytes
 * past each row's last pixel are 0. depth 1, 2, 4, 8, 16 or 32, or 0 for the main screen's depth;
 * cTable null: the standard table of an indexed depth, else a table of 1 to 256 entries,
 * copied; aGDevice must be null; flags 0 or useTempMem. Refusals (the output null, nothing
 * held): cDepthErr for a bad depth; paramErr for a null output, empty or inverted bounds, a
 * device, other flags or a bad table; memFullErr for pixels beyond memory or the host's limit
 * (QelSetGWorldByteLimit), or the failure switch. The caller owns the world. */
QEL_EXPORT QDErr NewGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                           GDHandle aGDevice, GWorldFlags flags);
/* Frees the world with its pixels and table; null is ignored. When it is the calling thread's
 * current port, the thread is left with none. */
QEL_EXPORT void DisposeGWorld(GWorldPtr offscreenGWorld);
/* The port's pixel map, owned by the port and valid while it lives; null for null. */
QEL_EXPORT PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
QEL_EXPORT PixMapHandle GetPortPixMap(CGrafPtr port);
/* The first row's address, and the true row length in bytes; null and 0 for null. Address the
 * pixels only while they are locked. */
QEL_EXPORT Ptr GetPixBaseAddr(PixMapHandle pm);
QEL_EXPORT SInt32 GetPixRowBytes(PixMapHandle pm);
/* LockPixels answers true when the pixels may be addressed (false for null); pixels never
 * move, so locking only sets the state bit. GetPixelsState answers pixelsLocked and
 * pixelsPurgeable as set (0 for null); SetPixelsState puts a saved state back. */
QEL_EXPORT Boolean LockPixels(PixMapHandle pm);
QEL_EXPORT void UnlockPixels(PixMapHandle pm);
QEL_EXPORT GWorldFlags GetPixelsState(PixMapHandle pm);
QEL_EXPORT void SetPixelsState(PixMapHandle pm, GWorldFlags state);

/* Current port and device of the calling thread: set with SetPort or SetGWorld (the device
 * is ignored; there is one, the main screen), read with GetPort or GetGWorld (null outputs are
 * skipped). Drawing calls work on the current port; with none they do nothing. */
QEL_EXPORT void GetGWorld(CGrafPtr* port, GDHandle* gdh);
QEL_EXPORT void SetGWorld(CGrafPtr port, GDHandle gdh);
QEL_EXPORT void GetPort(GrafPtr* port);
QEL_EXPORT void SetPort(GrafPtr port);
/* Stores the port's bounds through rect (nothing for a null port) and answers rect. */
QEL_EXPORT Rect* GetPortBounds(CGrafPtr port, Rect* rect);
/* The main screen's device, which GetGDevice also answers. */
QEL_EXPORT GDHandle GetMainDevice(void);
QEL_EXPORT GDHandle GetGDevice(void);
/* The device's pixel map (its depth and table), owned by the platform; null for any other
 * handle than the main device. */
QEL_EXPORT PixMapHandle GetDevicePixMap(GDHandle gdh);

/* Colours of the current port; nothing without one, or for a null colour. ForeColor and
 * BackColor take the standard colours above (whiteColor, blackColor, ...); a new port has a
 * black fore colour and a white back colour. */
QEL_EXPORT void ForeColor(SInt32 color);
QEL_EXPORT void BackColor(SInt32 color);
QEL_EXPORT void RGBForeColor(const RGBColor* color);
QEL_EXPORT void RGBBackColor(const RGBColor* color);
QEL_EXPORT void GetForeColor(RGBColor* color);
QEL_EXPORT void GetBackColor(RGBColor* color);
/* Fills the rectangle (in the port's coordinates) with the back colour, clipped to the port. */
QEL_EXPORT void EraseRect(const Rect* r);

/* Copies. Rectangles are in each map's own coordinates (its bounds); the source rectangle is
 * scaled onto the destination by nearest sample and clipped to both maps. The fore and back
 * colours of the current port colourise: source black becomes the fore colour, source white
 * the back colour. CopyMask copies where the mask is black; CopyDeepMask blends by the mask's
 * level (black: source, white: destination). Any depth to any depth: channels widen by bit
 * replication and narrow by their high bits, indexed pixels go through their tables. Null
 * maps or rectangles, or empty ones, draw nothing. mode (srcCopy or ditherCopy) changes
 * nothing but what a recording picture notes (OpenPicture records CopyBits into the
 * recording port); maskRgn is ignored. They report no error. */
QEL_EXPORT void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                         SInt16 mode, RgnHandle maskRgn);
QEL_EXPORT void CopyMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                         const Rect* maskRect, const Rect* dstRect);
QEL_EXPORT void CopyDeepMask(const BitMap* srcBits, const BitMap* maskBits, const BitMap* dstBits, const Rect* srcRect,
                             const Rect* maskRect, const Rect* dstRect, SInt16 mode, RgnHandle maskRgn);

/* Rectangles and coordinates; a null rectangle or point is left alone. */
QEL_EXPORT void SetRect(Rect* r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
QEL_EXPORT void OffsetRect(Rect* r, SInt16 dh, SInt16 dv);
/* True when the rectangle has no area (bottom <= top or right <= left) or is null. */
QEL_EXPORT Boolean EmptyRect(const Rect* r);
/* The intersection through dst (dst may be a or b; 0,0,0,0 when it is empty or a rectangle is
 * null); true when it is not empty. */
QEL_EXPORT Boolean SectRect(const Rect* a, const Rect* b, Rect* dst);
/* Maps each coordinate x from srcRect onto dstRect: dst.origin + (x - src.origin) *
 * dst.size / src.size, kept within 16 bits; a coordinate whose srcRect size is 0 stays. */
QEL_EXPORT void MapRect(Rect* r, const Rect* srcRect, const Rect* dstRect);
/* Between the current port's coordinates and the screen's (a window's screen position;
 * offscreen worlds sit at 0,0); nothing without a current port. */
QEL_EXPORT void LocalToGlobal(Point* pt);
QEL_EXPORT void GlobalToLocal(Point* pt);

/* Colour tables and indices. */
/* The value of the entry closest to the colour in the current device's table: while an
 * indexed port (world or window) is current, that port's own table, as if it were its own
 * device; otherwise the main screen's table, or the standard 8-bit one when the screen's depth
 * is direct. */
QEL_EXPORT SInt32 Color2Index(const RGBColor* color); /* 0 for a null colour */
/* A seed no table has had yet, for a table whose entries changed. */
QEL_EXPORT SInt32 GetCTSeed(void);
/* A new copy of the standard table of depth 1, 2, 4 or 8 (ctID); null for other IDs or
 * without memory. The caller owns it and disposes of it with DisposeCTable (null is ignored). */
QEL_EXPORT CTabHandle GetCTable(SInt16 ctID);
QEL_EXPORT void DisposeCTable(CTabHandle ctab);

/* Pictures. OpenPicture starts recording what is drawn into the calling thread's current port
 * (copies into its pixel map) into a new PICT picture with that frame, ending a recording the
 * thread had open; null for a null frame, no current port or no memory. ClosePicture ends the
 * recording; the picture (a handle) is the caller's, disposed of with KillPicture (or
 * DisposeHandle), null ignored. One recording per thread. */
QEL_EXPORT PicHandle OpenPicture(const Rect* picFrame);
QEL_EXPORT void ClosePicture(void);
QEL_EXPORT void KillPicture(PicHandle pic);

QEL_C_END

#endif
