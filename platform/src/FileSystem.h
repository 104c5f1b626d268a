// Internal to the platform: how file specifications meet the real file system. There is one
// volume for the whole file system; folder IDs are handed out on demand (the root folder is 2)
// and map to canonical absolute paths, thread-safely.
#pragma once

#include <cstdint>
#include <string>

#include <qelplatform/Files.h>

namespace qel::platform {

constexpr SInt16 kVolumeRefNum = -1;
constexpr SInt32 kRootFolderID = 2;

// The ID of a folder given by its canonical absolute path (no trailing slash but for the
// root), registering it when new; 0 when IDs have run out.
SInt32 RegisterFolder(const std::string& canonicalPath);
// The path registered for a folder ID; false for an ID never handed out.
bool FolderPath(SInt32 folderID, std::string& path);

// True for a volume reference number that names the one volume (0 is the default volume).
bool IsKnownVolume(SInt16 vRefNum);

// Checks a length-prefixed Mac Roman name for use inside its folder and converts it to
// UTF-8: an empty name, "." or "..", a slash, a zero byte or more than maxLength characters
// give bdNamErr.
OSErr ItemNameToUTF8(const unsigned char* name, unsigned maxLength, std::string& utf8);

}  // namespace qel::platform
