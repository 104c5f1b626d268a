/*
 * Makes a uniquely named temporary folder whose absolute path every helper builds on, and deletes
 * the tree on destruction. The two free functions convert between text and the length-prefixed
 * name in an FSSpec.
 */
#include "ScratchFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  // Resolves links in the temporary path, so that it compares equal to resolved paths.
  fPath = std::filesystem::canonical(buffer.data()).string();
}

ScratchFolder::~ScratchFolder() {
  // Taking an error code keeps remove_all from reporting a failure by throwing out of the
  // destructor.
  std::error_code error;
  std::filesystem::remove_all(fPath, error);
}

void ScratchFolder::MakeFile(const std::string& relative, const std::string& contents) const {
  std::ofstream out(PathOf(relative), std::ios::binary);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + PathOf(relative));
}

void ScratchFolder::MakeFolder(const std::string& relative, int mode) const {
  // mkdir's mode is cut by the umask (0777 under 022 gives 0755), so chmod sets the exact one.
  if (::mkdir(PathOf(relative).c_str(), 0700) != 0 || ::chmod(PathOf(relative).c_str(), mode) != 0)
    throw std::runtime_error("cannot make " + PathOf(relative));
}

bool ScratchFolder::Exists(const std::string& relative) const {
  // lstat does not follow links: a dangling link exists.
  struct stat status;
  return ::lstat(PathOf(relative).c_str(), &status) == 0;
}

FSSpec ScratchFolder::FileSpec(const std::string& relative) const {
  FSSpec fileSpec{};
  if (QelMakeFSSpecFromPath(PathOf(relative).c_str(), &fileSpec) != noErr)
    throw std::runtime_error("no specification for " + PathOf(relative));
  return fileSpec;
}

void SetName(FSSpec& fileSpec, const std::string& name) {
  if (name.size() > 63) throw std::runtime_error("name too long");
  fileSpec.name[0] = static_cast<unsigned char>(name.size());
  std::memcpy(fileSpec.name + 1, name.data(), name.size());
}

std::string NameOf(const FSSpec& fileSpec) {
  return std::string(reinterpret_cast<const char*>(fileSpec.name + 1), fileSpec.name[0]);
}
