// Data values: an immutable copy of some bytes.
#include "CFData.h"

#include <functional>
#include <string_view>

namespace qel::platform {

// Compares length and content; the cast is valid because ObjectsEqual calls this only after
// matching type ids.
bool CFDataObject::Equals(const CFObject& other) const {
  return fBytes == static_cast<const CFDataObject&>(other).fBytes;
}

size_t CFDataObject::Hash() const {
  // Views the bytes in place, without a copy, so that equal contents hash alike, as dictionary
  // keys require.
  std::string_view bytes(reinterpret_cast<const char*>(fBytes.data()), fBytes.size());
  return std::hash<std::string_view>()(bytes);
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT CFTypeID CFDataGetTypeID(void) { return CFDataObject::kTypeID; }

QEL_EXPORT CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  // A null pointer is accepted with length 0 and makes an empty value.
  if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
  try {
    return RefOf<CFDataRef>(new CFDataObject(bytes, static_cast<size_t>(length)));
  } catch (...) {
    return nullptr;
  }
}

QEL_EXPORT CFIndex CFDataGetLength(CFDataRef data) {
  const CFDataObject* object = ObjectAs<CFDataObject>(data);
  return object != nullptr ? static_cast<CFIndex>(object->Bytes().size()) : 0;
}

QEL_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data) {
  const CFDataObject* object = ObjectAs<CFDataObject>(data);
  // The pointer reaches into the value itself, so it lasts only as long as the value does. It may
  // be null for empty data; the length tells.
  return object != nullptr ? object->Bytes().data() : nullptr;
}
}
