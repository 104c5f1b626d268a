// File-name utilities: legal names and extensions as tables, unique names against real files
// in a real folder, the counter's end, temporary file specifications and existence checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <qel/QelDecoderServices.h>
#include <qelplatform/QelPlatformHost.h>

#include "CountingCatalog.h"
#include "ScratchFolder.h"

namespace {

// The first byte is the length, so whatever a function leaves after the counted characters does
// not affect a comparison.
std::string Pascal(const unsigned char* name) { return std::string(reinterpret_cast<const char*>(name + 1), name[0]); }

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The destination starts full of '#', so the first '#' left marks where writing stopped. A
// terminating zero would land before that mark and make the held text differ from the expected
// one.
TEST(FileNames, CopyLegalCharsReplacesAndWritesNoTerminator) {
  struct Case {
    const char* source;
    SInt16 limit;
    std::string expected;  // what the destination holds, up to the first untouched '#'
  };
  // The limit counts characters written: with 3, "a/b:c\rd" stops after "a b". Zero and negative
  // limits write nothing.
  const Case cases[] = {
      {"a/b:c\rd", 10, "a b c d"},
      {"a/b:c\rd", 3, "a b"},
      {"abc", 0, ""},
      {"abc", -1, ""},
  };
  for (const Case& c : cases) {
    char destination[16];
    std::memset(destination, '#', sizeof destination);
    CopyLegalFilenameChars(c.source, destination, c.limit);
    const std::string held(destination, sizeof destination);
    EXPECT_EQ(held.substr(0, held.find('#')), c.expected) << c.source << " limit " << c.limit;
  }
}

TEST(FileNames, MakeLegalFileName) {
  struct Case {
    std::string source;
    std::string expected;
  };
  // Only a leading dot is replaced, so ".." keeps its second one. An empty name becomes "x", and
  // 40 characters are cut to 31, the longest name allowed here.
  const Case cases[] = {
      {"", "x"},
      {".profile", "_profile"},
      {"a/b:c", "a b c"},
      {"line\rend", "line end"},
      {Repeat('n', 40), Repeat('n', 31)},
      {"..", "_."},
      {"plain.txt", "plain.txt"},
  };
  for (const Case& c : cases) {
    unsigned char source[256], destination[256];
    source[0] = static_cast<unsigned char>(c.source.size());
    std::memcpy(source + 1, c.source.data(), c.source.size());
    std::memset(destination, '#', sizeof destination);
    MakeLegalFileName(source, destination);
    EXPECT_EQ(Pascal(destination), c.expected) << c.source;
  }
  // In place.
  unsigned char name[] = {5, '.', 'a', '/', 'b', 'c'};
  // Source and destination are the same buffer, so the length byte and the text must survive being
  // overwritten as the name is converted.
  MakeLegalFileName(name, name);
  EXPECT_EQ(Pascal(name), "_a bc");
}

TEST(FileNames, MakeLegalFileNameWithExtension) {
  struct Case {
    std::string name;
    std::string base;
    std::optional<std::string> extension;
  };
  // The last dot starts the extension if it is at most 5 characters from the end and not the first
  // character. The base then gets what is left of 31 characters: 27 beside ".png", 26 beside
  // ".jpeg". Without an extension it gets all 31.
  const Case cases[] = {
      {"photo.png", "photo", ".png"},
      {"archive.tar.gz", "archive.tar", ".gz"},
      {"photo.jpeg", "photo", ".jpeg"},
      {"photo.jpeg2", "photo.jpeg2", std::nullopt},  // the dot is 6 characters from the end
      {".cshrc", ".cshrc", std::nullopt},
      {"README", "README", std::nullopt},
      {"", "", std::nullopt},
      {"a.b", "a", ".b"},
      {".b", ".b", std::nullopt},  // never the first character
      {"a/b.p:g", "a b", ".p:g"},  // the extension is the caller's own text
      {Repeat('n', 40) + ".png", Repeat('n', 27), ".png"},
      {Repeat('n', 40), Repeat('n', 31), std::nullopt},
      {Repeat('n', 26) + ".jpeg", Repeat('n', 26), ".jpeg"},
  };
  for (const Case& c : cases) {
    unsigned char destination[256];
    // Starts non-null, so that a null afterwards shows the function stored it.
    const char* extension = "unset";
    MakeLegalFileNameWithExtension(c.name.c_str(), &extension, destination);
    EXPECT_EQ(Pascal(destination), c.base) << c.name;
    if (c.extension) {
      ASSERT_NE(extension, nullptr) << c.name;
      // Comparing addresses shows that no copy is made: for "photo.png" the result is the name
      // plus 9 - 4 = 5. The caller must therefore keep the name alive while it uses the extension.
      EXPECT_EQ(extension, c.name.c_str() + (c.name.size() - c.extension->size())) << "points into the name";
      EXPECT_EQ(std::string(extension), *c.extension) << c.name;
    } else {
      EXPECT_EQ(extension, nullptr) << c.name;
    }
  }
}

class UniqueNames : public ::testing::Test {
 protected:
  // The counter is a global that outlives the fixture, so counts from an earlier test would
  // otherwise carry over.
  void SetUp() override { gCatalogCalls = 0; }
  // The scratch folder supplies the volume and folder, and only the name is replaced. That allows
  // names no file is made with, such as an empty one or one of 40 characters.
  FSSpec SpecNamed(const std::string& name) {
    FSSpec fileSpec = fFolder.FileSpec("placeholder");
    SetName(fileSpec, name);
    return fileSpec;
  }
  ScratchFolder fFolder;
};

TEST_F(UniqueNames, NumbersPastTakenNames) {
  fFolder.MakeFile("photo.png");
  fFolder.MakeFile("photo.2.png");
  FSSpec fileSpec = SpecNamed("photo");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, ".png"), noErr);
  EXPECT_EQ(NameOf(fileSpec), "photo.3.png");
  // One lookup per candidate: photo.png and photo.2.png are taken, photo.3.png is free.
  EXPECT_EQ(gCatalogCalls, 3);
  EXPECT_FALSE(fFolder.Exists("photo.3.png"));  // nothing is created

  // A folder takes a name as well as a file does.
  fFolder.MakeFolder("photo.3.png");
  // The previous call left its full result in the record, so the bare base must be set again
  // before another search.
  fileSpec = SpecNamed("photo");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, ".png"), noErr);
  EXPECT_EQ(NameOf(fileSpec), "photo.4.png");
}

