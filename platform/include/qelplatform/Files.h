/* File Manager over the real file system. A file specification names an item by volume,
 * parent folder ID and a length-prefixed Mac Roman name; the platform maps volumes and
 * folder IDs to real folders (QelPlatformHost.h makes specifications from paths).
 * A name is only ever looked up inside its own folder: an empty name, "." or "..", or one
 * holding a slash or a zero byte is refused with bdNamErr (-37).
 *
 * Codes: nsvErr (-35) for an unknown volume, dirNFErr (-120) for an unknown or vanished
 * folder, fnfErr (-43) for a missing item, permErr (-54) for a folder that may not be used,
 * ioErr (-36) for other failures of the file system, paramErr (-50) for a null argument.
 * Links are never followed. Any thread. */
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

enum { kOnSystemDisk = -32768, kCreateFolder = 1, kDontCreateFolder = 0, kioFlAttribDirMask = 0x10 };
#define kTemporaryFolderType QEL_FOURCC('t', 'e', 'm', 'p')

/* With ioFDirIndex 0, describes the item named ioNamePtr in folder ioDirID of ioVRefNum:
 * noErr with the outputs set, fnfErr when there is none, bdNamErr for a bad name. (A positive
 * ioFDirIndex names the folder's n-th item instead and writes its name into ioNamePtr; a
 * negative one describes folder ioDirID itself.) The result is also stored in ioResult; the
 * record and the name belong to the caller. */
QEL_EXPORT OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock);
/* Finds a folder of folderType on the volume (kOnSystemDisk: the one volume): only
 * kTemporaryFolderType exists (fnfErr for others). It is the user's own, mode 0700, under
 * $TMPDIR (or /tmp); made when missing if createFolder is set (else fnfErr); refused with
 * permErr when what stands there is a link, another user's, or open to others, dirNFErr
 * when it is not a folder. noErr with the volume and folder ID stored. */
QEL_EXPORT OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16* foundVRefNum,
                            SInt32* foundDirID);

QEL_C_END

#endif
