// File Manager over the real file system: catalogue queries by name inside a registered
// folder, the user's own temporary folder, and specifications from and to paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "CFStringEncoding.h"
#include "FileSystem.h"

namespace qel::platform {

namespace {

// Folder IDs and their paths, both ways.
class FolderRegistry {
 public:
  // The root is entered in both maps up front, so its fixed ID 2 resolves without registration and
  // new folders start at 3.
  FolderRegistry() {
    fPaths.emplace(kRootFolderID, "/");
    fIDs.emplace("/", kRootFolderID);
  }

  // Gives the same ID for the same string, so callers must pass canonical paths or one folder
  // could get two IDs. Entries are not removed, which keeps an ID valid for the life of the
  // process.
  SInt32 Register(const std::string& path) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto found = fIDs.find(path);
    if (found != fIDs.end()) return found->second;
    // Stops before the increment below could overflow; 0 is never a valid folder ID, so it can
    // stand for failure.
    if (fNextID == INT32_MAX) return 0;
    const SInt32 id = fNextID++;
    fIDs.emplace(path, id);
    fPaths.emplace(id, path);
    return id;
  }

  // Copies the path out under the lock, so the caller holds no reference into the map.
  bool Path(SInt32 id, std::string& path) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto found = fPaths.find(id);
    if (found == fPaths.end()) return false;
    path = found->second;
    return true;
  }

 private:
  std::mutex fMutex;
  std::unordered_map<std::string, SInt32> fIDs;
  std::unordered_map<SInt32, std::string> fPaths;
  SInt32 fNextID = kRootFolderID + 1;
};

FolderRegistry& Registry() {
  static FolderRegistry registry;
  return registry;
}

// An open file descriptor, closed when it goes out of scope.
class StFileDescriptor {
 public:
  explicit StFileDescriptor(int fd) : fFD(fd) {}
  ~StFileDescriptor() {
    if (fFD >= 0) ::close(fFD);
  }
  // A copy would close the same descriptor twice, perhaps after its number had been reused.
  StFileDescriptor(const StFileDescriptor&) = delete;
  StFileDescriptor& operator=(const StFileDescriptor&) = delete;
  int Get() const { return fFD; }
  bool IsOpen() const { return fFD >= 0; }

 private:
  int fFD;
};

// The root already ends in a slash: "/" and "a" give "/a", while "/tmp" and "a" give "/tmp/a".
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

OSErr ErrorForItem(int error) {
  switch (error) {
    case ENOENT: return fnfErr;
    case ENAMETOOLONG: return bdNamErr;
    default: return ioErr;
  }
}

OSErr ErrorForFolder(int error) { return error == ENOENT || error == ENOTDIR ? dirNFErr : ioErr; }

// Opens a registered folder to look names up inside it.
OSErr OpenFolder(SInt16 vRefNum, SInt32 folderID, std::string& path, int& fd) {
  if (!IsKnownVolume(vRefNum)) return nsvErr;
  if (!FolderPath(folderID, path)) return dirNFErr;
  fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorForFolder(errno);
  return noErr;
}

// A size beyond the signed 32-bit field is reported as 2147483647 instead of wrapping to a
// negative length.
SInt32 ClampedLength(off_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<SInt32>(size); }

// Fills the answer for an item of a folder from its status (never following a link: a link
// is an item of its own, not what it points at).
OSErr DescribeItem(const struct stat& status, const std::string& folderPath, SInt32 folderID,
                   const std::string& utf8Name, CInfoPBRec& pb) {
  pb.ioFlParID = folderID;
  if (S_ISDIR(status.st_mode)) {
    // Looking up a subfolder registers it, so the caller can pass the returned ioDirID straight
    // back to descend into it.
    const SInt32 id = RegisterFolder(Join(folderPath, utf8Name));
    if (id == 0) return ioErr;
    pb.ioFlAttrib = static_cast<SInt8>(kioFlAttribDirMask);
    pb.ioDirID = id;
    pb.ioFlLgLen = 0;
  } else {
    pb.ioFlAttrib = 0;
    pb.ioFlLgLen = ClampedLength(status.st_size);
  }
  return noErr;
}

