// Bundles: reading XML and binary information dictionaries, loading the executable under
// Contents/Linux/ and finding its symbols, and refusing broken bundles with a message.
#include <qelplatform/CoreFoundation.h>
#include <qelplatform/QelPlatformHost.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using AddProc = int32_t (*)(int32_t, int32_t);

// The executable's name in the test module's own Info.plist. The refusal tests also use it as the
// content of lists whose root has the wrong type.
const char* const kModuleName = "PlatformTestModule";

// A platform string that is released at the end of the scope.
class StString {
 public:
  explicit StString(const char* text)
      : fString(CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8)) {}
  ~StString() {
    if (fString != nullptr) CFRelease(fString);
  }
  // A copy would hold the same reference and release it a second time, so copying is ruled out.
  StString(const StString&) = delete;
  StString& operator=(const StString&) = delete;
  // The reference is lent, not given: callers must not release it, and it is good only as long as
  // this object lives.
  CFStringRef Get() const { return fString; }

 private:
  CFStringRef fString;
};

enum class TFormat { kXml, kBinary };

// A property list built with libplist and written out in either format.
std::string Serialize(plist_t root, TFormat format) {
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == TFormat::kXml) {
    plist_to_xml(root, &bytes, &length);
  } else {
    plist_to_bin(root, &bytes, &length);
  }
  // The bytes are copied by length, since a binary list may contain zeros, and before the buffer
  // is handed back to libplist.
  std::string out(bytes, length);
  if (format == TFormat::kXml) {
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin_free(bytes);
  }
  // Serialize takes over the tree and frees it with all its children. Callers can therefore pass a
  // freshly built tree, but must not touch it afterwards.
  plist_free(root);
  return out;
}

// A binary list written by hand, for structures no writer makes: each object given as its
// bytes, with one-byte offsets and references; object 0 is the top.
std::string HandMadeBinaryList(const std::vector<std::string>& objects) {
  // The eight header bytes count towards the offsets, so the first object lies at offset 8.
  std::string out = "bplist00";
  std::string table;
  for (const std::string& object : objects) {
    // The offset is noted before the object is appended. It is kept in one byte, so every object
    // must start below 256; the largest list built here has 43 objects and ends at 134.
    table += static_cast<char>(out.size());
    out += object;
  }
  uint64_t tableOffset = out.size();
  out += table;
  // The trailer has 32 bytes: six left zero, the sizes of an offset and of a reference, then three
  // eight-byte numbers.
  std::string trailer(6, '\0');
  trailer += "\x01\x01";
  // Object count, index of the top object and position of the offset table, in that order and with
  // the high byte first.
  for (uint64_t value : {uint64_t{objects.size()}, uint64_t{0}, tableOffset}) {
    for (int shift = 56; shift >= 0; shift -= 8) trailer += static_cast<char>((value >> shift) & 0xFF);
  }
  return out + trailer;
}

