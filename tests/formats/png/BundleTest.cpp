// QelPng.bundle as it is built: its information dictionary declares the PNG document types,
// and its executable exports exactly the entry points and the decoder services, no C++ names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <qelplatform/CoreFoundation.h>

#include "PluginBundle.h"

namespace {

// Owns one CF reference.
class TCFRef {
 public:
  // Takes over a reference the caller owns, such as one from a Create function. A value from a Get
  // function is borrowed, and wrapping it would release it once too often.
  explicit TCFRef(CFTypeRef ref) : fRef(ref) {}
  ~TCFRef() {
    // CFRelease must not be given null.
    if (fRef != nullptr) CFRelease(fRef);
  }
  TCFRef(const TCFRef&) = delete;
  TCFRef& operator=(const TCFRef&) = delete;
  CFTypeRef Get() const { return fRef; }

 private:
  CFTypeRef fRef;
};

std::string StringValue(CFTypeRef value) {
  // A missing value or one of another type reads as "", so a wrong dictionary shows up as a failed
  // comparison and not as a crash.
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return "";
  char text[256] = {};
  // Fails when the text does not fit in the buffer with its terminator, which also gives "".
  if (!CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text, kCFStringEncodingUTF8)) return "";
  return text;
}

CFTypeRef InfoValue(CFBundleRef bundle, const char* key) {
  TCFRef name(CFStringCreateWithCString(nullptr, key, kCFStringEncodingASCII));
  // The result is borrowed from the bundle's dictionary: callers must not release it, nor use it
  // after the bundle is gone. Only the key is released here.
  return CFBundleGetValueForInfoDictionaryKey(bundle, static_cast<CFStringRef>(name.Get()));
}

std::set<std::string> Strings(CFTypeRef array) {
  std::set<std::string> out;
  if (array == nullptr || CFGetTypeID(array) != CFArrayGetTypeID()) return out;
  CFArrayRef list = static_cast<CFArrayRef>(array);
  // The set drops order and duplicates, and an element that is not a string goes in as "", which
  // then spoils an exact comparison.
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) out.insert(StringValue(CFArrayGetValueAtIndex(list, i)));
  return out;
}

TEST(PngBundle, InfoDictionaryDeclaresThePngDocumentTypes) {
  const std::string path = BuiltBundlePath("QelPng");
  CFBundleRef bundle = QelBundleCreateFromPath(path.c_str());
  ASSERT_NE(bundle, nullptr) << QelBundleLastError();
  // Releases the bundle on each way out, including an ASSERT that returns early. It has to outlive
  // the values borrowed below.
  TCFRef owner(bundle);

  EXPECT_EQ(StringValue(InfoValue(bundle, "CFBundleExecutable")), "QelPng");
  EXPECT_EQ(StringValue(InfoValue(bundle, "CFBundlePackageType")), "BNDL");
  EXPECT_EQ(StringValue(InfoValue(bundle, "CFBundleName")), "QelPng");
  EXPECT_FALSE(StringValue(InfoValue(bundle, "CFBundleIdentifier")).empty());
  EXPECT_TRUE(std::ifstream(path + "/Contents/Linux/QelPng.so").good());

  CFTypeRef types = InfoValue(bundle, "CFBundleDocumentTypes");
  // The type is checked before the casts below, and with ASSERT, since the loop cannot run on
  // anything but an array.
  ASSERT_TRUE(types != nullptr && CFGetTypeID(types) == CFArrayGetTypeID());
  std::set<std::string> mimeTypes;
  std::set<std::string> extensions;
  // Gathers the types of all entries into one set each, so it does not matter how the dictionary
  // spreads them over its entries.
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
  // Takes the first word directly before a parenthesis after QEL_EXPORT. Excluding semicolons
  // keeps a match within one declaration, so a variable does not run on into the function after
  // it.
  const std::regex function(R"(QEL_EXPORT[^;]*?\b(\w+)\s*\()");
  const std::regex variable(R"(QEL_EXPORT\s+extern\s+\w+\s+(\w+)\s*;)");
  for (const char* header : {"/include/qel/QelPluginHost.h", "/include/qel/QelDecoderServices.h"}) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + header);
    std::stringstream text;
    text << in.rdbuf();
    // The match iterators point into this string, so it needs a name that outlives the loops.
    const std::string source = text.str();
    EXPECT_FALSE(source.empty()) << header;
    for (const std::regex& pattern : {function, variable})
      for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it) names.insert((*it)[1]);
  }
  return names;
}

