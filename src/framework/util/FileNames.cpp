// Legal and unique file names, temporary file specifications and existence checks over the
// platform's File Manager.
#include "util/FileNames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "util/Strings.h"

namespace {

using qel::filenames::kLastNameNumber;
using qel::filenames::kMaxFileNameLength;

constexpr size_t kMaxExtensionSearch = 5;  // the dot is one of the last five characters

bool IsIllegal(char c) { return c == '/' || c == ':' || c == '\r'; }

char Legal(char c) { return IsIllegal(c) ? ' ' : c; }

// Copies n characters with every illegal one made a space; the copy may overlap.
void CopyLegal(const char* source, char* destination, size_t n) {
  // memmove rather than memcpy, because source and destination may be the same buffer; the
  // replacement then works on the copy in place.
  std::memmove(destination, source, n);
  std::transform(destination, destination + n, destination, Legal);
}

// Stores a zero-terminated name, cut to the longest name made here, as a legal
// length-prefixed name.
void StoreName(const char* name, unsigned char* destination) {
  const size_t n = std::min(std::strlen(name), static_cast<size_t>(kMaxFileNameLength));
  CopyLegal(name, reinterpret_cast<char*>(destination + 1), n);
  destination[0] = static_cast<unsigned char>(n);
}

// Joins the parts into a zero-terminated name, cut to the longest name made here.
void ComposeName(char (&name)[kMaxFileNameLength + 1], std::initializer_list<const char*> parts) {
  // Whatever does not fit is lost from the last parts first, so MakeUnique shortens the base
  // beforehand to keep the number and extension whole.
  size_t length = 0;
  for (const char* part : parts)
    for (; *part != '\0' && length < static_cast<size_t>(kMaxFileNameLength); ++part) name[length++] = *part;
  name[length] = '\0';
}

// Position of the extension's dot in a name of `length` characters, or -1.
ptrdiff_t FindExtensionDot(const char* name, size_t length) {
  // Without this test an empty name would make length - 1 wrap around.
  if (length < 2) return -1;
  // The search never reaches index 0, so the dot of ".txt" starts a base name, not an extension.
  // For "photo.jpeg", 10 characters long, lowest is 5 and the dot at 5 is just found; one more
  // letter after the dot and it would be missed.
  const size_t lowest = length > kMaxExtensionSearch ? length - kMaxExtensionSearch : 1;
  for (size_t i = length - 1; i >= lowest; --i)
    if (name[i] == '.') return static_cast<ptrdiff_t>(i);
  return -1;
}

OSErr CatalogInfo(const FSSpec& fileSpec, CInfoPBRec& info) {
  info = CInfoPBRec{};
  info.ioNamePtr = const_cast<StringPtr>(fileSpec.name);
  info.ioVRefNum = fileSpec.vRefNum;
  info.ioDirID = fileSpec.parID;
  // Index 0 makes the call look the item up by name within ioDirID instead of by its position in
  // the folder.
  info.ioFDirIndex = 0;
  return ::PBGetCatInfoSync(&info);
}

// Tries base + extension, then base.2 + extension and on, until a name is free (0), the file
// system fails (its code) or the counter would pass 32767 (dupFNErr).
OSErr MakeUnique(FSSpec& fileSpec, const char* extension) {
  // On entry the spec's name is the base without its extension. It is copied out first because
  // each attempt overwrites the spec.
  char base[kMaxFileNameLength + 1];
  ::CopyPascalToCString(fileSpec.name, base, kMaxFileNameLength);
  size_t baseLength = std::strlen(base);
  const size_t extensionLength = std::strlen(extension);
  const size_t most = kMaxFileNameLength;
  // The base gives way to the extension. The comparison with most keeps the unsigned subtraction
  // from wrapping; an extension that fills the whole name leaves an empty base.
  if (baseLength + extensionLength > most) baseLength = extensionLength >= most ? 0 : most - extensionLength;
  base[baseLength] = '\0';

  char name[kMaxFileNameLength + 1];
  ComposeName(name, {base, extension});
  StoreName(name, fileSpec.name);

  // The first pass tests the plain name and counter n leads to number n + 1: "photo" with ".jpg"
  // gives photo.jpg, then photo.2.jpg, then photo.3.jpg.
  for (SInt16 counter = 1;; ++counter) {
    CInfoPBRec info;
    const OSErr result = CatalogInfo(fileSpec, info);
    // Not found is the success case: the name is free and already stored in the spec. On other
    // results the spec keeps the last name tried.
    if (result == fnfErr) return noErr;
    if (result != noErr) return result;
    // Tested after the lookup, so the name with the last number is still tried, and before the
    // increment, so the counter cannot overflow.
    if (counter == kLastNameNumber) return dupFNErr;

    char number[8];
    std::snprintf(number, sizeof number, ".%d", counter + 1);
    const size_t numberLength = std::strlen(number);
    // The room shrinks when the number gains a digit, as from .9 to .10, so the fit is checked on
    // each pass. The base is only ever cut, never restored.
    if (baseLength + numberLength + extensionLength > most) {
      const size_t room = numberLength + extensionLength >= most ? 0 : most - numberLength - extensionLength;
      baseLength = std::min(baseLength, room);
      base[baseLength] = '\0';
    }
    // Built again from the bare base, so numbers do not pile up as in photo.2.3.jpg.
    ComposeName(name, {base, number, extension});
    StoreName(name, fileSpec.name);
  }
}

void MakeLegalWithExtension(const char* name, const char** extension, unsigned char* destination) {
  const size_t length = std::strlen(name);
  const ptrdiff_t dot = FindExtensionDot(name, length);
  size_t baseLength = length;
  if (dot >= 0) {
    const size_t extensionLength = length - static_cast<size_t>(dot);
    // The extension counts its dot and is at most five characters long, as FindExtensionDot looks
    // no further back.
    baseLength = std::min(static_cast<size_t>(dot), kMaxFileNameLength - extensionLength);
  } else {
    baseLength = std::min(length, static_cast<size_t>(kMaxFileNameLength));
  }
  CopyLegal(name, reinterpret_cast<char*>(destination + 1), baseLength);
  destination[0] = static_cast<unsigned char>(baseLength);
  // The extension points into the caller's name, dot included, so it lives only as long as that
  // name. Its illegal characters are still there; StoreName replaces them when MakeUnique joins
  // the parts.
  if (extension != nullptr) *extension = dot >= 0 ? name + dot : nullptr;
}

}  // namespace

