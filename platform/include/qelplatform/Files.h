/* File Manager over the real file system. A file specification names an item by volume,
 * parent folder ID and a length-prefixed Mac Roman name; the platform maps volumes and
 * folder IDs to real folders (QelPlatformHost.h makes specifications from paths).
 * A name is only ever looked up inside its own folder: an empty name, "." or "..", or one
 * holding a slash or a zero byte is refused with bdNamErr (-37). */
#ifndef QELPLATFORM_FILES_H
#define QELPLATFORM_FILES_H

#include "MacTypes.h"

QEL_C_BEGIN

typedef struct FSSpec {
  SInt16 vRefNum;
  SInt32 parID;
  Str63 name;
} FSSpec;

/* Catalogue query by name (ioFDirIndex 0): in ioNamePtr, ioVRefNum, ioDirID (the parent
 * folder); out ioResult, ioFlAttrib (bit 4, 0x10, set for a folder), ioDirID (a folder's own
 * ID), ioFlParID and ioFlLgLen (a file's length). */
typedef struct CInfoPBRec {
  OSErr ioResult;
  StringPtr ioNamePtr;
  SInt16 ioVRefNum;
  SInt16 ioFDirIndex;
  SInt8 ioFlAttrib;
  SInt32 ioDirID;
  SInt32 ioFlParID;
  SInt32 ioFlLgLen;
} CInfoPBRec;
typedef CInfoPBRec* CInfoPBPtr;

enum {
  kOnSystemDisk = -32768,
  kCreateFolder = 1,
  kDontCreateFolder = 0,
  kioFlAttribDirMask = 0x10
};
#define kTemporaryFolderType QEL_FOURCC('t', 'e', 'm', 'p')

QEL_EXPORT OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock);
/* The temporary folder is the user's own, mode 0700, under $TMPDIR (or /tmp); refused when
 * what stands there is a link, not a folder, another user's, or open to others. */
QEL_EXPORT OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder,
                            SInt16* foundVRefNum, SInt32* foundDirID);

QEL_C_END

#endif