std::set<std::string> DynamicSymbols(const std::string& library, const char* which) {
  std::set<std::string> names;
  const std::string command = std::string("nm -D ") + which + " '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty set also stands for a command that could not be started, so callers check for names
  // they expect before they trust an absence.
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // The name is the last word whether or not an address comes before it, so defined and
    // undefined symbols parse alike. A version suffix is cut off: name@VERSION becomes name, and
    // without an @ the whole word stays.
    if (!words.empty()) names.insert(words.back().substr(0, words.back().find('@')));
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return names;
}

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  return DynamicSymbols(library, "--defined-only");
}

TEST(PngBundle, ExecutableExportsExactlyTheDeclaredCNames) {
  const std::set<std::string> declared = DeclaredExports();
  // Samples functions and the variable, from both headers, so that a pattern that no longer
  // matches stops the test here.
  ASSERT_TRUE(declared.count("QelPluginMakeNewObject") && declared.count("gPluginResForkRefNum") &&
              declared.count("MakeImageFromPngData") && declared.count("RGBSampleTo16bitGWorld"));
  std::vector<std::string> bundles = {"QelPng"};
#ifdef QEL_PNG_INFLATE_ISAL
  bundles.push_back("QelPngZlib");  // the bundle over the system's zlib, built beside it
#endif
  for (const std::string& bundle : bundles) {
    const std::string library = BuiltBundlePath(bundle.c_str()) + "/Contents/Linux/" + bundle + ".so";
    SCOPED_TRACE(library);
    const std::set<std::string> exported = DefinedDynamicSymbols(library);
    // With no names the loop below would pass without checking anything.
    ASSERT_FALSE(exported.empty());
    for (std::string name : exported) {
      // AddressSanitizer adds an "__odr_asan." twin for each exported global.
      const std::string odrPrefix = "__odr_asan.";
      // Stripping the prefix makes the twin count as the global it belongs to, so
      // __odr_asan.gPluginResForkRefNum is looked up as gPluginResForkRefNum.
      if (name.rfind(odrPrefix, 0) == 0) name.erase(0, odrPrefix.size());
      // Mangled C++ names begin with _Z under the Itanium ABI.
      EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ name exported: " << name;
      EXPECT_TRUE(declared.count(name)) << "exported but not declared: " << name;
    }
    // The other direction: together the two loops require the sets to be equal.
    for (const std::string& name : declared) EXPECT_TRUE(exported.count(name)) << "declared but not exported: " << name;
  }
}

// The bundle over ISA-L carries libpng and its zlib interface inside, hidden: it asks the
// process for no libpng or zlib name and needs neither shared library, so another libpng or
// the host's zlib in the same process is never called in their place, nor calls into it.
#ifdef QEL_PNG_INFLATE_ISAL
TEST(PngBundle, OverIsalAsksTheProcessForNoLibpngOrZlibName) {
  const std::string library = BuiltBundlePath("QelPng") + "/Contents/Linux/QelPng.so";
  const std::set<std::string> wanted = DynamicSymbols(library, "--undefined-only");
  // Shows that the symbol list was really read, as the checks below look only for absent names and
  // would pass on an empty set.
  ASSERT_TRUE(wanted.count("isal_inflate")) << "the bundle does not inflate through ISA-L";
  for (const std::string& name : wanted) {
    EXPECT_NE(name.rfind("png_", 0), 0u) << name;
    // Compared as whole names, because isal_inflate contains inflate and is wanted.
    for (const char* zlibName : {"inflate", "inflateInit2_", "inflateReset", "inflateReset2", "inflateEnd",
                                 "inflateValidate", "crc32", "adler32", "deflate", "zlibVersion"})
      EXPECT_NE(name, zlibName);
  }
  // The dynamic section lists the shared libraries the bundle needs, which the symbol names alone
  // do not show.
  FILE* pipe = popen(("readelf -d '" + library + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamic;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) dynamic += line;
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_NE(dynamic.find("libisal"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libpng"), std::string::npos) << dynamic;
  // The dot keeps other libraries whose names begin with libz, such as libzstd, from matching.
  EXPECT_EQ(dynamic.find("libz."), std::string::npos) << dynamic;
}
#endif

}  // namespace
