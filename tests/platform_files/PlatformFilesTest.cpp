// The platform's File Manager over real folders: catalogue queries by name, index and folder,
// names refused so that they are never resolved outside their own folder, specifications from
// and to paths, and the user's temporary folder, refused when it could be someone else's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "ScratchFolder.h"

namespace {

constexpr OSErr kNoSuchVolume = -35;
constexpr OSErr kPermission = -54;

// Byte 0 holds the length and the text follows without a terminator, so the length must be passed
// on: 4, f, i, l, e becomes "file".
std::string Pascal(const unsigned char* name) { return std::string(reinterpret_cast<const char*>(name + 1), name[0]); }

// Keeps the returned code next to the parameter block, so tests can check that ioResult says the
// same.
struct Answer {
  OSErr result;
  CInfoPBRec pb;
};

// Asks for one item by name in the given folder. The length goes into a single byte, so a name may
// have at most 255 characters.
Answer AskByName(SInt16 volume, SInt32 folder, const std::string& name) {
  Str255 pascal;
  pascal[0] = static_cast<unsigned char>(name.size());
  std::memcpy(pascal + 1, name.data(), name.size());
  Answer answer{};
  answer.pb.ioNamePtr = pascal;
  answer.pb.ioVRefNum = volume;
  answer.pb.ioDirID = folder;
  // Index 0 selects the lookup by name; a positive index asks by position and -1 asks for the
  // folder itself, as ByIndexAndTheFolderItself does.
  answer.pb.ioFDirIndex = 0;
  answer.result = PBGetCatInfoSync(&answer.pb);
  // The name buffer ends with this function, so the returned block must not keep pointing at it.
  answer.pb.ioNamePtr = nullptr;
  return answer;
}

// scratch/inner is the folder the names are asked in; every refused name would find something
// if it were resolved as a path.
class CatalogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fScratch.MakeFile("secret", "not yours");
    fScratch.MakeFolder("inner");
    fScratch.MakeFolder("inner/a");
    fScratch.MakeFile("inner/a/b", "12345");
    fScratch.MakeFile("inner/file", "abc");
    // Its parID is therefore the ID of inner, which the tests pass as the folder to ask in.
    fInner = fScratch.FileSpec("inner/a");  // names an item of inner
  }
  ScratchFolder fScratch;
  FSSpec fInner{};
};

TEST_F(CatalogFolder, FilesAndFoldersByName) {
  const Answer file = AskByName(fInner.vRefNum, fInner.parID, "file");
  EXPECT_EQ(file.result, noErr);
  EXPECT_EQ(file.pb.ioResult, noErr);
  // The directory bit is what tells a file from a folder in the answer.
  EXPECT_EQ(file.pb.ioFlAttrib & kioFlAttribDirMask, 0);
  EXPECT_EQ(file.pb.ioFlLgLen, 3);
  EXPECT_EQ(file.pb.ioFlParID, fInner.parID);

  const Answer folder = AskByName(fInner.vRefNum, fInner.parID, "a");
  ASSERT_EQ(folder.result, noErr);
  EXPECT_EQ(folder.pb.ioFlAttrib & kioFlAttribDirMask, kioFlAttribDirMask);
  EXPECT_GE(folder.pb.ioDirID, 2);
  // ioDirID was passed in as the ID of inner and comes back as the folder's own, so the call
  // writes to this field.
  EXPECT_NE(folder.pb.ioDirID, fInner.parID);
  // The folder's own ID names the items inside it.
  const Answer inside = AskByName(fInner.vRefNum, folder.pb.ioDirID, "b");
  EXPECT_EQ(inside.result, noErr);
  EXPECT_EQ(inside.pb.ioFlLgLen, 5);
  // And asking again gives the same ID.
  EXPECT_EQ(AskByName(fInner.vRefNum, fInner.parID, "a").pb.ioDirID, folder.pb.ioDirID);
}

