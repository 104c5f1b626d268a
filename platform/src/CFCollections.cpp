// Mutable arrays and dictionaries of values, with the exported calls over them.
#include "CFCollections.h"

// The callback records are accepted only for the shape of the calls: these containers always
// retain their values and compare keys with CFEqual.
struct CFArrayCallBacks {
  // Nothing in this file reads the field: the create calls below leave their callback parameters
  // unnamed, so a null pointer there gives the same container as a real record.
  CFIndex version;
};
struct CFDictionaryKeyCallBacks {
  CFIndex version;
};
struct CFDictionaryValueCallBacks {
  CFIndex version;
};

namespace qel::platform {

// Gives back the one reference Append took per slot; a value appended twice was retained twice and
// is released twice.
CFArrayObject::~CFArrayObject() {
  for (const CFObject* value : fValues) value->Release();
}

void CFArrayObject::Append(const CFObject* value) {
  // Growing the vector may throw, so it comes before Retain; the other order would leak a
  // reference on failure.
  fValues.push_back(value);
  value->Retain();
}

const CFObject* CFArrayObject::At(CFIndex index) const {
  // The sign is tested before the cast to size_t, which would turn -1 into a huge index. The value
  // returned is borrowed: no retain is made for the caller.
  if (index < 0 || index >= Count()) return nullptr;
  return fValues[static_cast<size_t>(index)];
}

bool CFArrayObject::Equals(const CFObject& other) const {
  // The cast relies on ObjectsEqual having matched the type ids first; a direct caller of Equals
  // must ensure the same.
  const auto& that = static_cast<const CFArrayObject&>(other);
  if (fValues.size() != that.fValues.size()) return false;
  for (size_t i = 0; i < fValues.size(); ++i) {
    // Elements are compared by their own Equals, so nested containers compare by content, and
    // order counts: 1, 2 differs from 2, 1.
    if (!ObjectsEqual(fValues[i], that.fValues[i])) return false;
  }
  return true;
}

CFDictionaryObject::~CFDictionaryObject() {
  for (auto& [key, value] : fEntries) {
    key->Release();
    value->Release();
  }
}

void CFDictionaryObject::Set(const CFObject* key, const CFObject* value) {
  // The lookup goes by equality, not address: after a value is set under the number 3, setting
  // another under 3.0 finds the same entry, replaces its value and leaves the count at 1.
  auto found = fEntries.find(key);
  if (found != fEntries.end()) {
    // The key already held stays; only the value changes. Retain first: it may be the same.
    value->Retain();
    found->second->Release();
    found->second = value;
    return;
  }
  // The only step here that can throw, so both references are taken after it.
  fEntries.emplace(key, value);
  key->Retain();
  value->Retain();
}

const CFObject* CFDictionaryObject::Get(const CFObject* key) const {
  auto found = fEntries.find(key);
  return found != fEntries.end() ? found->second : nullptr;
}

bool CFDictionaryObject::Equals(const CFObject& other) const {
  const auto& that = static_cast<const CFDictionaryObject&>(other);
  if (fEntries.size() != that.fEntries.size()) return false;
  for (const auto& [key, value] : fEntries) {
    // Get gives null for a key the other dictionary lacks, which never equals a stored value. With
    // equal sizes, checking the keys of one side is enough.
    if (!ObjectsEqual(value, that.Get(key))) return false;
  }
  return true;
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

QEL_EXPORT CFTypeID CFArrayGetTypeID(void) { return CFArrayObject::kTypeID; }
QEL_EXPORT CFTypeID CFDictionaryGetTypeID(void) { return CFDictionaryObject::kTypeID; }

QEL_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*) {
  // The capacity is only checked for its sign; the array starts empty and grows as needed. The
  // caller owns the reference returned and must release it.
  if (capacity < 0) return nullptr;
  try {
    return RefOf<CFMutableArrayRef>(new CFArrayObject());
  } catch (...) {
    return nullptr;
  }
}

// A null value is not stored: it could not be told apart from an index outside the array.
QEL_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  CFArrayObject* object = MutableObjectAs<CFArrayObject>(array);
  if (object == nullptr || value == nullptr) return;
  try {
    // Any non-null pointer is taken for the address of a CFObject, so the caller must pass a
    // platform value, not plain data.
    object->Append(ObjectFromRef(value));
  } catch (...) {
  }
}

QEL_EXPORT CFIndex CFArrayGetCount(CFArrayRef array) {
  const CFArrayObject* object = ObjectAs<CFArrayObject>(array);
  return object != nullptr ? object->Count() : 0;
}

QEL_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  const CFArrayObject* object = ObjectAs<CFArrayObject>(array);
  return object != nullptr ? object->At(index) : nullptr;
}

QEL_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                            const CFDictionaryKeyCallBacks*,
                                                            const CFDictionaryValueCallBacks*) {
  if (capacity < 0) return nullptr;
  try {
    return RefOf<CFMutableDictionaryRef>(new CFDictionaryObject());
  } catch (...) {
    return nullptr;
  }
}

QEL_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value) {
  CFDictionaryObject* object = MutableObjectAs<CFDictionaryObject>(dict);
  // A null value does not remove the key; the call then leaves the dictionary as it was.
  if (object == nullptr || key == nullptr || value == nullptr) return;
  try {
    object->Set(ObjectFromRef(key), ObjectFromRef(value));
  } catch (...) {
  }
}

QEL_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key) {
  const CFDictionaryObject* object = ObjectAs<CFDictionaryObject>(dict);
  if (object == nullptr || key == nullptr) return nullptr;
  try {
    // The result is borrowed and stays valid only while something holds the value; a caller that
    // keeps it past a replacement or the dictionary's end must retain it.
    return object->Get(ObjectFromRef(key));
  } catch (...) {
    return nullptr;
  }
}

QEL_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dict) {
  const CFDictionaryObject* object = ObjectAs<CFDictionaryObject>(dict);
  return object != nullptr ? object->Count() : 0;
}
}
