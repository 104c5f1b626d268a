// Internal to the platform: the string value. It holds valid UTF-8 text and its length in
// UTF-16 units, fixed at creation.
#pragma once

#include "CFBase.h"

#include <string>
#include <string_view>

namespace qel::platform {

class CFStringObject final : public CFObject {
 public:
  static constexpr CFTypeID kTypeID = kCFTypeIDString;

  const std::string& Text() const { return fText; }
  CFIndex Length() const { return fLength; }

  bool Equals(const CFObject& other) const override;
  size_t Hash() const override;

  // A new string over UTF-8 text, or null when the text is not valid UTF-8. May throw
  // std::bad_alloc.
  static CFStringObject* FromUTF8(std::string_view utf8);

 private:
  explicit CFStringObject(std::string text);

  std::string fText;
  CFIndex fLength;
};

}  // namespace qel::platform