TEST_F(UniqueNames, FreeFirstNameAfterOneCatalogCall) {
  FSSpec fileSpec = SpecNamed("photo");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, ".png"), noErr);
  EXPECT_EQ(NameOf(fileSpec), "photo.png");
  EXPECT_EQ(gCatalogCalls, 1);
  // No extension: a null one counts as empty.
  fileSpec = SpecNamed("photo");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, nullptr), noErr);
  EXPECT_EQ(NameOf(fileSpec), "photo");
}

TEST_F(UniqueNames, LongBasesAreCutToMakeRoomForNumbers) {
  const std::string base27 = Repeat('b', 27);
  fFolder.MakeFile(base27 + ".png");
  // The number takes its room from the base, not the extension: 25 + 2 for ".2" + 4 for ".png" is
  // 31. At ".10" the base shrinks again, to 24. With the unnumbered file, nine names are taken
  // here.
  for (int n = 2; n <= 9; ++n) fFolder.MakeFile(Repeat('b', 25) + "." + std::to_string(n) + ".png");
  FSSpec fileSpec = SpecNamed(base27);
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, ".png"), noErr);
  EXPECT_EQ(NameOf(fileSpec), Repeat('b', 24) + ".10.png");

  // A 40-character name and .png: a 27-character base, so that the first name is 31 long.
  fileSpec = SpecNamed(Repeat('c', 40));
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, ".png"), noErr);
  EXPECT_EQ(NameOf(fileSpec), Repeat('c', 27) + ".png");
  // An extension longer than a name may be leaves no base, and is itself cut.
  fileSpec = SpecNamed("abc");
  const std::string longExtension = "." + Repeat('e', 40);
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, longExtension.c_str()), noErr);
  // The 41-character extension leaves no room for "abc", so the result is the dot and 30 letters.
  EXPECT_EQ(NameOf(fileSpec), longExtension.substr(0, 31));
}

