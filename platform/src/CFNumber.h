// Internal to the platform: numbers (a 64-bit integer or a double) and the two static
// booleans.
#pragma once

#include "CFBase.h"

#include <cstdint>

namespace qel::platform {

class CFNumberObject final : public CFObject {
 public:
  static constexpr CFTypeID kTypeID = kCFTypeIDNumber;

  // May throw std::bad_alloc.
  static CFNumberObject* FromInteger(int64_t value);
  static CFNumberObject* FromDouble(double value);

  // The value as the type asked for; false when the type is unknown or the value changes in
  // the conversion (it is still written, truncated or clamped).
  bool GetValue(CFNumberType type, void* valuePtr) const;

  bool Equals(const CFObject& other) const override;
  size_t Hash() const override;

 private:
  CFNumberObject(bool isInteger, int64_t integer, double real);

  const bool fIsInteger;
  const int64_t fInteger;
  const double fReal;
};

class CFBooleanObject final : public CFObject {
 public:
  static constexpr CFTypeID kTypeID = kCFTypeIDBoolean;

  explicit CFBooleanObject(bool value) : CFObject(kTypeID, TLifetime::kStatic), fValue(value) {}
  bool Value() const { return fValue; }

  static const CFBooleanObject& Of(bool value);

 private:
  const bool fValue;
};

}  // namespace qel::platform
