/* Basic types of the platform interface, with their documented sizes whatever this
 * machine's C types are: the interface's "long" is 32 bits, Boolean is one byte.
 * Records (Rect, Point, RGBColor, EventRecord) keep their field order. */
#ifndef QELPLATFORM_MACTYPES_H
#define QELPLATFORM_MACTYPES_H

#include <stddef.h>
#include <stdint.h>
#include "Export.h"

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;

typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 OSType;
typedef UInt32 FourCharCode;
typedef unsigned char Boolean; /* 0 false, 1 true */
typedef char* Ptr;
typedef Ptr* Handle; /* master pointer to a relocatable block */
typedef SInt32 Size;
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;

#ifndef __cplusplus
#ifndef true
#define true 1
#define false 0
#endif
#endif

/* Builds a four-character code from its four characters, most significant first. */
#define QEL_FOURCC(a, b, c, d) \
  ((OSType)(((UInt32)(UInt8)(a) << 24) | ((UInt32)(UInt8)(b) << 16) | ((UInt32)(UInt8)(c) << 8) | (UInt32)(UInt8)(d)))

typedef struct Point {
  SInt16 v;
  SInt16 h;
} Point;

typedef struct Rect {
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
} Rect;

typedef struct RGBColor {
  UInt16 red;
  UInt16 green;
  UInt16 blue;
} RGBColor;

typedef UInt16 EventKind;
typedef UInt16 EventModifiers;
typedef struct EventRecord {
  EventKind what;
  UInt32 message;
  UInt32 when;
  Point where;
  EventModifiers modifiers;
} EventRecord;

enum { mouseDown = 1, mouseUp = 2, keyDown = 3, updateEvt = 6 };

/* Error codes of the platform, by name everywhere in the interface's contracts. */
enum {
  noErr = 0,
  nsvErr = -35,
  ioErr = -36,
  bdNamErr = -37,
  fnfErr = -43,
  dupFNErr = -48,
  permErr = -54,
  paramErr = -50,
  memFullErr = -108,
  nilHandleErr = -109,
  memWZErr = -111,
  dirNFErr = -120,
  cDepthErr = -157,
  duplicateFlavorErr = -1853
};

#endif