TEST_F(CatalogFolder, FailuresHaveTheirOwnCodes) {
  struct Case {
    const char* what;
    // An empty volume or folder stands for the real one, known only once the fixture has run. Zero
    // could not serve as that mark, because volume 0 is a case of its own.
    std::optional<SInt16> volume;
    std::optional<SInt32> folder;
    std::string name;
    OSErr expected;
  };
  const Case cases[] = {
      {"missing item", {}, {}, "missing", fnfErr},
      {"unknown folder ID", {}, 987654, "file", dirNFErr},
      {"unknown volume", 42, {}, "file", kNoSuchVolume},
      {"the default volume", 0, {}, "file", noErr},
  };
  for (const Case& c : cases) {
    const Answer answer = AskByName(c.volume.value_or(fInner.vRefNum), c.folder.value_or(fInner.parID), c.name);
    EXPECT_EQ(answer.result, c.expected) << c.what;
    EXPECT_EQ(answer.pb.ioResult, c.expected) << c.what;
  }
  EXPECT_EQ(PBGetCatInfoSync(nullptr), paramErr);
  // A folder that went away after it was registered.
  const Answer gone = AskByName(fInner.vRefNum, fInner.parID, "a");
  ASSERT_EQ(gone.result, noErr);
  // The ID outlives its folder, so the lookup must notice that the folder is gone: the answer is
  // dirNFErr for the folder, not fnfErr for the item.
  std::filesystem::remove_all(fScratch.PathOf("inner/a"));
  EXPECT_EQ(AskByName(fInner.vRefNum, gone.pb.ioDirID, "b").result, dirNFErr);
}

