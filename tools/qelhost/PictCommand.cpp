// qelhost pict: decodes the input and writes the picture the object hands over for its data
// ('PICT' from QelPluginGetObjectData) as a PICT file: a 512-byte header of zeros, then the
// picture's bytes. The picture handle is the caller's, so the host disposes of it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <qelplatform/MacMemory.h>

#include "Commands.h"
#include "DecodeRun.h"
#include "FourChars.h"
#include "HostError.h"
#include "OutputFile.h"

namespace {

constexpr size_t kPictFileHeader = 512;

// Owns a handle the plug-in handed over.
class StHandle {
 public:
  StHandle() = default;
  ~StHandle() {
    if (fHandle != nullptr) DisposeHandle(fHandle);
  }
  StHandle(const StHandle&) = delete;
  StHandle& operator=(const StHandle&) = delete;
  Handle* Address() { return &fHandle; }
  Handle Get() const { return fHandle; }

 private:
  Handle fHandle = nullptr;
};

void WritePictFile(const std::string& path, Handle picture) {
  const Size size = GetHandleSize(picture);
  FILE* file = OpenOutput(path);
  static const unsigned char sHeader[kPictFileHeader] = {};
  const SInt8 state = HGetState(picture);
  HLock(picture);
  const bool written =
      std::fwrite(sHeader, 1, sizeof sHeader, file) == sizeof sHeader &&
      (size <= 0 || std::fwrite(*picture, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size));
  HSetState(picture, state);
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const int error = errno;
    DiscardOutput(path);
    throw THostError(kExitUnusable, path + ": cannot write: " + std::strerror(error));
  }
}

}  // namespace

int RunPictCommand(const THostOptions& options) {
  TDecodeRun run(options);
  run.ChooseBundle();
  const OSErr result = run.MakeAndDecode();
  THostSession& session = run.Session();

  bool wrote = false;
  OSErr exported = noErr;
  if (session.Object() != nullptr) {
    UInt32 type = 0;
    StHandle picture;
    exported = session.Api().GetObjectData(session.Object(), &type, picture.Address());
    if (exported == noErr && picture.Get() != nullptr) {
      if (type != QEL_FOURCC('P', 'I', 'C', 'T'))
        throw THostError(kExitDecodeFailed,
                         run.FileName() + ": the object's data are '" + FourChars(type) + "', not a picture");
      WritePictFile(options.output, picture.Get());
      wrote = true;
    }
  }
  if (result != noErr) {
    ReportDecodeFailure(run.FileName(), result);
    return kExitDecodeFailed;
  }
  if (exported != noErr) {
    ReportDecodeFailure(run.FileName() + ": picture", exported);
    return kExitDecodeFailed;
  }
  if (!wrote) throw THostError(kExitDecodeFailed, run.FileName() + ": the object handed over no picture");
  return kExitSuccess;
}
