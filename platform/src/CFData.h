// Internal to the platform: data values, each a copy of some bytes made at creation.
#pragma once

#include "CFBase.h"

#include <vector>

namespace qel::platform {

class CFDataObject final : public CFObject {
 public:
  static constexpr CFTypeID kTypeID = kCFTypeIDData;

  // A copy of length bytes; may throw std::bad_alloc.
  CFDataObject(const UInt8* bytes, size_t length) : CFObject(kTypeID), fBytes(bytes, bytes + length) {}
  const std::vector<UInt8>& Bytes() const { return fBytes; }

  bool Equals(const CFObject& other) const override;
  size_t Hash() const override;

 private:
  const std::vector<UInt8> fBytes;
};

}  // namespace qel::platform