TEST_F(UniqueNames, NamesNeverHoldAPathSeparator) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Splitting a name leaves separators in its extension, as the table above shows for ".p:g"; they
  // are replaced when the full name is put together.
  const Case cases[] = {{"pic.p:g", "pic.p g"}, {"pic.a/b", "pic.a b"}, {"x/y.png", "x y.png"}};
  for (const Case& c : cases) {
    FSSpec fileSpec = SpecNamed("unused");
    EXPECT_EQ(MakeUniqueFileNameWithExtension(c.name, &fileSpec), noErr) << c.name;
    EXPECT_EQ(NameOf(fileSpec), c.expected);
  }
  FSSpec fileSpec = SpecNamed("x");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, ".a:/b"), noErr);
  EXPECT_EQ(NameOf(fileSpec), "x.a  b");
  // A taken name with a separator in its extension is numbered with the extension legal.
  fFolder.MakeFile("x.a  b");
  fileSpec = SpecNamed("x");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, ".a:/b"), noErr);
  EXPECT_EQ(NameOf(fileSpec), "x.2.a  b");
  // The lookup itself must use the legal name. Asking about the raw extension would test a
  // different name from the one returned.
  EXPECT_EQ(gLastCatalogName, "x.2.a  b");
}

TEST_F(UniqueNames, OtherFailuresEndTheSearchWithTheirCode) {
  struct Case {
    const char* what;
    SInt16 volume;
    SInt32 folder;
    const char* name;
    OSErr expected;
  };
  const FSSpec good = SpecNamed("photo");
  // Only "not found" means a free name and only success means a taken one. Another error would
  // repeat for each number, so the search stops after one lookup and returns it. The empty name is
  // not turned into "x" here.
  const Case cases[] = {
      {"unknown folder", good.vRefNum, 999999, "photo", dirNFErr},
      {"unknown volume", 77, good.parID, "photo", -35},
      {"empty name", good.vRefNum, good.parID, "", bdNamErr},
  };
  for (const Case& c : cases) {
    gCatalogCalls = 0;
    FSSpec fileSpec = good;
    fileSpec.vRefNum = c.volume;
    fileSpec.parID = c.folder;
    SetName(fileSpec, c.name);
    EXPECT_EQ(MakeFileNameUnique(&fileSpec, ""), c.expected) << c.what;
    EXPECT_EQ(gCatalogCalls, 1) << c.what;
  }
  EXPECT_EQ(MakeFileNameUnique(nullptr, ".png"), paramErr);
  EXPECT_EQ(MakeUniqueFileNameWithExtension(nullptr, nullptr), paramErr);
}

TEST_F(UniqueNames, CounterEndsWithDuplicateNameAfter32767) {
  // n, n.2, ... n.32767 all taken: the counter would pass 32767.
  auto touch = [this](const std::string& name) {
    const int fd = ::open(fFolder.PathOf(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // A failed assertion leaves only the lambda, so it is reported but the loop that calls it goes
    // on.
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  };
  touch("n");
  for (int n = 2; n <= 32767; ++n) touch("n." + std::to_string(n));
  FSSpec fileSpec = SpecNamed("n");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, nullptr), dupFNErr);
  EXPECT_EQ(NameOf(fileSpec), "n.32767");  // the last name tried
  // The plain name plus the numbers 2 to 32767 make 1 + 32766 lookups.
  EXPECT_EQ(gCatalogCalls, 32767);

  // With the last one free it is found.
  ASSERT_EQ(::unlink(fFolder.PathOf("n.32767").c_str()), 0);
  fileSpec = SpecNamed("n");
  EXPECT_EQ(MakeFileNameUnique(&fileSpec, nullptr), noErr);
  EXPECT_EQ(NameOf(fileSpec), "n.32767");
}

