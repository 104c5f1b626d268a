// The document types that the bundle declares in its information dictionary: an array
// "CFBundleDocumentTypes" of dictionaries, each with arrays of MIME types and extensions.
#include "plugin/QelPlugin.h"

namespace {

// Owns one platform value and releases it when the scope ends.
class StCFReleaser {
 public:
  explicit StCFReleaser(CFTypeRef value) : fValue(value) {}
  ~StCFReleaser() {
    // CFRelease must not be given null, so an owner can be built around a failed creation before
    // the result is checked.
    if (fValue != nullptr) CFRelease(fValue);
  }
  // A copy would release the same reference a second time.
  StCFReleaser(const StCFReleaser&) = delete;
  StCFReleaser& operator=(const StCFReleaser&) = delete;

 private:
  CFTypeRef fValue;
};

CFStringRef MakeASCIIString(const char* text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingASCII);
}

// The null test has to come first, because CFGetTypeID cannot take a null reference.
bool IsOfType(CFTypeRef value, CFTypeID type) { return value != nullptr && CFGetTypeID(value) == type; }

}  // namespace

Boolean QelPlugin::CanHandleMimeType(const char* mimeType) {
  return DeclaresDocumentType(mimeType, "CFBundleTypeMIMETypes");
}

Boolean QelPlugin::CanHandleFileExtension(const char* extension) {
  return DeclaresDocumentType(extension, "CFBundleTypeExtensions");
}

Boolean QelPlugin::DeclaresDocumentType(const char* value, const char* key) {
  if (fBundle == nullptr || value == nullptr) return 0;
  CFStringRef wanted = MakeASCIIString(value);
  if (wanted == nullptr) return 0;  // not ASCII: no declared type can match
  StCFReleaser wantedOwner(wanted);

  CFStringRef typesKey = MakeASCIIString("CFBundleDocumentTypes");
  // Both owners stand before the shared null check, so if only one string could be made, the early
  // return still releases it.
  StCFReleaser typesKeyOwner(typesKey);
  CFStringRef listKey = MakeASCIIString(key);
  StCFReleaser listKeyOwner(listKey);
  if (typesKey == nullptr || listKey == nullptr) return 0;

  // The value is borrowed from the bundle and not released here. Its type is checked before the
  // cast because a property list can hold another type under this key.
  CFTypeRef types = CFBundleGetValueForInfoDictionaryKey(fBundle, typesKey);
  if (!IsOfType(types, CFArrayGetTypeID())) return 0;
  CFArrayRef typeArray = static_cast<CFArrayRef>(types);
  const CFIndex typeCount = CFArrayGetCount(typeArray);
  for (CFIndex i = 0; i < typeCount; ++i) {
    CFTypeRef type = CFArrayGetValueAtIndex(typeArray, i);
    // A malformed entry is passed over without ending the search, so later entries can still
    // match.
    if (!IsOfType(type, CFDictionaryGetTypeID())) continue;
    CFTypeRef list = CFDictionaryGetValue(static_cast<CFDictionaryRef>(type), listKey);
    if (!IsOfType(list, CFArrayGetTypeID())) continue;
    CFArrayRef names = static_cast<CFArrayRef>(list);
    const CFIndex nameCount = CFArrayGetCount(names);
    for (CFIndex j = 0; j < nameCount; ++j) {
      CFTypeRef name = CFArrayGetValueAtIndex(names, j);
      // Apart from case the whole string has to match: "JPG" finds "jpg", but ".jpg" does not,
      // since no dot is stripped.
      if (IsOfType(name, CFStringGetTypeID()) &&
          CFStringCompare(static_cast<CFStringRef>(name), wanted, kCFCompareCaseInsensitive) == kCFCompareEqualTo)
        return 1;
    }
  }
  return 0;
}
