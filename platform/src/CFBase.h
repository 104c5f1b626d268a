// Internal to the platform: the object model behind every CoreFoundation value.
//
// Every value is a CFObject: a type id and an atomic reference count, so values may be
// retained and released from many threads at once. The opaque reference types of the public
// header are never defined; a reference is the CFObject's address, converted through void*,
// and every call checks the type id before it looks inside. A value may be read from many
// threads at once; changing a mutable container while another thread uses it is the caller's
// affair, as with any container.
#pragma once

#include <qelplatform/CoreFoundation.h>

#include <atomic>
#include <cstddef>

namespace qel::platform {

// The type ids: stable for the life of the process, distinct per kind, never 0.
enum : CFTypeID {
  kCFTypeIDString = 1,
  kCFTypeIDArray,
  kCFTypeIDDictionary,
  kCFTypeIDNumber,
  kCFTypeIDBoolean,
  kCFTypeIDData,
  kCFTypeIDBundle
};

class CFObject {
 public:
  // A static value (the two booleans) is never counted nor freed; retains do not change it.
  enum class TLifetime { kCounted, kStatic };

  explicit CFObject(CFTypeID typeID, TLifetime lifetime = TLifetime::kCounted);
  virtual ~CFObject();
  CFObject(const CFObject&) = delete;
  CFObject& operator=(const CFObject&) = delete;

  CFTypeID TypeID() const { return fTypeID; }
  void Retain() const;
  void Release() const;  // frees the value with its last reference
  CFIndex RetainCount() const;

  // Equality and hash for values of the same type id; identity unless a kind says otherwise.
  virtual bool Equals(const CFObject& other) const { return this == &other; }
  virtual size_t Hash() const;

 private:
  const CFTypeID fTypeID;
  const TLifetime fLifetime;
  mutable std::atomic<int32_t> fRetainCount{1};
};

inline const CFObject* ObjectFromRef(CFTypeRef ref) { return static_cast<const CFObject*>(ref); }

// The value behind a reference as kind T, or null when the reference is null or another kind.
template <class T>
const T* ObjectAs(CFTypeRef ref) {
  const CFObject* object = ObjectFromRef(ref);
  if (object == nullptr || object->TypeID() != T::kTypeID) return nullptr;
  return static_cast<const T*>(object);
}

template <class T>
T* MutableObjectAs(CFTypeRef ref) {
  return const_cast<T*>(ObjectAs<T>(ref));
}

// The public reference of a value, of any of the opaque reference types.
template <class Ref>
Ref RefOf(const CFObject* object) {
  return reinterpret_cast<Ref>(const_cast<void*>(static_cast<const void*>(object)));
}

bool ObjectsEqual(const CFObject* a, const CFObject* b);

// Owns one reference to a value and releases it when it goes out of scope.
class CFHolder {
 public:
  CFHolder() = default;
  explicit CFHolder(const CFObject* object) : fObject(object) {}
  ~CFHolder() {
    if (fObject != nullptr) fObject->Release();
  }
  CFHolder(const CFHolder&) = delete;
  CFHolder& operator=(const CFHolder&) = delete;
  CFHolder(CFHolder&& other) noexcept : fObject(other.fObject) { other.fObject = nullptr; }
  CFHolder& operator=(CFHolder&& other) noexcept {
    if (this != &other) {
      if (fObject != nullptr) fObject->Release();
      fObject = other.fObject;
      other.fObject = nullptr;
    }
    return *this;
  }

  const CFObject* Get() const { return fObject; }
  const CFObject* Detach() {
    const CFObject* object = fObject;
    fObject = nullptr;
    return object;
  }

 private:
  const CFObject* fObject = nullptr;
};

}  // namespace qel::platform
