// Numbers and booleans. A number keeps a 64-bit integer or a double; reading it as another
// type converts without undefined behaviour, clamping what does not fit and saying so.
#include "CFNumber.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace qel::platform {
namespace {

// A power of two, hence exact as a double. INT64_MAX is not: converted to double it rounds up to
// this number, so it could not serve as the bound.
constexpr double kTwoTo63 = 9223372036854775808.0;

// The double truncated to a 64-bit integer, clamped at the ends (NaN gives 0); true when exact.
bool DoubleToInt64(double value, int64_t& out) {
  if (std::isnan(value)) {
    out = 0;
    return false;
  }
  // The upper test includes the bound and the lower one does not, since -2^63 fits in an int64_t
  // and 2^63 does not.
  if (value >= kTwoTo63) {
    out = INT64_MAX;
    return false;
  }
  if (value < -kTwoTo63) {
    out = INT64_MIN;
    return false;
  }
  // The cast is defined only because NaN and out-of-range values have already returned. It drops
  // the fraction: 2.5 gives 2, and comparing 2.0 with 2.5 reports the loss.
  out = static_cast<int64_t>(value);
  return static_cast<double>(out) == value;
}

bool Int64ToInt32(int64_t value, SInt32& out) {
  if (value > INT32_MAX) {
    out = INT32_MAX;
    return false;
  }
  if (value < INT32_MIN) {
    out = INT32_MIN;
    return false;
  }
  out = static_cast<SInt32>(value);
  return true;
}

bool Int64ToDouble(int64_t value, double& out) {
  out = static_cast<double>(value);
  int64_t back = 0;
  // The trip back finds rounding: 9007199254740993 becomes 9007199254740992.0 and returns one
  // lower. The result of DoubleToInt64 matters too: INT64_MAX rounds up to 2^63 and is clamped
  // back to INT64_MAX, which would look exact by comparison alone.
  return DoubleToInt64(out, back) && back == value;
}

}  // namespace

CFNumberObject::CFNumberObject(bool isInteger, int64_t integer, double real)
    : CFObject(kTypeID), fIsInteger(isInteger), fInteger(integer), fReal(real) {}

// The form not in use is filled with zero, and fIsInteger decides which one counts. The new value
// carries one reference, owned by the caller.
CFNumberObject* CFNumberObject::FromInteger(int64_t value) { return new CFNumberObject(true, value, 0.0); }

CFNumberObject* CFNumberObject::FromDouble(double value) { return new CFNumberObject(false, 0, value); }

bool CFNumberObject::GetValue(CFNumberType type, void* valuePtr) const {
  if (valuePtr == nullptr) return false;
  switch (type) {
    case kCFNumberSInt32Type: {
      int64_t wide = fInteger;
      bool exact = fIsInteger || DoubleToInt64(fReal, wide);
      SInt32 narrow = 0;
      // Int64ToInt32 stands first so that it runs, and sets narrow, even when the first step
      // already lost something. 2.5 writes 2 and 1e10 writes 2147483647, both returning false.
      exact = Int64ToInt32(wide, narrow) && exact;
      // Copied bytewise, so valuePtr needs no particular alignment, only room for the type asked
      // for.
      std::memcpy(valuePtr, &narrow, sizeof narrow);
      return exact;
    }
    case kCFNumberSInt64Type: {
      int64_t wide = fInteger;
      bool exact = fIsInteger || DoubleToInt64(fReal, wide);
      std::memcpy(valuePtr, &wide, sizeof wide);
      return exact;
    }
    case kCFNumberDoubleType: {
      double real = fReal;
      bool exact = !fIsInteger || Int64ToDouble(fInteger, real);
      std::memcpy(valuePtr, &real, sizeof real);
      return exact;
    }
    // An unknown type writes nothing, unlike an inexact conversion.
    default: return false;
  }
}

// Numbers are equal when their values are, whichever form holds them: 3 equals 3.0.
bool CFNumberObject::Equals(const CFObject& other) const {
  const auto& that = static_cast<const CFNumberObject&>(other);
  if (fIsInteger && that.fIsInteger) return fInteger == that.fInteger;
  // NaN equals no other number here, though ObjectsEqual still finds a NaN object equal to itself
  // by address.
  if (!fIsInteger && !that.fIsInteger) return fReal == that.fReal;
  const CFNumberObject& integer = fIsInteger ? *this : that;
  const CFNumberObject& real = fIsInteger ? that : *this;
  int64_t asInteger = 0;
  // Mixed forms are compared as integers, because as doubles 9007199254740993 and
  // 9007199254740992.0 would seem equal. A real with a fraction or out of range fails the
  // conversion and so equals no integer.
  return DoubleToInt64(real.fReal, asInteger) && asInteger == integer.fInteger;
}

size_t CFNumberObject::Hash() const {
  int64_t asInteger = fInteger;
  // A real that is exactly an integer must hash as that integer, since Equals makes 3 and 3.0 the
  // same dictionary key. It also gives 0.0 and -0.0 one hash.
  if (fIsInteger || DoubleToInt64(fReal, asInteger)) return std::hash<int64_t>()(asInteger);
  return std::hash<double>()(fReal);
}

// Made once and never destroyed, so that a value released during exit can still let go of them.
const CFBooleanObject& CFBooleanObject::Of(bool value) {
  // Booleans inherit equality by identity, so each truth value needs one shared object.
  // Initialisation of a local static is thread-safe and happens on first use.
  static const CFBooleanObject* sTrue = new CFBooleanObject(true);
  static const CFBooleanObject* sFalse = new CFBooleanObject(false);
  return value ? *sTrue : *sFalse;
}

}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

// Going through Of ensures the objects exist here, whatever other static initialisers have run.
const CFBooleanRef kCFBooleanTrue = RefOf<CFBooleanRef>(&CFBooleanObject::Of(true));
const CFBooleanRef kCFBooleanFalse = RefOf<CFBooleanRef>(&CFBooleanObject::Of(false));

QEL_EXPORT CFTypeID CFNumberGetTypeID(void) { return CFNumberObject::kTypeID; }
QEL_EXPORT CFTypeID CFBooleanGetTypeID(void) { return CFBooleanObject::kTypeID; }

QEL_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
  if (valuePtr == nullptr) return nullptr;
  try {
    switch (type) {
      case kCFNumberSInt32Type: {
        SInt32 value = 0;
        std::memcpy(&value, valuePtr, sizeof value);
        // A 32-bit value is widened, so it equals the same number created from 64 bits.
        return RefOf<CFNumberRef>(CFNumberObject::FromInteger(value));
      }
      case kCFNumberSInt64Type: {
        SInt64 value = 0;
        std::memcpy(&value, valuePtr, sizeof value);
        return RefOf<CFNumberRef>(CFNumberObject::FromInteger(value));
      }
      case kCFNumberDoubleType: {
        double value = 0;
        std::memcpy(&value, valuePtr, sizeof value);
        return RefOf<CFNumberRef>(CFNumberObject::FromDouble(value));
      }
      default: return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}

QEL_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
  const CFNumberObject* object = ObjectAs<CFNumberObject>(number);
  // A result of 0 does not mean the output is untouched: an inexact conversion has still written
  // its truncated, rounded or clamped value.
  return object != nullptr && object->GetValue(type, valuePtr) ? 1 : 0;
}

QEL_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const CFBooleanObject* object = ObjectAs<CFBooleanObject>(boolean);
  // Null or a value of another kind reads as 0, the same as false.
  return object != nullptr && object->Value() ? 1 : 0;
}
}