// A binary list of a dictionary whose one value is `levels` arrays, each holding the next,
// with three-byte offsets and references, so that it can be deeper than one-byte ones allow.
std::string DeepBinaryList(uint32_t levels) {
  auto put3 = [](std::string& out, uint64_t v) {
    for (int shift = 16; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  std::string out = "bplist00";
  std::string table;
  // Must be called right before an object is written, as it records the current end of the output
  // as that object's offset. The order of the calls thus fixes the object numbers.
  auto begin = [&] { put3(table, out.size()); };
  begin();
  // Object 0 is a dictionary with one pair: its key is object 1 and its value object 2, the
  // outermost array.
  out += "\xD1";
  put3(out, 1);
  put3(out, 2);
  begin();
  out += "\x51k";
  for (uint32_t i = 0; i < levels; ++i) {
    begin();
    out += "\xA1";
    // The array of round i is object 2 + i and holds object 3 + i. With two levels, object 2 holds
    // 3 and 3 holds 4, the empty array written after the loop.
    put3(out, 3 + i);
  }
  // The empty array ends the chain, so the list is well formed and its depth is the only ground
  // for refusing it.
  begin();
  out += "\xA0";
  // The dictionary, its key and the empty array make three, plus one object for each level.
  const uint64_t count = 3 + uint64_t{levels};
  const uint64_t tableOffset = out.size();
  out += table;
  std::string trailer(6, '\0');
  trailer += "\x03\x03";
  for (uint64_t value : {count, uint64_t{0}, tableOffset}) {
    for (int shift = 56; shift >= 0; shift -= 8) trailer += static_cast<char>((value >> shift) & 0xFF);
  }
  return out + trailer;
}

// The dictionary takes over the string node, so freeing the dictionary frees both. The callers
// leave that to Serialize.
plist_t InfoNaming(const char* executable) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleExecutable", plist_new_string(executable));
  return dict;
}

// Gives each test a temporary folder of its own and checks that the count of live platform objects
// returns to its starting value. A test that stops at a failed ASSERT skips its releases, so a
// leak report from TearDown may just follow from the earlier failure.
class PlatformBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    fLiveAtStart = QelLiveCFObjectCount();
    std::string pattern = (fs::temp_directory_path() / "qel-bundle-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fDir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(fDir, ignored);
    // Strings held by StString in the test body are already gone here, because the body's scope
    // ends before TearDown runs.
    EXPECT_EQ(QelLiveCFObjectCount(), fLiveAtStart) << "values leaked or freed twice";
  }

  // A bundle directory with Contents/Linux/ and, unless null, this Info.plist.
  fs::path MakeBundle(const std::string& name, const std::string* infoPlist) {
    fs::path bundle = fDir / (name + ".bundle");
    fs::create_directories(bundle / "Contents" / "Linux");
    if (infoPlist != nullptr) WriteFile(bundle / "Contents" / "Info.plist", *infoPlist);
    return bundle;
  }
  // Lets callers pass a literal or a temporary. A plain nullptr still picks the pointer overload
  // above, which leaves Info.plist out; an empty string writes an empty file instead.
  fs::path MakeBundle(const std::string& name, const std::string& infoPlist) { return MakeBundle(name, &infoPlist); }

  static void WriteFile(const fs::path& path, const std::string& bytes) {
    // Creates missing folders on the way, so a case may put a file outside the folders that
    // MakeBundle prepares.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static void CopyModule(const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(QEL_TEST_MODULE_FILE, to, fs::copy_options::overwrite_existing);
  }
  // Shortens a copy; the built module itself stays whole for the other tests.
  static void CutModule(const fs::path& to, uintmax_t bytes) {
    CopyModule(to);
    fs::resize_file(to, bytes);
  }

  fs::path fDir;
  SInt32 fLiveAtStart = 0;
};

TEST_F(PlatformBundle, ReadsTheInformationDictionary) {
  CFBundleRef bundle = QelBundleCreateFromPath(QEL_TEST_MODULE_BUNDLE);
  ASSERT_NE(bundle, nullptr) << QelBundleLastError();
  // A successful call leaves an empty message, so a text found later belongs to a later failure.
  EXPECT_STREQ(QelBundleLastError(), "");
  EXPECT_EQ(CFGetTypeID(bundle), CFBundleGetTypeID());
  EXPECT_EQ(std::string(QelBundleGetPath(bundle)), fs::canonical(QEL_TEST_MODULE_BUNDLE).string());
  EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));

  CFDictionaryRef info = CFBundleGetInfoDictionary(bundle);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(CFDictionaryGetCount(info), 7) << "every entry but the date, which has no value type here";

  StString executableKey("CFBundleExecutable");
  // Looked-up values are borrowed from the bundle. Nothing but the bundle is released at the end,
  // and an extra release here would upset the count in TearDown.
  auto executable = static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, executableKey.Get()));
  ASSERT_NE(executable, nullptr);
  EXPECT_STREQ(CFStringGetCStringPtr(executable, kCFStringEncodingUTF8), kModuleName);

  // The document types, walked as the plug-in walks them.
  StString typesKey("CFBundleDocumentTypes");
  StString mimeKey("CFBundleTypeMIMETypes");
  // Written in capitals on purpose of the comparison below, which ignores case as MIME types
  // require.
  StString png("IMAGE/PNG");
  auto types = static_cast<CFArrayRef>(CFBundleGetValueForInfoDictionaryKey(bundle, typesKey.Get()));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(CFGetTypeID(types), CFArrayGetTypeID());
  ASSERT_EQ(CFArrayGetCount(types), 1);
  auto type = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(types, 0));
  ASSERT_EQ(CFGetTypeID(type), CFDictionaryGetTypeID());
  auto mimeTypes = static_cast<CFArrayRef>(CFDictionaryGetValue(type, mimeKey.Get()));
  ASSERT_NE(mimeTypes, nullptr);
  ASSERT_EQ(CFArrayGetCount(mimeTypes), 1);
  EXPECT_EQ(CFStringCompare(static_cast<CFStringRef>(CFArrayGetValueAtIndex(mimeTypes, 0)), png.Get(),
                            kCFCompareCaseInsensitive),
            kCFCompareEqualTo);

  StString integerKey("QelTestInteger");
  StString realKey("QelTestReal");
  StString flagKey("QelTestFlag");
  StString dataKey("QelTestData");
  SInt32 integer = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(info, integerKey.Get())),
                               kCFNumberSInt32Type, &integer));
  EXPECT_EQ(integer, -7);
  double real = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(info, realKey.Get())), kCFNumberDoubleType,
                               &real));
  // 2.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(real, 2.5);
  // The boolean is compared by address: a true value must be the shared constant, not an object of
  // its own.
  EXPECT_EQ(CFDictionaryGetValue(info, flagKey.Get()), kCFBooleanTrue);
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(info, dataKey.Get()));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(CFDataGetLength(data), 3);
  // The data starts with a zero byte, so it is compared by length; a string comparison would stop
  // at once.
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data), "\x00\x01\x02", 3), 0);

  StString missingKey("NoSuchKey");
  EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, missingKey.Get()), nullptr);
  CFRelease(bundle);
}