OSErr InfoByName(int folderFD, const std::string& folderPath, SInt32 folderID, CInfoPBRec& pb) {
  std::string name;
  // Allows up to 255 characters, unlike the 63 of a file specification; a null name pointer comes
  // back as paramErr.
  const OSErr nameResult = ItemNameToUTF8(pb.ioNamePtr, 255, name);
  if (nameResult != noErr) return nameResult;
  struct stat status;
  if (::fstatat(folderFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return ErrorForItem(errno);
  return DescribeItem(status, folderPath, folderID, name, pb);
}

// The n-th item (1-based) of the folder, in name order, among those a specification can name.
OSErr InfoByIndex(int folderFD, const std::string& folderPath, SInt32 folderID, CInfoPBRec& pb) {
  if (pb.ioNamePtr == nullptr) return paramErr;
  // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
  // folderFD open for the fstatat below and for its owner, CatalogInfo, to close.
  const int listFD = ::dup(folderFD);
  if (listFD < 0) return ioErr;
  DIR* dir = ::fdopendir(listFD);
  if (dir == nullptr) {
    ::close(listFD);
    return ioErr;
  }
  std::vector<std::pair<std::string, std::string>> items;  // Mac Roman name, UTF-8 name
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string roman;
    // Names with no Mac Roman form or over 63 characters are skipped and take no index, so the
    // numbering has no gaps.
    if (!UTF8ToMacRoman(name, roman) || roman.size() > 63) continue;
    items.emplace_back(std::move(roman), name);
  }
  ::closedir(dir);
  // readdir gives no fixed order, so sorting keeps indexes steady between calls while the folder
  // is unchanged. The order is by Mac Roman byte, so "Z" comes before "a".
  std::sort(items.begin(), items.end());
  if (pb.ioFDirIndex > static_cast<SInt32>(items.size())) return fnfErr;
  const auto& [roman, name] = items[static_cast<size_t>(pb.ioFDirIndex - 1)];
  struct stat status;
  if (::fstatat(folderFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return ErrorForItem(errno);
  // The name is written only after the status call succeeds. The caller's buffer needs room for 64
  // bytes: the length and up to 63 characters.
  pb.ioNamePtr[0] = static_cast<unsigned char>(roman.size());
  std::memcpy(pb.ioNamePtr + 1, roman.data(), roman.size());
  return DescribeItem(status, folderPath, folderID, name, pb);
}

// The folder ioDirID itself; its name goes to ioNamePtr when one is given and it fits.
OSErr InfoOnFolder(int folderFD, const std::string& folderPath, SInt32 folderID, CInfoPBRec& pb) {
  struct stat status;
  if (::fstat(folderFD, &status) != 0) return ioErr;
  const size_t slash = folderPath.find_last_of('/');
  // For "/tmp/a" the parent is "/tmp" and the name "a"; for "/tmp" the slash is at 0, so the
  // parent is "/". The root itself yields an empty name.
  const std::string parentPath = slash == 0 ? "/" : folderPath.substr(0, slash);
  const std::string name = folderPath.substr(slash + 1);
  pb.ioFlAttrib = static_cast<SInt8>(kioFlAttribDirMask);
  pb.ioFlLgLen = 0;
  pb.ioDirID = folderID;
  // The root has no parent folder to register, so it reports 1, an ID the registry does not hand
  // out.
  pb.ioFlParID = folderID == kRootFolderID ? 1 : RegisterFolder(parentPath);
  if (pb.ioNamePtr != nullptr) {
    std::string roman;
    if (!UTF8ToMacRoman(name, roman) || roman.size() > 63) roman.clear();
    pb.ioNamePtr[0] = static_cast<unsigned char>(roman.size());
    std::memcpy(pb.ioNamePtr + 1, roman.data(), roman.size());
  }
  return noErr;
}

OSErr CatalogInfo(CInfoPBRec& pb) {
  std::string folderPath;
  int fd = -1;
  // Copied before the lookup because DescribeItem overwrites ioDirID when the item is a folder. A
  // caller stepping through indexes must therefore set ioDirID again before each call.
  const SInt32 folderID = pb.ioDirID;
  const OSErr opened = OpenFolder(pb.ioVRefNum, folderID, folderPath, fd);
  if (opened != noErr) return opened;
  // Owns the descriptor from here on, so each of the three query paths closes it on return.
  StFileDescriptor folder(fd);
  if (pb.ioFDirIndex == 0) return InfoByName(folder.Get(), folderPath, folderID, pb);
  if (pb.ioFDirIndex > 0) return InfoByIndex(folder.Get(), folderPath, folderID, pb);
  return InfoOnFolder(folder.Get(), folderPath, folderID, pb);
}

std::string TemporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, since its meaning would change with the working directory.
  std::string base = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// The user's own temporary folder: a real folder (never a link) owned by this user and closed
// to everyone else, made with mode 0700 when missing and `create` is set.
OSErr TemporaryFolder(bool create, SInt32& folderID) {
  // The user ID in the name keeps users apart in a shared base: user 1000 gets "/tmp/qel-1000"
  // when TMPDIR is not set.
  const std::string path = Join(TemporaryBase(), "qel-" + std::to_string(::geteuid()));
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    if (!create) return fnfErr;
    // EEXIST is accepted because another process may have made the folder since the first open.
    // The second open and the checks below then judge whatever is there.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ErrorForFolder(errno);
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) {
    // Saved because the lstat below may change errno.
    const int error = errno;
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0) {
      if (S_ISLNK(status.st_mode)) return permErr;
      return dirNFErr;
    }
    return ErrorForFolder(error);
  }
  StFileDescriptor folder(fd);
  struct stat status;
  if (::fstat(folder.Get(), &status) != 0) return ioErr;
  if (!S_ISDIR(status.st_mode)) return dirNFErr;
  // Checked on the open descriptor, for existing and newly made folders alike. Any group or other
  // permission is refused: 0755 leaves 055 under the mask, 0700 leaves 0.
  if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) return permErr;

  char* canonical = ::realpath(path.c_str(), nullptr);
  if (canonical == nullptr) return ErrorForFolder(errno);
  const std::string canonicalPath = canonical;
  std::free(canonical);
  folderID = RegisterFolder(canonicalPath);
  return folderID != 0 ? noErr : ioErr;
}