TEST_F(UniqueNames, FileOrFolderExists) {
  fFolder.MakeFile("file.txt", "hello");
  fFolder.MakeFolder("folder");
  struct Case {
    const char* name;
    OSErr expected;
    Boolean isFolder;  // 7: left as it was
  };
  const Case cases[] = {{"file.txt", noErr, 0}, {"folder", noErr, 1}, {"missing", fnfErr, 7}};
  for (const Case& c : cases) {
    const FSSpec fileSpec = SpecNamed(c.name);
    // 7 is neither of the two answers, so finding it afterwards proves that a missing item leaves
    // the flag untouched.
    Boolean isFolder = 7;
    EXPECT_EQ(FileOrFolderExists(&fileSpec, &isFolder), c.expected) << c.name;
    EXPECT_EQ(isFolder, c.isFolder) << c.name;
    EXPECT_EQ(FileOrFolderExists(&fileSpec, nullptr), c.expected) << c.name;
  }
  EXPECT_EQ(FileOrFolderExists(nullptr, nullptr), paramErr);
}

// Points $TMPDIR at a fresh folder of the test's own for as long as it lives.
class StTemporaryDirectory {
 public:
  explicit StTemporaryDirectory(const std::string& path) {
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    if (old != nullptr) fOld = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  // Runs also when a failed assertion leaves the test early, so later tests get the former setting
  // back.
  ~StTemporaryDirectory() {
    if (fOld)
      ::setenv("TMPDIR", fOld->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  // Empty means the variable was not set at all, which differs from being set to an empty string
  // and is restored by removing it.
  std::optional<std::string> fOld;
};

// Must match the folder name the library builds from the effective user id, for example qel-501
// for id 501.
std::string UserFolderName() { return "qel-" + std::to_string(::geteuid()); }

TEST(TempFileSpec, MakesTheFolderThenAFreeName) {
  ScratchFolder scratch;
  // Declared after the scratch folder and so destroyed before it: the variable is restored while
  // the folder it names still exists.
  StTemporaryDirectory tmpdir(scratch.Path());
  ASSERT_FALSE(scratch.Exists(UserFolderName()));

  FSSpec fileSpec{};
  ASSERT_EQ(GetTempFileSpec("photo.png", &fileSpec), noErr);
  struct stat status;
  // lstat does not follow a symbolic link, so a link to a folder would fail the directory check
  // below.
  ASSERT_EQ(::lstat(scratch.PathOf(UserFolderName()).c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // The mask drops the file type bits; what remains must give the owner full access and others
  // none.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(NameOf(fileSpec), "photo.png");
  char path[1024];
  ASSERT_EQ(QelPathFromFSSpec(&fileSpec, path, sizeof path), noErr);
  EXPECT_EQ(std::string(path), scratch.PathOf(UserFolderName() + "/photo.png"));
  EXPECT_EQ(FileOrFolderExists(&fileSpec, nullptr), fnfErr);  // no file is made

  scratch.MakeFile(UserFolderName() + "/photo.png");
  FSSpec second{};
  ASSERT_EQ(GetTempFileSpec("photo.png", &second), noErr);
  // The same folder id shows that the existing folder is reused; only the file name moves on to
  // the next number.
  EXPECT_EQ(second.parID, fileSpec.parID);
  EXPECT_EQ(NameOf(second), "photo.2.png");
}

TEST(TempFileSpec, FolderFailureLeavesTheNameAlone) {
  ScratchFolder scratch;
  StTemporaryDirectory tmpdir(scratch.Path());
  scratch.MakeFile(UserFolderName());  // a file where the folder should be
  FSSpec fileSpec{};
  SetName(fileSpec, "before");
  EXPECT_NE(GetTempFileSpec("photo.png", &fileSpec), noErr);
  // The folder step fails before a name is chosen, so the caller's record keeps its old one.
  EXPECT_EQ(NameOf(fileSpec), "before");
  EXPECT_EQ(GetTempFileSpec("photo.png", nullptr), paramErr);
}

}  // namespace