TEST_F(PlatformBundle, LoadsTheExecutableAndFindsSymbolsByName) {
  CFBundleRef bundle = QelBundleCreateFromPath(QEL_TEST_MODULE_BUNDLE);
  ASSERT_NE(bundle, nullptr) << QelBundleLastError();
  StString addName("QelTestModuleAdd");
  StString answerName("gQelTestModuleAnswer");
  StString unknownName("QelTestModuleNoSuchFunction");

  // A lookup does not load the executable by itself: it returns null and leaves a message.
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, addName.Get()), nullptr) << "nothing before loading";
  EXPECT_STRNE(QelBundleLastError(), "");

  ASSERT_TRUE(CFBundleLoadExecutable(bundle)) << QelBundleLastError();
  EXPECT_STREQ(QelBundleLastError(), "");
  EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
  EXPECT_TRUE(CFBundleLoadExecutable(bundle)) << "loading again is harmless";

  auto add = reinterpret_cast<AddProc>(CFBundleGetFunctionPointerForName(bundle, addName.Get()));
  ASSERT_NE(add, nullptr) << QelBundleLastError();
  EXPECT_EQ(add(2, 40), 42);
  auto answer = static_cast<const int32_t*>(CFBundleGetDataPointerForName(bundle, answerName.Get()));
  ASSERT_NE(answer, nullptr) << QelBundleLastError();
  EXPECT_EQ(*answer, 42);

  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, unknownName.Get()), nullptr);
  // The message must name the symbol, so that a host can report which one was not found.
  EXPECT_NE(std::string(QelBundleLastError()).find("QelTestModuleNoSuchFunction"), std::string::npos)
      << QelBundleLastError();
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, nullptr), nullptr);

  // One unload undoes both loads above, so loads of the same bundle are not counted. From here on
  // add and answer point into code and data that may be gone and must not be used.
  CFBundleUnloadExecutable(bundle);
  EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, addName.Get()), nullptr);
  CFBundleUnloadExecutable(bundle);  // unloading twice is harmless

  ASSERT_TRUE(CFBundleLoadExecutable(bundle)) << "a bundle loads again after unloading";
  EXPECT_NE(CFBundleGetFunctionPointerForName(bundle, addName.Get()), nullptr);
  CFBundleUnloadExecutable(bundle);
  CFRelease(bundle);
}

