// Reference counting, type ids and equality, common to every CoreFoundation value.
#include "CFBase.h"

#include "LiveCounts.h"

#include <functional>

namespace qel::platform {

namespace {
// What CFGetRetainCount reports for the static values, which no release can free.
constexpr CFIndex kStaticRetainCount = 0x7FFFFFFF;
}  // namespace

CFObject::CFObject(CFTypeID typeID, TLifetime lifetime) : fTypeID(typeID), fLifetime(lifetime) {
  if (fLifetime == TLifetime::kCounted) gLiveCFObjects.fetch_add(1, std::memory_order_relaxed);
}

CFObject::~CFObject() {
  if (fLifetime == TLifetime::kCounted) gLiveCFObjects.fetch_sub(1, std::memory_order_relaxed);
}

void CFObject::Retain() const {
  if (fLifetime == TLifetime::kStatic) return;
  fRetainCount.fetch_add(1, std::memory_order_relaxed);
}

void CFObject::Release() const {
  if (fLifetime == TLifetime::kStatic) return;
  // acq_rel: the thread that frees the value sees every write made before the other releases.
  if (fRetainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CFIndex CFObject::RetainCount() const {
  if (fLifetime == TLifetime::kStatic) return kStaticRetainCount;
  return fRetainCount.load(std::memory_order_relaxed);
}

size_t CFObject::Hash() const { return std::hash<const void*>()(this); }

bool ObjectsEqual(const CFObject* a, const CFObject* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->TypeID() != b->TypeID()) return false;
  return a->Equals(*b);
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf != nullptr) ObjectFromRef(cf)->Retain();
  return cf;
}

QEL_EXPORT void CFRelease(CFTypeRef cf) {
  if (cf != nullptr) ObjectFromRef(cf)->Release();
}

QEL_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf) { return cf != nullptr ? ObjectFromRef(cf)->RetainCount() : 0; }

QEL_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf) { return cf != nullptr ? ObjectFromRef(cf)->TypeID() : 0; }

QEL_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  try {
    return ObjectsEqual(ObjectFromRef(a), ObjectFromRef(b)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
}
