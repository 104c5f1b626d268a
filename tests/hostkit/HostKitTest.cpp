// The hosts' shared bundle loader: it fills every entry point of a real plug-in, refuses a
// missing or incomplete bundle with a message naming what failed, and holds nothing after a
// refusal or once it is gone.
#include <QelHostKit.h>

#include <gtest/gtest.h>

#include <qelplatform/QelPlatformHost.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string kPngBundle = std::string(QEL_BINARY_DIR) + "/bundles/QelPng.bundle";
const std::string kGifBundle = std::string(QEL_BINARY_DIR) + "/bundles/QelGif.bundle";

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HostKit, LoadsEveryEntryPointAndTheFrameServicesOfABuiltPlugin) {
  // Taken before the inner scope opens and compared after it closes, so the loader's destructor
  // has run by the time of the second count.
  const SInt32 liveAtStart = QelLiveCFObjectCount();
  {
    QelLoadedBundle loaded(kPngBundle);
    ASSERT_TRUE(loaded.Loaded()) << loaded.Error();
    EXPECT_EQ(loaded.Error(), "");
    ASSERT_NE(loaded.Bundle(), nullptr);
    EXPECT_TRUE(CFBundleIsExecutableLoaded(loaded.Bundle()));

    const QelEntryPoints& entry = loaded.EntryPoints();
// The name is pasted into a string and looked up again, so each table slot is held against the
// symbol it should carry. The null check is needed as well: an unfilled slot and a failed lookup
// would compare equal.
#define QEL_EXPECT_FILLED(name)                                                              \
  EXPECT_EQ(reinterpret_cast<void*>(entry.name), loaded.Symbol("QelPlugin" #name)) << #name; \
  EXPECT_NE(entry.name, nullptr) << #name;
    QEL_HOSTKIT_ENTRY_POINTS(QEL_EXPECT_FILLED)
#undef QEL_EXPECT_FILLED

    const QelFrameServices services = loaded.FrameServices();
    EXPECT_NE(services.GetFrameGWorld, nullptr);
    EXPECT_NE(services.GetFrameMaskGWorld, nullptr);
    EXPECT_NE(services.GetImageCurFrame, nullptr);
    EXPECT_NE(services.InvalImageRow, nullptr);
    // Catches one service's address being stored in both slots, which the null checks above would
    // let through.
    EXPECT_NE(reinterpret_cast<void*>(services.GetFrameGWorld), reinterpret_cast<void*>(services.GetFrameMaskGWorld));
    EXPECT_EQ(loaded.Symbol("QelPluginNoSuchEntryPoint"), nullptr);
    EXPECT_EQ(loaded.Symbol(nullptr), nullptr);
  }
  EXPECT_EQ(QelLiveCFObjectCount(), liveAtStart) << "the bundle is released with its owner";
}

TEST(HostKit, RefusesAnUnusableBundleNamingWhatFailedAndHoldsNothing) {
  struct TCase {
    const char* name;
    std::string path;
    const char* step;          // the loader's account of the step that failed
    const char* platformPart;  // a part of the platform's own message
  };
  const TCase cases[] = {
      {"missing folder", std::string(QEL_BINARY_DIR) + "/bundles/NoSuch.bundle", "cannot open bundle ",
       "NoSuch.bundle"},
      {"empty path", "", "cannot open bundle ", "no bundle path given"},
      {"entry points missing", QEL_PARTIAL_BUNDLE, "has no entry point QelPluginCanHandleData",
       "QelPluginCanHandleData"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SInt32 liveAtStart = QelLiveCFObjectCount();
    {
      QelLoadedBundle loaded(c.path);
      EXPECT_FALSE(loaded.Loaded());
      EXPECT_EQ(loaded.Bundle(), nullptr);
      // One slot stands for the whole table here: a loader that fills slots until one fails must
      // clear those already filled. The partial bundle does export this very entry point, so a
      // leftover would show.
      EXPECT_EQ(loaded.EntryPoints().MakeNewObject, nullptr) << "a refused bundle leaves no entry point behind";
      EXPECT_EQ(loaded.Symbol("QelPluginMakeNewObject"), nullptr);
      const std::string& error = loaded.Error();
      EXPECT_TRUE(Holds(error, c.step)) << error;
      // For the empty path this holds for whatever the message says, since an empty string is
      // found in every text; the platform part is what tests that case.
      EXPECT_TRUE(Holds(error, c.path)) << error;
      EXPECT_TRUE(Holds(error, c.platformPart)) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
    EXPECT_EQ(QelLiveCFObjectCount(), liveAtStart) << "a refused bundle is released at once";
  }
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TScratch {
 public:
  TScratch() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal. If it fails, the path stays empty, and users of the class check for
    // that.
    char pattern[] = "/tmp/qel-hostkit-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) fPath = made;
  }
  ~TScratch() {
    // The overload taking an error code keeps the destructor from throwing on a failed removal.
    // Links in the folder are removed as links, so the built bundles they point to stay.
    std::error_code ignored;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ignored);
  }
  const std::string& Path() const { return fPath; }

 private:
  std::string fPath;
};

const uint8_t kPngStart[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
const uint8_t kGifStart[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};

TEST(HostKitBundleSet, LoadsAFoldersBundlesInNameOrderAndPicksTheOneThatAcceptsTheData) {
  TScratch scratch;
  ASSERT_FALSE(scratch.Path().empty());
  namespace fs = std::filesystem;
  const std::string dir = scratch.Path();
  // Links, so that the folder's listing order owes nothing to the order of making them.
  fs::create_directory_symlink(kPngBundle, dir + "/QelPng.bundle");
  fs::create_directory_symlink(QEL_PARTIAL_BUNDLE, dir + "/Broken.bundle");
  fs::create_directory_symlink(kGifBundle, dir + "/QelGif.bundle");
  // A folder with the right suffix but nothing in it must be counted as a refusal and not passed
  // over.
  fs::create_directory(dir + "/Empty.bundle");
  fs::create_directory_symlink(kGifBundle, dir + "/QelGif.notbundle");

  const SInt32 liveAtStart = QelLiveCFObjectCount();
  {
    QelBundleSet set;
    // Four entries end in .bundle: two load and two are refused. The .notbundle link is in neither
    // count, although it leads to a working plug-in.
    EXPECT_EQ(set.AddFolder(dir), 2u);
    ASSERT_EQ(set.Count(), 2u);
    EXPECT_EQ(set.At(0).Name(), "QelGif.bundle");
    EXPECT_EQ(set.At(1).Name(), "QelPng.bundle");
    EXPECT_EQ(set.At(0).Path(), dir + "/QelGif.bundle");
    ASSERT_EQ(set.Refusals().size(), 2u) << "the broken and the empty bundle";
    // Taken with both bundles loaded, so that anything Pick leaves alive shows as a difference
    // after the loop.
    const SInt32 liveWithBundles = QelLiveCFObjectCount();
    EXPECT_TRUE(Holds(set.Refusals()[0], "Broken.bundle")) << set.Refusals()[0];
    EXPECT_TRUE(Holds(set.Refusals()[1], "Empty.bundle")) << set.Refusals()[1];

    struct TCase {
      const char* what;
      const void* data;
      SInt32 length;
      const char* picked;  // null: no bundle accepts
    };
    const char text[] = "just some words, no image";
    // The short cases stop one byte before the signature is complete: 5 of the 6 bytes of a GIF's,
    // 7 of the 8 of a PNG's. A complete signature alone is enough, as the bare GIF87a shows.
    const TCase cases[] = {
        {"PNG signature", kPngStart, sizeof kPngStart, "QelPng.bundle"},
        {"GIF signature", kGifStart, sizeof kGifStart, "QelGif.bundle"},
        {"GIF87a, nothing after it", "GIF87a", 6, "QelGif.bundle"},
        {"GIF signature cut short", kGifStart, 5, nullptr},
        {"PNG signature cut short", kPngStart, 7, nullptr},
        {"text", text, sizeof text - 1, nullptr},
        {"no bytes", nullptr, 0, nullptr},
        {"negative length", kPngStart, -1, nullptr},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.what);
      // The file name plays no part for these bundles: a misleading one changes nothing.
      const QelLoadedBundle* picked = set.Pick(c.data, c.length, "image.png");
      if (c.picked == nullptr) {
        // The streamed text is evaluated only when the check fails, that is when picked is not
        // null, so the dereference is sound.
        EXPECT_EQ(picked, nullptr) << picked->Name();
      } else {
        ASSERT_NE(picked, nullptr);
        EXPECT_EQ(picked->Name(), c.picked);
        EXPECT_NE(picked->EntryPoints().MakeNewObject, nullptr);
      }
    }
    EXPECT_EQ(QelLiveCFObjectCount(), liveWithBundles) << "picking leaves nothing behind";

    // A bundle added by itself comes after the folder's, and a missing one is only refused.
    EXPECT_TRUE(set.AddBundle(kPngBundle));
    EXPECT_FALSE(set.AddBundle(dir + "/NoSuch.bundle"));
    EXPECT_EQ(set.Count(), 3u);
    // Refusals add up over calls: two from the folder and one from the missing bundle.
    EXPECT_EQ(set.Refusals().size(), 3u);
    // Two loaded bundles now accept PNG data, and the one added first wins. Both have the same
    // name, so only the path tells them apart.
    EXPECT_EQ(set.Pick(kPngStart, sizeof kPngStart, "x")->Path(), dir + "/QelPng.bundle");
  }
  EXPECT_EQ(QelLiveCFObjectCount(), liveAtStart) << "every bundle is released with the set";
}

TEST(HostKitBundleSet, AFolderThatCannotBeReadAddsNothingAndSaysWhy) {
  QelBundleSet set;
  const std::string missing = std::string(QEL_BINARY_DIR) + "/no-such-bundle-folder";
  EXPECT_EQ(set.AddFolder(missing), 0u);
  EXPECT_EQ(set.Count(), 0u);
  ASSERT_EQ(set.Refusals().size(), 1u);
  EXPECT_TRUE(Holds(set.Refusals()[0], missing)) << set.Refusals()[0];
  // A set with no bundles answers null, even for data that a PNG plug-in would accept.
  EXPECT_EQ(set.Pick(kPngStart, sizeof kPngStart, "x.png"), nullptr);
}

}  // namespace