// Both property list formats, and both spellings of the executable's file.
TEST_F(PlatformBundle, FindsTheExecutableAsNamedOrWithSuffix) {
  // In the last case both spellings exist and only the exact name is a real module. A loader that
  // tried the suffix first would meet the text file and fail.
  struct TCase {
    const char* name;
    TFormat format;
    const char* executable;  // as the Info.plist names it
    const char* moduleFile;  // the module under Contents/Linux/
    const char* decoyFile;   // a file that is not a module, or null
  };
  const TCase cases[] = {
      {"xml, suffix added", TFormat::kXml, "Mod", "Mod.so", nullptr},
      {"binary, suffix added", TFormat::kBinary, "Mod", "Mod.so", nullptr},
      {"xml, named with suffix", TFormat::kXml, "Mod.so", "Mod.so", nullptr},
      {"binary, named without suffix", TFormat::kBinary, "Mod", "Mod", nullptr},
      {"the name as given comes first", TFormat::kXml, "Mod", "Mod", "Mod.so"},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The running index gives each case a folder of its own, so no module or list from an earlier
    // case can make a later one pass.
    fs::path dir = MakeBundle("Case" + std::to_string(index++), Serialize(InfoNaming(c.executable), c.format));
    CopyModule(dir / "Contents" / "Linux" / c.moduleFile);
    if (c.decoyFile != nullptr) WriteFile(dir / "Contents" / "Linux" / c.decoyFile, "not a module");

    CFBundleRef bundle = QelBundleCreateFromPath(dir.c_str());
    ASSERT_NE(bundle, nullptr) << QelBundleLastError();
    ASSERT_TRUE(CFBundleLoadExecutable(bundle)) << QelBundleLastError();
    StString addName("QelTestModuleAdd");
    auto add = reinterpret_cast<AddProc>(CFBundleGetFunctionPointerForName(bundle, addName.Get()));
    ASSERT_NE(add, nullptr);
    // Calling the function shows that the pointer leads to the module's code, which a check
    // against null cannot.
    EXPECT_EQ(add(-1, 1), 0);
    CFBundleUnloadExecutable(bundle);
    CFRelease(bundle);
  }
}