extern "C" {

// Copies up to limit characters and writes no terminator, so the caller has to end the string
// itself. A limit of zero or less copies nothing.
QEL_EXPORT void CopyLegalFilenameChars(const char* source, char* destination, SInt16 limit) {
  if (source == nullptr || destination == nullptr) return;
  for (SInt16 i = 0; i < limit && source[i] != '\0'; ++i) destination[i] = Legal(source[i]);
}

QEL_EXPORT void MakeLegalFileName(const unsigned char* source, unsigned char* destination) {
  if (source == nullptr || destination == nullptr) return;
  // An empty name becomes "x", which also guarantees a first character for the dot test at the
  // end.
  if (source[0] == 0) {
    destination[0] = 1;
    destination[1] = 'x';
    return;
  }
  const size_t n = std::min<size_t>(source[0], kMaxFileNameLength);
  CopyLegal(reinterpret_cast<const char*>(source + 1), reinterpret_cast<char*>(destination + 1), n);
  destination[0] = static_cast<unsigned char>(n);
  // Only a leading dot is replaced: ".profile" becomes "_profile".
  if (destination[1] == '.') destination[1] = '_';
}

QEL_EXPORT void MakeLegalFileNameWithExtension(const char* name, const char** extension, unsigned char* destination) {
  if (destination == nullptr) return;
  // A null name counts as empty, giving a zero-length result and a null extension.
  MakeLegalWithExtension(name != nullptr ? name : "", extension, destination);
}

QEL_EXPORT OSErr MakeFileNameUnique(FSSpec* fileSpec, const char* extension) {
  if (fileSpec == nullptr) return paramErr;
  return MakeUnique(*fileSpec, extension != nullptr ? extension : "");
}

// The caller sets the volume and folder in fileSpec beforehand, since the lookups use them; only
// the name is filled in. No file is created.
QEL_EXPORT OSErr MakeUniqueFileNameWithExtension(const char* name, FSSpec* fileSpec) {
  if (name == nullptr || fileSpec == nullptr) return paramErr;
  const char* extension = nullptr;
  MakeLegalWithExtension(name, &extension, fileSpec->name);
  return MakeUnique(*fileSpec, extension != nullptr ? extension : "");
}

QEL_EXPORT OSErr GetTempFileSpec(const char* name, FSSpec* fileSpec) {
  if (name == nullptr || fileSpec == nullptr) return paramErr;
  SInt16 volume = 0;
  SInt32 folder = 0;
  const OSErr result = ::FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &volume, &folder);
  if (result != noErr) return result;
  // The folder must be in the spec before the name is made, because uniqueness is tested there.
  fileSpec->vRefNum = volume;
  fileSpec->parID = folder;
  return MakeUniqueFileNameWithExtension(name, fileSpec);
}

QEL_EXPORT OSErr FileOrFolderExists(const FSSpec* fileSpec, Boolean* isFolder) {
  if (fileSpec == nullptr) return paramErr;
  CInfoPBRec info;
  const OSErr result = CatalogInfo(*fileSpec, info);
  // isFolder is written only when the item was found; a missing item returns fnfErr and leaves it
  // untouched.
  if (result == noErr && isFolder != nullptr) *isFolder = (info.ioFlAttrib & kioFlAttribDirMask) != 0 ? 1 : 0;
  return result;
}

}  // extern "C"