// Only the folder part must exist; the item may be missing, so a specification can name a file yet
// to be created.
OSErr MakeSpecFromPath(const char* path, FSSpec& fileSpec) {
  std::string text = path;
  if (text.empty()) return bdNamErr;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const size_t slash = text.find_last_of('/');
  // "a" is looked up in the current folder, "/a" in the root and "/tmp/a" in "/tmp". A path of
  // only slashes leaves an empty name and is refused below.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return bdNamErr;

  std::string roman;
  if (!UTF8ToMacRoman(name, roman) || roman.size() > 63) return bdNamErr;

  // Resolves links and relative parts of the folder, so the registry sees one spelling per folder.
  // The last component is left unresolved, so a link can itself be named.
  char* canonical = ::realpath(folder.c_str(), nullptr);
  if (canonical == nullptr) return ErrorForFolder(errno);
  const std::string canonicalPath = canonical;
  std::free(canonical);
  struct stat status;
  if (::stat(canonicalPath.c_str(), &status) != 0) return ErrorForFolder(errno);
  if (!S_ISDIR(status.st_mode)) return dirNFErr;

  const SInt32 folderID = RegisterFolder(canonicalPath);
  if (folderID == 0) return ioErr;
  fileSpec.vRefNum = kVolumeRefNum;
  fileSpec.parID = folderID;
  fileSpec.name[0] = static_cast<unsigned char>(roman.size());
  std::memcpy(fileSpec.name + 1, roman.data(), roman.size());
  return noErr;
}