TEST_F(PlatformBundle, BrokenBundlesAreRefusedWithAMessage) {
  // 300 levels, each opened and closed, so the XML is well formed and only the depth can be the
  // reason for refusal.
  std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
  for (int i = 0; i < 300; ++i) deep += "<array>";
  for (int i = 0; i < 300; ++i) deep += "</array>";
  deep += "</dict></plist>";

  plist_t array = plist_new_array();
  plist_array_append_item(array, plist_new_string(kModuleName));
  const std::string arrayRoot = Serialize(array, TFormat::kXml);
  // A string at the root, though it is the right name, is no dictionary to look CFBundleExecutable
  // up in.
  const std::string stringRoot = Serialize(plist_new_string(kModuleName), TFormat::kBinary);
  const std::string notUtf8 =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
      "<string>Mod\xFF</string></dict></plist>";

  // A dictionary whose one value refers to itself.
  const std::string cycle = HandMadeBinaryList({"\xD1\x01\x02", "\x51k", "\xA1\x02"});
  // A dictionary over 40 levels of arrays, each holding the next level twice: a few hundred
  // bytes that stand for 2^41 values once every reference is copied out.
  std::vector<std::string> doubling = {"\xD1\x01\x02", "\x51k"};
  for (int level = 0; level < 40; ++level) {
    // The array about to be added gets the index size(), so size() + 1 is the object after it. The
    // first round adds object 2, which refers twice to object 3; the last adds object 41, which
    // refers to 42.
    char next = static_cast<char>(doubling.size() + 1);
    doubling.push_back(std::string("\xA2") + next + next);
  }
  // Object 42, a plain boolean, is what the innermost array refers to. Without it that reference
  // would point past the table, and the list could be refused for that instead of for its growth.
  doubling.push_back("\x08");
  const std::string expanding = HandMadeBinaryList(doubling);

  struct TCase {
    const char* name;
    // Called inside the loop, so each bundle is built just before it is opened and a failure while
    // building it is traced to its case.
    std::function<fs::path()> make;  // the path to open
  };
  const TCase cases[] = {
      {"no such directory", [&] { return fDir / "Missing.bundle"; }},
      {"a file, not a directory",
       [&] {
         WriteFile(fDir / "File.bundle", "plain file");
         return fDir / "File.bundle";
       }},
      {"no Info.plist", [&] { return MakeBundle("NoInfo", nullptr); }},
      {"Info.plist is a directory",
       [&] {
         fs::path dir = MakeBundle("InfoDir", nullptr);
         fs::create_directories(dir / "Contents" / "Info.plist");
         return dir;
       }},
      {"empty Info.plist", [&] { return MakeBundle("Empty", std::string()); }},
      {"malformed XML", [&] { return MakeBundle("Malformed", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"); }},
      {"binary garbage", [&] { return MakeBundle("Garbage", std::string("bplist00\x01\x02\x03\xFF\xFF", 13)); }},
      {"root is an array", [&] { return MakeBundle("ArrayRoot", arrayRoot); }},
      {"root is a string (binary)", [&] { return MakeBundle("StringRoot", stringRoot); }},
      {"text that is not UTF-8", [&] { return MakeBundle("NotUtf8", notUtf8); }},
      {"nesting deeper than any real list", [&] { return MakeBundle("Deep", deep); }},
      {"binary list that refers to itself", [&] { return MakeBundle("Cycle", cycle); }},
      {"binary list that expands without end", [&] { return MakeBundle("Expanding", expanding); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = c.make();
    CFBundleRef bundle = QelBundleCreateFromPath(path.c_str());
    EXPECT_EQ(bundle, nullptr);
    EXPECT_STRNE(QelBundleLastError(), "");
    // If a bundle is accepted against expectation, releasing it keeps the leak check from adding a
    // second failure.
    if (bundle != nullptr) CFRelease(bundle);
  }

  // A null path cannot be held in an fs::path, so it is tried outside the table, together with the
  // empty one.
  EXPECT_EQ(QelBundleCreateFromPath(nullptr), nullptr);
  EXPECT_STRNE(QelBundleLastError(), "");
  EXPECT_EQ(QelBundleCreateFromPath(""), nullptr);
  EXPECT_STRNE(QelBundleLastError(), "");
}

// Lists nested tens of thousands deep, still under the size limit, are refused with a message
// on a thread with a small stack (1 MiB), where following the nesting down the stack would
// overflow it.
TEST_F(PlatformBundle, DeeplyNestedListsAreRefusedOnASmallStack) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
  // Each level takes 7 bytes to open and 8 to close, so 60000 levels come to about 900000 bytes.
  for (int i = 0; i < 60000; ++i) xml += "<array>";
  for (int i = 0; i < 60000; ++i) xml += "</array>";
  xml += "</dict></plist>";
  struct TCase {
    const char* name;
    std::string infoPlist;
  };
  // The binary list needs four bytes for each array and three for its offset, about 700000 bytes
  // for 100000 levels.
  const TCase cases[] = {{"xml", xml}, {"binary", DeepBinaryList(100000)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct TRun {
      std::string path;
      bool refused = false;
      std::string message;
    } run{MakeBundle(std::string("Deep_") + c.name, c.infoPlist).string(), false, {}};
    // It captures nothing, so that it converts to the plain function pointer pthread_create wants;
    // input and results travel through the TRun behind arg. Plain pthreads are used because
    // std::thread offers no way to set the stack size.
    auto body = [](void* arg) -> void* {
      auto* r = static_cast<TRun*>(arg);
      CFBundleRef bundle = QelBundleCreateFromPath(r->path.c_str());
      r->refused = bundle == nullptr;
      // Copied on the thread that made the call and before the release, so no later call can
      // replace the text first.
      r->message = QelBundleLastError();
      if (bundle != nullptr) CFRelease(bundle);
      return nullptr;
    };
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1 << 20), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
    // The results in run may be read only after the join, which also keeps run alive for as long
    // as the thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(run.refused);
    // Asks for the depth message in particular: a refusal for bad syntax or size would not show
    // that the nesting was noticed.
    EXPECT_NE(run.message.find("nested too deeply"), std::string::npos) << run.message;
  }
}

TEST_F(PlatformBundle, ExecutablesThatCannotBeLoadedAreRefusedWithAMessage) {
  plist_t numberName = plist_new_dict();
  // The key is present but holds a number, which is a different failure from the key missing.
  plist_dict_set_item(numberName, "CFBundleExecutable", plist_new_uint(7));

  struct TCase {
    const char* name;
    std::string infoPlist;
    // Puts files into the finished bundle folder before it is opened; cases that need none do
    // nothing.
    std::function<void(const fs::path& bundle)> populate;
    const char* inMessage;  // a part the message must hold
  };
  // Each case expects a part of the message that fits its own cause, so a refusal for another
  // reason fails the test. The empty name gets a real module called .so, the file that adding the
  // suffix to nothing would lead to.
  const TCase cases[] = {
      {"no CFBundleExecutable", Serialize(plist_new_dict(), TFormat::kXml), [](const fs::path&) {},
       "CFBundleExecutable"},
      {"CFBundleExecutable is not a string", Serialize(numberName, TFormat::kBinary), [](const fs::path&) {},
       "CFBundleExecutable"},
      {"empty name", Serialize(InfoNaming(""), TFormat::kXml),
       [](const fs::path& b) { CopyModule(b / "Contents" / "Linux" / ".so"); }, "refused"},
      // A real module waits where each refused name leads: only the check keeps it from loading.
      {"name climbing out of Contents/Linux", Serialize(InfoNaming("../Mod"), TFormat::kXml),
       [](const fs::path& b) { CopyModule(b / "Contents" / "Mod.so"); }, "refused"},
      {"name with a folder", Serialize(InfoNaming("sub/Mod"), TFormat::kXml),
       [](const fs::path& b) { CopyModule(b / "Contents" / "Linux" / "sub" / "Mod.so"); }, "refused"},
      {"name that is ..", Serialize(InfoNaming(".."), TFormat::kXml), [](const fs::path&) {}, "refused"},
      {"missing executable", Serialize(InfoNaming("Mod"), TFormat::kXml), [](const fs::path&) {},
       "Contents/Linux/Mod.so"},
      {"not a shared object", Serialize(InfoNaming("Mod"), TFormat::kXml),
       [](const fs::path& b) { WriteFile(b / "Contents" / "Linux" / "Mod.so", "#!/bin/sh\necho not a module\n"); },
       "cannot load"},
      // Copies cut short: the loader would map pages past the end of the file and die of
      // SIGBUS touching them.
      {"module cut to 64 bytes", Serialize(InfoNaming("Mod"), TFormat::kXml),
       [](const fs::path& b) { CutModule(b / "Contents" / "Linux" / "Mod.so", 64); }, "cut short"},
      {"module cut to 1000 bytes", Serialize(InfoNaming("Mod"), TFormat::kXml),
       [](const fs::path& b) { CutModule(b / "Contents" / "Linux" / "Mod.so", 1000); }, "cut short"},
      {"module cut to 5000 bytes", Serialize(InfoNaming("Mod"), TFormat::kXml),
       [](const fs::path& b) { CutModule(b / "Contents" / "Linux" / "Mod.so", 5000); }, "cut short"},
      {"module missing its last byte", Serialize(InfoNaming("Mod"), TFormat::kXml),
       [](const fs::path& b) {
         // The smallest possible cut: a length check rounded up to whole pages could let it pass.
         CutModule(b / "Contents" / "Linux" / "Mod.so", fs::file_size(QEL_TEST_MODULE_FILE) - 1);
       },
       "cut short"},
      {"module of another machine", Serialize(InfoNaming("Mod"), TFormat::kXml),
       [](const fs::path& b) {
         const fs::path to = b / "Contents" / "Linux" / "Mod.so";
         CopyModule(to);
         // Opened for reading as well as writing, because opening for writing alone would empty
         // the copy.
         std::fstream file(to, std::ios::in | std::ios::out | std::ios::binary);
         // In an ELF header the machine field follows 16 bytes of identification and two of file
         // type, hence offset 18.
         file.seekp(18);
         file.put(static_cast<char>(0x28));  // e_machine: 32-bit ARM
       },
       "another kind of machine"},
  };
  int index = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = MakeBundle("Case" + std::to_string(index++), c.infoPlist);
    c.populate(dir);
    CFBundleRef bundle = QelBundleCreateFromPath(dir.c_str());
    // Opening must succeed in these cases: the dictionary itself is readable, and the fault shows
    // only when the executable is loaded.
    ASSERT_NE(bundle, nullptr) << QelBundleLastError();
    EXPECT_FALSE(CFBundleLoadExecutable(bundle));
    // Copied at once, since the failing lookup further down may replace the last message.
    std::string message = QelBundleLastError();
    EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
    StString addName("QelTestModuleAdd");
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, addName.Get()), nullptr);
    CFRelease(bundle);
  }
  EXPECT_FALSE(CFBundleLoadExecutable(nullptr));
  EXPECT_STRNE(QelBundleLastError(), "");
}

// Objects of a plug-in may outlive the host's last reference to its bundle: only an explicit
// unload lets the executable go.
TEST_F(PlatformBundle, ReleasingTheBundleDoesNotUnloadTheExecutable) {
  fs::path kept = MakeBundle("Kept", Serialize(InfoNaming("Kept"), TFormat::kXml));
  CopyModule(kept / "Contents" / "Linux" / "Kept.so");
  fs::path unloaded = MakeBundle("Unloaded", Serialize(InfoNaming("Unloaded"), TFormat::kXml));
  CopyModule(unloaded / "Contents" / "Linux" / "Unloaded.so");
  StString addName("QelTestModuleAdd");
  // RTLD_NOLOAD yields a handle only if the file is already loaded, but that handle counts as one
  // more reference. It must be closed, or the probe itself would keep the module mapped and spoil
  // the check after unloading.
  auto isMapped = [](const fs::path& file) {
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  };

  CFBundleRef bundle = QelBundleCreateFromPath(kept.c_str());
  ASSERT_NE(bundle, nullptr) << QelBundleLastError();
  ASSERT_TRUE(CFBundleLoadExecutable(bundle)) << QelBundleLastError();
  auto add = reinterpret_cast<AddProc>(CFBundleGetFunctionPointerForName(bundle, addName.Get()));
  ASSERT_NE(add, nullptr);
  // Released without an unload, so the pointer in add must stay usable. Nothing in this test
  // unloads this copy afterwards.
  CFRelease(bundle);
  EXPECT_TRUE(isMapped(kept / "Contents" / "Linux" / "Kept.so"));
  EXPECT_EQ(add(20, 22), 42) << "the code is still there";

  // The counterpart uses a separate copy of the module, so the first one, still mapped, cannot
  // answer for it.
  bundle = QelBundleCreateFromPath(unloaded.c_str());
  ASSERT_NE(bundle, nullptr) << QelBundleLastError();
  ASSERT_TRUE(CFBundleLoadExecutable(bundle)) << QelBundleLastError();
  EXPECT_TRUE(isMapped(unloaded / "Contents" / "Linux" / "Unloaded.so"));
  // The unload has to come before the release, as it needs the bundle reference.
  CFBundleUnloadExecutable(bundle);
  EXPECT_FALSE(isMapped(unloaded / "Contents" / "Linux" / "Unloaded.so"));
  CFRelease(bundle);
}

TEST_F(PlatformBundle, ManyThreadsOpenLoadAndLookUpAtOnce) {
  CFBundleRef shared = QelBundleCreateFromPath(QEL_TEST_MODULE_BUNDLE);
  ASSERT_NE(shared, nullptr) << QelBundleLastError();
  // The threads only count failures, and the test reports the sum once after they have ended.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // Made per thread, so the threads share the bundle but not the name they look up.
      StString addName("QelTestModuleAdd");
      for (int i = 0; i < 25; ++i) {
        // One bundle shared by every thread...
        if (!CFBundleLoadExecutable(shared)) ++failures;
        auto add = reinterpret_cast<AddProc>(CFBundleGetFunctionPointerForName(shared, addName.Get()));
        // Other threads may be running this function at any moment, which is why no thread unloads
        // the shared bundle.
        if (add == nullptr || add(i, 1) != i + 1) ++failures;
        // ...and one of its own per round.
        CFBundleRef own = QelBundleCreateFromPath(QEL_TEST_MODULE_BUNDLE);
        // This bundle opens the same module file as the shared one. Unloading it below must drop
        // only its own hold and leave the code mapped for the calls made through shared.
        if (own == nullptr || !CFBundleLoadExecutable(own)) {
          ++failures;
        } else if (CFBundleGetFunctionPointerForName(own, addName.Get()) == nullptr) {
          ++failures;
        }
        if (own != nullptr) {
          // Reached also when the load failed, so an opened bundle is released on every path.
          CFBundleUnloadExecutable(own);
          CFRelease(own);
        }
      }
    });
  }
  // All threads must have ended before the shared bundle is unloaded, or its code could vanish
  // under a running call.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  CFBundleUnloadExecutable(shared);
  CFRelease(shared);
}

}  // namespace
