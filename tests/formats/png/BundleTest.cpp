// QelPng.bundle as it is built: its information dictionary declares the PNG document types,
// and its executable exports exactly the entry points and the decoder services, no C++ names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <qelplatform/CoreFoundation.h>

#include "PluginBundle.h"

namespace {

// Owns one CF reference.
class TCFRef {
 public:
  explicit TCFRef(CFTypeRef ref) : fRef(ref) {}
  ~TCFRef() {
    if (fRef != nullptr) CFRelease(fRef);
  }
  TCFRef(const TCFRef&) = delete;
  TCFRef& operator=(const TCFRef&) = delete;
  CFTypeRef Get() const { return fRef; }

 private:
  CFTypeRef fRef;
};

std::string StringValue(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return "";
  char text[256] = {};
  if (!CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text, kCFStringEncodingUTF8)) return "";
  return text;
}

CFTypeRef InfoValue(CFBundleRef bundle, const char* key) {
  TCFRef name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII));
  return CFBundleGetValueForInfoDictionaryKey(bundle, static_cast<CFStringRef>(name.Get()));
}

std::set<std::string> Strings(CFTypeRef array) {
  std::set<std::string> out;
  if (array == nullptr || CFGetTypeID(array) != CFArrayGetTypeID()) return out;
  CFArrayRef list = static_cast<CFArrayRef>(array);
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) out.insert(StringValue(CFArrayGetValueAtIndex(list, i)));
  return out;
}

TEST(PngBundle, InfoDictionaryDeclaresThePngDocumentTypes) {
  const std::string path = BuiltBundlePath("QelPng");
  CFBundleRef bundle = QelBundleCreateFromPath(path.c_str());
  ASSERT_NE(bundle, nullptr) << QelBundleLastError();
  TCFRef owner(bundle);

  EXPECT_EQ(StringValue(InfoValue(bundle, "CFBundleExecutable")), "QelPng");
  EXPECT_EQ(StringValue(InfoValue(bundle, "CFBundlePackageType")), "BNDL");
  EXPECT_EQ(StringValue(InfoValue(bundle, "CFBundleName")), "QelPng");
  EXPECT_FALSE(StringValue(InfoValue(bundle, "CFBundleIdentifier")).empty());
  EXPECT_TRUE(std::ifstream(path + "/Contents/Linux/QelPng.so").good());

  CFTypeRef types = InfoValue(bundle, "CFBundleDocumentTypes");
  ASSERT_TRUE(types != nullptr && CFGetTypeID(types) == CFArrayGetTypeID());
  std::set<std::string> mimeTypes;
  std::set<std::string> extensions;
  for (CFIndex i = 0; i < CFArrayGetCount(static_cast<CFArrayRef>(types)); ++i) {
    CFTypeRef type = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(types), i);
    ASSERT_EQ(CFGetTypeID(type), CFDictionaryGetTypeID());
    TCFRef mimeKey(CFStringCreateWithCString(nullptr, "CFBundleTypeMIMETypes", kCFStringEncodingASCII));
    TCFRef extensionKey(CFStringCreateWithCString(nullptr, "CFBundleTypeExtensions", kCFStringEncodingASCII));
    for (const std::string& s : Strings(CFDictionaryGetValue(static_cast<CFDictionaryRef>(type), mimeKey.Get())))
      mimeTypes.insert(s);
    for (const std::string& s : Strings(CFDictionaryGetValue(static_cast<CFDictionaryRef>(type), extensionKey.Get())))
      extensions.insert(s);
  }
  EXPECT_EQ(mimeTypes, (std::set<std::string>{"image/png", "image/x-png"}));
  EXPECT_EQ(extensions, std::set<std::string>{"png"});
}

// The exported names the public headers declare: the entry points and gPluginResForkRefNum
// (QelPluginHost.h) and the decoder services (QelDecoderServices.h).
std::set<std::string> DeclaredExports() {
  std::set<std::string> names;
  const std::regex function(R"(QEL_EXPORT[^;]*?\b(\w+)\s*\()");
  const std::regex variable(R"(QEL_EXPORT\s+extern\s+\w+\s+(\w+)\s*;)");
  for (const char* header : {"/include/qel/QelPluginHost.h", "/include/qel/QelDecoderServices.h"}) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + header);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    EXPECT_FALSE(source.empty()) << header;
    for (const std::regex& pattern : {function, variable})
      for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it)
        names.insert((*it)[1]);
  }
  return names;
}

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

TEST(PngBundle, ExecutableExportsExactlyTheDeclaredCNames) {
  const std::set<std::string> declared = DeclaredExports();
  ASSERT_TRUE(declared.count("QelPluginMakeNewObject") && declared.count("gPluginResForkRefNum") &&
              declared.count("MakeImageFromPngData") && declared.count("RGBSampleTo16bitGWorld"));
  const std::set<std::string> exported = DefinedDynamicSymbols(BuiltBundlePath("QelPng") + "/Contents/Linux/QelPng.so");
  ASSERT_FALSE(exported.empty());
  for (std::string name : exported) {
    // AddressSanitizer adds an "__odr_asan." twin for each exported global.
    const std::string odrPrefix = "__odr_asan.";
    if (name.rfind(odrPrefix, 0) == 0) name.erase(0, odrPrefix.size());
    EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ name exported: " << name;
    EXPECT_TRUE(declared.count(name)) << "exported but not declared: " << name;
  }
  for (const std::string& name : declared) EXPECT_TRUE(exported.count(name)) << "declared but not exported: " << name;
}

}  // namespace
