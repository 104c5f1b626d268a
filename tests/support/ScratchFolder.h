// A fresh folder of the test's own under the system's temporary directory, removed with all
// it holds at the end, with helpers to put files, folders and links in it.
#pragma once

#include <string>

#include <qelplatform/Files.h>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return fPath; }
  std::string PathOf(const std::string& relative) const { return fPath + "/" + relative; }
  void MakeFile(const std::string& relative, const std::string& contents = "") const;
  void MakeFolder(const std::string& relative, int mode = 0700) const;
  bool Exists(const std::string& relative) const;

  // A specification of relative (whose parent must exist) through the platform.
  FSSpec FileSpec(const std::string& relative) const;

 private:
  std::string fPath;
};

// A length-prefixed name from text.
void SetName(FSSpec& fileSpec, const std::string& name);
std::string NameOf(const FSSpec& fileSpec);
