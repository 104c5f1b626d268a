// Internal to the platform: the bundle value. A bundle is a directory with Contents/Info.plist
// and an executable under Contents/Linux/; the value keeps the directory's absolute path, the
// information dictionary read when it was made, and the handle of the loaded executable.
//
// Loading and unloading are explicit. Freeing the last reference does not unload the
// executable: objects made by the plug-in may still be alive in the host, and their code must
// stay mapped until the host unloads it (CFBundleUnloadExecutable).
#pragma once

#include "CFBase.h"

#include <mutex>
#include <string>

namespace qel::platform {

class CFBundleObject final : public CFObject {
 public:
  static constexpr CFTypeID kTypeID = kCFTypeIDBundle;

  // Reads the bundle at path; null and a message in error when it is not a readable bundle.
  static CFBundleObject* Open(const char* path, std::string& error);

  const std::string& Path() const { return fPath; }
  const CFObject* InfoDictionary() const { return fInfo.Get(); }

  bool Load(std::string& error);
  bool IsLoaded() const;
  void Unload();
  void* Symbol(const char* name, std::string& error) const;

 private:
  CFBundleObject(std::string path, CFHolder info);

  const std::string fPath;
  const CFHolder fInfo;
  mutable std::mutex fMutex;  // guards fHandle
  void* fHandle = nullptr;
};

}  // namespace qel::platform