TEST_F(CatalogFolder, NamesThatCouldLeaveTheFolderAreRefused) {
  // The length is given because a string built from the literal alone would stop at the zero byte
  // and become just "a".
  const std::string zero("a\0b", 3);
  const std::string tooLong(64, 'a');
  struct Case {
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {"empty", ""},
      {"dot", "."},
      {"dot dot", ".."},
      {"slash", "a/b"},
      {"parent path", "../secret"},
      {"zero byte", zero},
      {"leading slash", "/etc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AskByName(fInner.vRefNum, fInner.parID, c.name).result, bdNamErr) << c.what;
    FSSpec fileSpec = fInner;
    SetName(fileSpec, c.name);
    // The text is a marker: a refused call must leave the caller's buffer as it was.
    char path[1024] = "untouched";
    EXPECT_EQ(QelPathFromFSSpec(&fileSpec, path, sizeof path), bdNamErr) << c.what;
    EXPECT_STREQ(path, "untouched");
  }
  // A specification's name holds at most 63 characters.
  FSSpec fileSpec = fInner;
  // Only the length byte changes, to one more than the 63 characters the name field can hold.
  fileSpec.name[0] = 64;
  char path[1024];
  EXPECT_EQ(QelPathFromFSSpec(&fileSpec, path, sizeof path), bdNamErr);
}

TEST_F(CatalogFolder, LinksAreItemsNotFollowed) {
  // The target is the scratch folder, which exists, so following the link would set the directory
  // bit.
  ASSERT_EQ(::symlink(fScratch.Path().c_str(), fScratch.PathOf("inner/to-folder").c_str()), 0);
  // Following this one would end at a missing item and give fnfErr instead of noErr.
  ASSERT_EQ(::symlink("nowhere", fScratch.PathOf("inner/dangling").c_str()), 0);
  for (const char* name : {"to-folder", "dangling"}) {
    const Answer link = AskByName(fInner.vRefNum, fInner.parID, name);
    EXPECT_EQ(link.result, noErr) << name;
    EXPECT_EQ(link.pb.ioFlAttrib & kioFlAttribDirMask, 0) << name;
  }
}

TEST_F(CatalogFolder, NamesAreMacRomanOnTheWayIn) {
  // The accented letter is the two bytes C3 A9 in UTF-8 and the single byte 8E in Mac Roman, so
  // the name must be converted before it can match the one on disk.
  fScratch.MakeFile("inner/caf\xC3\xA9.png", "x");  // UTF-8 on disk
  EXPECT_EQ(AskByName(fInner.vRefNum, fInner.parID, "caf\x8E.png").result, noErr);
  // The unaccented spelling is a different name; the lookup does not fall back to similar letters.
  EXPECT_EQ(AskByName(fInner.vRefNum, fInner.parID, "cafe.png").result, fnfErr);
}

TEST_F(CatalogFolder, ByIndexAndTheFolderItself) {
  Str255 name = {};
  CInfoPBRec pb{};
  pb.ioNamePtr = name;
  pb.ioVRefNum = fInner.vRefNum;
  pb.ioDirID = fInner.parID;
  std::vector<std::string> names;
  // Positions start at 1, and the first one past the last item answers fnfErr, which ends the
  // loop.
  for (SInt16 index = 1;; ++index) {
    pb.ioFDirIndex = index;
    // ioDirID is both input and output: after the folder "a" it would hold the ID of "a", and the
    // next index would be looked up in there.
    pb.ioDirID = fInner.parID;
    const OSErr result = PBGetCatInfoSync(&pb);
    if (result == fnfErr) break;
    ASSERT_EQ(result, noErr);
    names.push_back(Pascal(name));
    // Ends the test if the call never reports the end of the folder.
    ASSERT_LT(index, 10);
  }
  // The order counts too, and neither b, one level down, nor secret, one level up, may appear.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "file"}));

  // With -1 the folder is given by ioDirID alone and the name buffer only receives the answer.
  pb.ioFDirIndex = -1;
  pb.ioDirID = fInner.parID;
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  EXPECT_EQ(Pascal(name), "inner");
  EXPECT_EQ(pb.ioFlAttrib & kioFlAttribDirMask, kioFlAttribDirMask);
  EXPECT_EQ(pb.ioDirID, fInner.parID);
  // The parent of inner is the scratch folder, the same ID that a specification for inner carries.
  EXPECT_EQ(pb.ioFlParID, fScratch.FileSpec("inner").parID);
}

TEST_F(CatalogFolder, SpecificationsFromAndToPaths) {
  struct Case {
    const char* what;
    std::string path;
    OSErr expected;
  };
  // The parent folder must exist but the item need not, so a path for a file still to be made is
  // accepted. The names of 63 and 64 bytes lie on either side of the limit.
  const Case cases[] = {
      {"missing parent", fScratch.PathOf("nothere/x"), dirNFErr},
      {"parent is a file", fScratch.PathOf("secret/x"), dirNFErr},
      {"64-byte name", fScratch.PathOf(std::string(64, 'n')), bdNamErr},
      {"name beyond Mac Roman", fScratch.PathOf("\xE6\x97\xA5"), bdNamErr},
      {"dot dot", fScratch.PathOf("inner/.."), bdNamErr},
      {"the root", "/", bdNamErr},
      {"empty", "", bdNamErr},
      {"missing item", fScratch.PathOf("inner/new.png"), noErr},
      {"trailing slash", fScratch.PathOf("inner/a/"), noErr},
      {"63-byte name", fScratch.PathOf(std::string(63, 'n')), noErr},
  };
  for (const Case& c : cases) {
    FSSpec fileSpec{};
    EXPECT_EQ(QelMakeFSSpecFromPath(c.path.c_str(), &fileSpec), c.expected) << c.what;
  }
  FSSpec fileSpec{};
  // The name goes in as UTF-8, is held as Mac Roman in the specification, and must come back as
  // the same UTF-8 path.
  ASSERT_EQ(QelMakeFSSpecFromPath(fScratch.PathOf("inner/caf\xC3\xA9").c_str(), &fileSpec), noErr);
  EXPECT_EQ(fileSpec.parID, fInner.parID);  // one ID per folder
  EXPECT_EQ(Pascal(fileSpec.name), "caf\x8E");
  char path[1024];
  ASSERT_EQ(QelPathFromFSSpec(&fileSpec, path, sizeof path), noErr);
  EXPECT_EQ(std::string(path), fScratch.PathOf("inner/caf\xC3\xA9"));
  // The length without the terminator: a buffer of exactly this size is one byte short, and one
  // byte more is enough.
  const SInt32 exact = static_cast<SInt32>(fScratch.PathOf("inner/caf\xC3\xA9").size());
  EXPECT_EQ(QelPathFromFSSpec(&fileSpec, path, exact), paramErr);  // no room for the terminator
  EXPECT_EQ(QelPathFromFSSpec(&fileSpec, path, exact + 1), noErr);
  // Works on a copy so that only the folder ID is wrong; the name would still be acceptable.
  FSSpec unknown = fileSpec;
  unknown.parID = 987654;
  EXPECT_EQ(QelPathFromFSSpec(&unknown, path, sizeof path), dirNFErr);
  EXPECT_EQ(QelMakeFSSpecFromPath(nullptr, &fileSpec), paramErr);
}

TEST_F(CatalogFolder, FolderIDsAreSharedBetweenThreads) {
  const int kFolders = 40;
  for (int i = 0; i < kFolders; ++i) fScratch.MakeFolder("inner/t" + std::to_string(i));
  // The rows have their full size before the threads start and each thread fills only its own. An
  // entry still 0 at the end marks a lookup that failed.
  std::vector<std::vector<SInt32>> seen(8, std::vector<SInt32>(kFolders));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kFolders; ++k) {
        // Each thread starts five folders after the one before it: thread 0 at 0, thread 7 at 35,
        // wrapping to 0 after 39. So the threads ask for some folders first and meet others
        // already asked for elsewhere.
        const int i = static_cast<int>((k + 5 * t) % kFolders);
        FSSpec fileSpec{};
        // The item x does not exist and need not; the path is there for its parent, whose ID
        // arrives in parID.
        if (QelMakeFSSpecFromPath(fScratch.PathOf("inner/t" + std::to_string(i) + "/x").c_str(), &fileSpec) == noErr)
          seen[t][static_cast<size_t>(i)] = fileSpec.parID;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::set<SInt32> distinct(seen[0].begin(), seen[0].end());
  // Forty folders must give forty IDs, so no two folders share one.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kFolders));
  EXPECT_EQ(distinct.count(0), 0u);
  // Each folder must have the same ID in every thread, whichever asked first.
  for (const auto& ids : seen) EXPECT_EQ(ids, seen[0]);
}

// Points $TMPDIR at a fresh folder of the test's own for as long as it lives.
class TemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not survive a change to the variable.
    if (const char* old = std::getenv("TMPDIR")) fOld = old;
    ::setenv("TMPDIR", fScratch.Path().c_str(), 1);
    // The folder name the tests expect is made from the effective user ID, for example "qel-501"
    // for user 501.
    fUserFolder = "qel-" + std::to_string(::geteuid());
  }
  // A variable that was not set before is removed again, because an empty TMPDIR is not the same
  // as none.
  void TearDown() override {
    if (fOld)
      ::setenv("TMPDIR", fOld->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // Asks for the temporary folder on the system disk and drops the volume. The ID handed back is 0
  // if the call wrote none.
  OSErr Find(Boolean create, SInt32* folder = nullptr) {
    SInt16 volume = 0;
    SInt32 id = 0;
    const OSErr result = FindFolder(kOnSystemDisk, kTemporaryFolderType, create, &volume, &id);
    if (folder != nullptr) *folder = id;
    return result;
  }
  ScratchFolder fScratch;
  // Empty when TMPDIR was not set at the start.
  std::optional<std::string> fOld;
  std::string fUserFolder;
};

TEST_F(TemporaryFolder, MadeWhenMissingAndFoundAgain) {
  // Without leave to create, a missing folder is reported and nothing is made on disk.
  EXPECT_EQ(Find(kDontCreateFolder), fnfErr);
  EXPECT_FALSE(fScratch.Exists(fUserFolder));
  SInt32 first = 0, again = 0;
  ASSERT_EQ(Find(kCreateFolder, &first), noErr);
  struct stat status;
  // lstat describes the entry itself, so a link to a folder would not pass as a folder here.
  ASSERT_EQ(::lstat(fScratch.PathOf(fUserFolder).c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // Read, write and search for the owner and nothing for group or others; the mask drops the file
  // type bits.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(Find(kDontCreateFolder, &again), noErr);
  EXPECT_EQ(again, first);
  FSSpec fileSpec{};
  fileSpec.vRefNum = -1;
  // The ID that was found works as the parent in a specification, and the path built from it shows
  // which folder it names. The item "t" itself does not exist.
  fileSpec.parID = first;
  SetName(fileSpec, "t");
  char path[1024];
  ASSERT_EQ(QelPathFromFSSpec(&fileSpec, path, sizeof path), noErr);
  EXPECT_EQ(std::string(path), fScratch.PathOf(fUserFolder + "/t"));

  SInt16 volume = 0;
  SInt32 id = 0;
  // Another folder type is not found even when creation is allowed.
  EXPECT_EQ(FindFolder(kOnSystemDisk, QEL_FOURCC('p', 'r', 'e', 'f'), kCreateFolder, &volume, &id), fnfErr);
  EXPECT_EQ(FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, nullptr, &id), paramErr);
  EXPECT_EQ(FindFolder(42, kTemporaryFolderType, kCreateFolder, &volume, &id), kNoSuchVolume);
}

TEST_F(TemporaryFolder, HostileFoldersAreRefused) {
  // Each case stands in its own folder, which $TMPDIR then names; `base` is that folder.
  struct Case {
    const char* what;
    // Puts the obstacle at base/name, the very place where FindFolder will look for the user's
    // folder.
    void (*make)(const std::string& base, const std::string& name);
    OSErr expected;
    const char* mustNotAppear = nullptr;  // what following the link would have made
  };
  const Case cases[] = {
      {"a link to a folder of ours",
       [](const std::string& base, const std::string& name) {
         // The target belongs to this user and has mode 0700, so the link itself is the only
         // ground for refusal.
         ASSERT_EQ(::mkdir((base + "/target").c_str(), 0700), 0);
         ASSERT_EQ(::symlink((base + "/target").c_str(), (base + "/" + name).c_str()), 0);
       },
       kPermission},
      {"a dangling link",
       [](const std::string& base, const std::string& name) {
         // The target is deliberately not made: creating the folder through the link would bring
         // it into being, which mustNotAppear checks.
         ASSERT_EQ(::symlink((base + "/target").c_str(), (base + "/" + name).c_str()), 0);
       },
       kPermission, "target"},
      {"a file",
       [](const std::string& base, const std::string& name) {
         // A plain file in the way is reported as dirNFErr, unlike the links and the open modes,
         // which give kPermission.
         const int fd = ::open((base + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0);
         ::close(fd);
       },
       dirNFErr},
      {"open to others",
       [](const std::string& base, const std::string& name) {
         ASSERT_EQ(::mkdir((base + "/" + name).c_str(), 0700), 0);
         // The mode given to mkdir is cut down by the process's umask, while chmod sets exactly
         // these bits: here read and search for others.
         ASSERT_EQ(::chmod((base + "/" + name).c_str(), 0705), 0);
       },
       kPermission},
      {"open to the group",
       [](const std::string& base, const std::string& name) {
         ASSERT_EQ(::mkdir((base + "/" + name).c_str(), 0700), 0);
         // Write permission for the group alone is enough for a refusal.
         ASSERT_EQ(::chmod((base + "/" + name).c_str(), 0720), 0);
       },
       kPermission},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string caseFolder = "case" + std::to_string(n++);
    fScratch.MakeFolder(caseFolder);
    const std::string base = fScratch.PathOf(caseFolder);
    ::setenv("TMPDIR", base.c_str(), 1);
    c.make(base, fUserFolder);
    // An existing entry must be refused the same way whether or not creation is allowed.
    for (Boolean create : {Boolean{kCreateFolder}, Boolean{kDontCreateFolder}}) {
      // The -7 is a marker that shows whether a refused call has written an ID.
      SInt32 id = -7;
      SInt16 volume = -7;
      EXPECT_EQ(FindFolder(kOnSystemDisk, kTemporaryFolderType, create, &volume, &id), c.expected)
          << c.what << " create=" << int(create);
      EXPECT_EQ(id, -7) << c.what;
    }
    if (c.mustNotAppear != nullptr) {
      EXPECT_FALSE(fScratch.Exists(caseFolder + "/" + c.mustNotAppear)) << c.what;
    }
  }
}

TEST_F(TemporaryFolder, AnotherUsersFolderIsRefused) {
  fScratch.MakeFolder(fUserFolder);
  // Any user other than the one running the test will do: 65534, or 65533 if the test itself runs
  // as 65534.
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  // A group of -1 leaves the group unchanged, so only the owner differs from an acceptable folder.
  // Giving a folder away normally needs root, hence the skip.
  if (::chown(fScratch.PathOf(fUserFolder).c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "cannot give a folder to another user here (not root)";
  EXPECT_EQ(Find(kCreateFolder), kPermission);
  // With the owner put back the same folder is accepted, which shows that ownership alone caused
  // the refusal.
  ASSERT_EQ(::chown(fScratch.PathOf(fUserFolder).c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(Find(kCreateFolder), noErr);
}

}  // namespace
