// Picture recording: OpenPicture / ClosePicture / KillPicture and the records that copies
// append while a picture is open.
//
// A picture is a relocatable block that always holds a complete PICT version 2 picture: it is
// made with the opening and the end opcode, and each recorded copy is inserted before the end.
// The first word (the low 16 bits of the picture's size) is kept in this machine's byte order;
// everything after it is big-endian. A copy whose record cannot be stored (no memory) is left
// out, the picture staying as it was; a caller sees that the picture did not grow.
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <qelplatform/MacMemory.h>
#include <qelplatform/QuickDraw.h>

#include "PictureEncoding.h"
#include "PictureRecording.h"

namespace qel::platform {
namespace {

// The open picture of the calling thread, and the port whose drawing it records.
struct TRecording {
  PicHandle picture = nullptr;
  CGrafPtr port = nullptr;
  bool failed = false;  // a record could not be stored: later copies are left out too
};
// Every copy asks it, so it is reached as the current port is (initial-exec).
__attribute__((tls_model("initial-exec"))) thread_local TRecording sRecording;

void StoreSizeWord(Handle h) {
  const uint16_t word = static_cast<uint16_t>(static_cast<uint32_t>(GetHandleSize(h)) & 0xFFFF);
  std::memcpy(*h, &word, sizeof word);
}

}  // namespace

bool RecordCopyBitsIfOpen(const BitMap* src, const BitMap* dst, const Rect* srcRect, const Rect* dstRect, SInt16 mode) {
  TRecording& rec = sRecording;
  if (rec.picture == nullptr || rec.failed || src == nullptr || dst == nullptr || srcRect == nullptr ||
      dstRect == nullptr)
    return false;
  // Only drawing into the recording port is recorded.
  GrafPtr port = nullptr;
  GetPort(&port);
  if (port != rec.port) return false;
  PixMapHandle portMap = GetPortPixMap(port);
  if (portMap == nullptr || *portMap == nullptr || (*portMap)->baseAddr != dst->baseAddr) return false;

  std::vector<uint8_t> records;
  try {
    if (!pict::AppendCopyBits(records, *src, *srcRect, *dstRect, mode)) return false;
  } catch (...) {
    rec.failed = true;
    return false;
  }

  Handle h = reinterpret_cast<Handle>(rec.picture);
  const Size oldSize = GetHandleSize(h);
  if (oldSize < static_cast<Size>(pict::kEmptyPictureSize) ||
      static_cast<int64_t>(oldSize) + static_cast<int64_t>(records.size()) > std::numeric_limits<Size>::max()) {
    rec.failed = true;
    return false;
  }
  const Size newSize = oldSize + static_cast<Size>(records.size());
  SetHandleSize(h, newSize);
  if (MemError() != noErr || GetHandleSize(h) != newSize) {
    rec.failed = true;
    return false;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(*h);
  const size_t endAt = static_cast<size_t>(oldSize) - 2;  // where the end opcode was
  std::memcpy(bytes + endAt, records.data(), records.size());
  bytes[newSize - 2] = 0x00;
  bytes[newSize - 1] = 0xFF;
  StoreSizeWord(h);
  return true;
}

}  // namespace qel::platform

using qel::platform::sRecording;

extern "C" {

QEL_EXPORT PicHandle OpenPicture(const Rect* picFrame) {
  if (picFrame == nullptr) return nullptr;
  GrafPtr port = nullptr;
  GetPort(&port);
  if (port == nullptr) return nullptr;
  // One picture records at a time on a thread: a new one ends the previous recording.
  if (sRecording.picture != nullptr) ClosePicture();

  std::vector<uint8_t> opening;
  try {
    qel::platform::pict::AppendEmptyPicture(opening, *picFrame);
  } catch (...) {
    return nullptr;
  }
  Handle h = NewHandle(static_cast<Size>(opening.size()));  // the allocation the failure switch counts
  if (h == nullptr) return nullptr;
  std::memcpy(*h, opening.data(), opening.size());
  qel::platform::StoreSizeWord(h);
  sRecording = {reinterpret_cast<PicHandle>(h), port, false};
  return reinterpret_cast<PicHandle>(h);
}

QEL_EXPORT void ClosePicture(void) { sRecording = {}; }

QEL_EXPORT void KillPicture(PicHandle pic) {
  if (pic == nullptr) return;
  if (sRecording.picture == pic) sRecording = {};
  DisposeHandle(reinterpret_cast<Handle>(pic));
}

}  // extern "C"
