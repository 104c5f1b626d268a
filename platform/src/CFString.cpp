// Strings: made from ASCII, UTF-8 or Mac Roman C strings, kept as UTF-8, written back in any
// of the three, and compared by code point with or without letter case.
#include "CFString.h"

#include "CFStringEncoding.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace qel::platform {

CFStringObject::CFStringObject(std::string text)
    : CFObject(kTypeID), fText(std::move(text)), fLength(static_cast<CFIndex>(UTF16Length(fText))) {}

bool CFStringObject::Equals(const CFObject& other) const {
  return fText == static_cast<const CFStringObject&>(other).fText;
}

size_t CFStringObject::Hash() const { return std::hash<std::string>()(fText); }

CFStringObject* CFStringObject::FromUTF8(std::string_view utf8) {
  // A length must fit in a CFIndex.
  if (utf8.size() > static_cast<size_t>(INT32_MAX) || !IsValidUTF8(utf8)) return nullptr;
  return new CFStringObject(std::string(utf8));
}

namespace {

CFStringObject* CreateFromCString(const char* cStr, CFStringEncoding encoding) {
  if (cStr == nullptr) return nullptr;
  std::string_view bytes(cStr);
  switch (encoding) {
    case kCFStringEncodingASCII: return IsASCII(bytes) ? CFStringObject::FromUTF8(bytes) : nullptr;
    case kCFStringEncodingUTF8: return CFStringObject::FromUTF8(bytes);
    case kCFStringEncodingMacRoman: return CFStringObject::FromUTF8(MacRomanToUTF8(bytes));
    default: return nullptr;
  }
}

// The text in the encoding asked for; false when it has no such form.
bool Encode(const CFStringObject& s, CFStringEncoding encoding, std::string& out) {
  switch (encoding) {
    case kCFStringEncodingASCII:
      if (!IsASCII(s.Text())) return false;
      out = s.Text();
      return true;
    case kCFStringEncodingUTF8: out = s.Text(); return true;
    case kCFStringEncodingMacRoman: return UTF8ToMacRoman(s.Text(), out);
    default: return false;
  }
}

}  // namespace
}  // namespace qel::platform

using namespace qel::platform;

extern "C" {

QEL_EXPORT CFTypeID CFStringGetTypeID(void) { return CFStringObject::kTypeID; }

QEL_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  try {
    return RefOf<CFStringRef>(CreateFromCString(cStr, encoding));
  } catch (...) {
    return nullptr;
  }
}

QEL_EXPORT CFIndex CFStringGetLength(CFStringRef s) {
  const CFStringObject* string = ObjectAs<CFStringObject>(s);
  return string != nullptr ? string->Length() : 0;
}

QEL_EXPORT Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (buffer == nullptr || bufferSize <= 0) return 0;
  buffer[0] = '\0';  // a failed conversion leaves an empty string, never a partial one
  const CFStringObject* string = ObjectAs<CFStringObject>(s);
  if (string == nullptr) return 0;
  try {
    std::string encoded;
    if (!Encode(*string, encoding, encoded)) return 0;
    if (encoded.size() >= static_cast<size_t>(bufferSize)) return 0;
    std::memcpy(buffer, encoded.data(), encoded.size());
    buffer[encoded.size()] = '\0';
    return 1;
  } catch (...) {
    return 0;
  }
}

QEL_EXPORT const char* CFStringGetCStringPtr(CFStringRef s, CFStringEncoding encoding) {
  const CFStringObject* string = ObjectAs<CFStringObject>(s);
  if (string == nullptr) return nullptr;
  // The stored UTF-8 bytes are the text in ASCII and Mac Roman too when all of it is ASCII.
  switch (encoding) {
    case kCFStringEncodingUTF8: return string->Text().c_str();
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman: return IsASCII(string->Text()) ? string->Text().c_str() : nullptr;
    default: return nullptr;
  }
}

QEL_EXPORT CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
  const CFStringObject* left = ObjectAs<CFStringObject>(a);
  const CFStringObject* right = ObjectAs<CFStringObject>(b);
  // Something that is not a string orders before every string.
  if (left == nullptr || right == nullptr) {
    if (left == right) return kCFCompareEqualTo;
    return left == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan;
  }
  return CompareUTF8(left->Text(), right->Text(), (options & kCFCompareCaseInsensitive) != 0);
}
}
