/*
 * Turns the arguments into one list in their order. Whatever stat does not report as a folder
 * passes through untouched, even a missing path. A folder is listed, sorted, then filtered by
 * offering the first bytes of each entry to the bundles.
 */
#include "FolderImages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SomeBundleAccepts(const std::string& path, const TBundleChoice& bundles) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Should the path become a FIFO after the stat, O_NONBLOCK keeps open from waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t head[kQelPickBytes];
  ssize_t length = 0;
  // One read may return less than asked, so it repeats until the head is full, the file ends or an
  // error stops it; a shorter file is judged by the bytes it has.
  while (length < kQelPickBytes) {
    const ssize_t got = read(fd, head + length, static_cast<size_t>(kQelPickBytes - length));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    length += got;
  }
  close(fd);
  return length > 0 && bundles.Pick(head, static_cast<SInt32>(length), path) != nullptr;
}

struct TDirClose {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::vector<std::string> FolderImages(const std::string& folder, const TBundleChoice& bundles) {
  std::unique_ptr<DIR, TDirClose> dir(opendir(folder.c_str()));
  if (!dir) throw THostError(kExitUnusable, folder + ": cannot read the folder: " + std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get()))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());
  // The folder is never empty here, as stat fails on an empty path. Both "pics" and "pics/" give
  // "pics/a.png".
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> images;
  for (const std::string& name : names)
    if (SomeBundleAccepts(prefix + name, bundles)) images.push_back(prefix + name);
  return images;
}

}  // namespace

std::vector<std::string> ExpandFolders(const std::vector<std::string>& arguments, const TBundleChoice& bundles) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    if (!IsFolder(argument)) {
      files.push_back(argument);
      continue;
    }
    const std::vector<std::string> images = FolderImages(argument, bundles);
    files.insert(files.end(), images.begin(), images.end());
  }
  // Reached only when no argument was a plain path and no folder held an image; front() needs at
  // least one argument.
  if (files.empty()) throw THostError(kExitUnusable, "no image to show in " + arguments.front());
  return files;
}
