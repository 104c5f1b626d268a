// What the built test bundle exports: the C names of the entry points and services, and no
// C++ name (the framework's classes and internals stay hidden).
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "PluginBundle.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& file) {
  // The path comes from the build tree; quoted for the shell all the same.
  const std::string command = "nm -D --defined-only '" + file + "' 2>&1";
  // pclose is the deleter, so the stream is closed and the nm process waited for on both returns.
  // unique_ptr does not call its deleter on null, so a failed popen closes nothing.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> names;
  // A failed popen yields the empty set, which the test below reports as a failure rather than as
  // a bundle without C++ names.
  if (!pipe) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line counts only with three fields: "0000000000001a20 T SkipTo" adds SkipTo, while a blank
    // or shorter line fails the extraction and adds nothing.
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

TEST(FrameworkExports, OnlyCNamesAreExported) {
  const std::string executable = BuiltBundlePath("QelTestPlugin") + "/Contents/Linux/QelTestPlugin.so";
  const std::set<std::string> names = DefinedDynamicSymbols(executable);
  // On an empty set the loop over C++ names would pass without having checked a name, so the test
  // stops here.
  ASSERT_FALSE(names.empty()) << "nm listed nothing for " << executable;

  // Mangled names begin with _Z on this platform. rfind with position 0 can match only at the very
  // start, so "_ZN3qel" gives 0 and fails, while "my_Z" gives npos and passes.
  for (const std::string& name : names) EXPECT_NE(name.rfind("_Z", 0), 0u) << "C++ name exported: " << name;

  const char* expected[] = {"QelPluginMakeNewObject",
                            "QelPluginCanHandleData",
                            "QelPluginFreeObject",
                            "QelPluginDecodeObject",
                            "QelPluginDisplayObject",
                            "QelPluginIdleObject",
                            "QelPluginHandleObjectClick",
                            "QelPluginPrepareDrag",
                            "QelPluginCleanupDrag",
                            "QelPluginGetObjectData",
                            "QelPluginGetObjectComment",
                            "QelPluginGetObjectDisplayRect",
                            "QelPluginGetObjectDisplayFlags",
                            "QelPluginSetObjectDisplayFlags",
                            "QelPluginHaveObjectDimensions",
                            "QelPluginGetObjectRenderingError",
                            "QelPluginCountObjectFrames",
                            "QelPluginGetObjectLooping",
                            "QelPluginGetObjectAnimationEnded",
                            "QelPluginGetObjectCurrentFrame",
                            "QelPluginGetObjectFrameInfo",
                            "gPluginResForkRefNum",
                            "CallPluginHostGetData",
                            "SetObjectDisplayRect",
                            "ThrowWithError",
                            "ReadByteStream",
                            "SkipTo",
                            "StrCopySafe",
                            "MyStrEqual"};
  for (const char* name : expected) EXPECT_TRUE(names.count(name)) << name << " is not exported";

  // Looked up in their plain spelling because the loop above catches only the _Z prefix; a
  // C-linkage function or a global variable has no such prefix.
  for (const char* hidden : {"SetupPluginHostCalls", "gHostCalls", "gCharsTable", "MakeNewPlugin"})
    EXPECT_FALSE(names.count(hidden)) << hidden << " is exported";
}

}  // namespace