OSErr PathFromSpec(const FSSpec& fileSpec, char* path, SInt32 capacity) {
  if (!IsKnownVolume(fileSpec.vRefNum)) return nsvErr;
  std::string folder;
  if (!FolderPath(fileSpec.parID, folder)) return dirNFErr;
  std::string name;
  const OSErr nameResult = ItemNameToUTF8(fileSpec.name, 63, name);
  if (nameResult != noErr) return nameResult;
  const std::string full = Join(folder, name);
  // The terminating zero needs a byte too: "/tmp/a" has 6 bytes and needs a capacity of 7. When it
  // does not fit, the buffer is left untouched.
  if (full.size() >= static_cast<size_t>(capacity)) return paramErr;
  std::memcpy(path, full.c_str(), full.size() + 1);
  return noErr;
}

}  // namespace

SInt32 RegisterFolder(const std::string& canonicalPath) { return Registry().Register(canonicalPath); }

bool FolderPath(SInt32 folderID, std::string& path) { return Registry().Path(folderID, path); }

bool IsKnownVolume(SInt16 vRefNum) { return vRefNum == kVolumeRefNum || vRefNum == 0; }

OSErr ItemNameToUTF8(const unsigned char* name, unsigned maxLength, std::string& utf8) {
  if (name == nullptr) return paramErr;
  const unsigned length = name[0];
  if (length == 0 || length > maxLength) return bdNamErr;
  const std::string_view roman(reinterpret_cast<const char*>(name + 1), length);
  if (roman == "." || roman == "..") return bdNamErr;
  // A slash would let the name reach outside its folder, and a zero byte would cut it short once
  // passed on as a C string.
  if (roman.find('/') != std::string_view::npos || roman.find('\0') != std::string_view::npos) return bdNamErr;
  utf8 = MacRomanToUTF8(roman);
  return noErr;
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT OSErr PBGetCatInfoSync(CInfoPBPtr paramBlock) {
  if (paramBlock == nullptr) return paramErr;
  OSErr result = ioErr;
  try {
    result = CatalogInfo(*paramBlock);
  } catch (...) {  // no memory for a path
    result = memFullErr;
  }
  // The result goes both into the block and back to the caller, on failure as well.
  paramBlock->ioResult = result;
  return result;
}

QEL_EXPORT OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16* foundVRefNum,
                            SInt32* foundDirID) {
  if (foundVRefNum == nullptr || foundDirID == nullptr) return paramErr;
  if (vRefNum != kOnSystemDisk && !IsKnownVolume(vRefNum)) return nsvErr;
  if (folderType != kTemporaryFolderType) return fnfErr;
  try {
    SInt32 folderID = 0;
    const OSErr result = TemporaryFolder(createFolder != 0, folderID);
    // The output parameters are left untouched on failure.
    if (result != noErr) return result;
    *foundVRefNum = kVolumeRefNum;
    *foundDirID = folderID;
    return noErr;
  } catch (...) {
    return memFullErr;
  }
}

QEL_EXPORT OSErr QelMakeFSSpecFromPath(const char* path, FSSpec* fileSpec) {
  if (path == nullptr || fileSpec == nullptr) return paramErr;
  try {
    return MakeSpecFromPath(path, *fileSpec);
  } catch (...) {
    return memFullErr;
  }
}

QEL_EXPORT OSErr QelPathFromFSSpec(const FSSpec* fileSpec, char* path, SInt32 capacity) {
  if (fileSpec == nullptr || path == nullptr || capacity <= 0) return paramErr;
  try {
    return PathFromSpec(*fileSpec, path, capacity);
  } catch (...) {
    return memFullErr;
  }
}

}  // extern "C"
