// The hosts' shared bundle loader: it fills every entry point of a real plug-in, refuses a
// missing or incomplete bundle with a message naming what failed, and holds nothing after a
// refusal or once it is gone.
#include <QelHostKit.h>

#include <gtest/gtest.h>

#include <qelplatform/QelPlatformHost.h>

#include <string>

namespace {

const std::string kPngBundle = std::string(QEL_BINARY_DIR) + "/bundles/QelPng.bundle";

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HostKit, LoadsEveryEntryPointAndTheFrameServicesOfABuiltPlugin) {
  const SInt32 liveAtStart = QelLiveCFObjectCount();
  {
    QelLoadedBundle loaded(kPngBundle);
    ASSERT_TRUE(loaded.Loaded()) << loaded.Error();
    EXPECT_EQ(loaded.Error(), "");
    ASSERT_NE(loaded.Bundle(), nullptr);
    EXPECT_TRUE(CFBundleIsExecutableLoaded(loaded.Bundle()));

    const QelEntryPoints& entry = loaded.EntryPoints();
#define QEL_EXPECT_FILLED(name) \
  EXPECT_EQ(reinterpret_cast<void*>(entry.name), loaded.Symbol("QelPlugin" #name)) << #name; \
  EXPECT_NE(entry.name, nullptr) << #name;
    QEL_HOSTKIT_ENTRY_POINTS(QEL_EXPECT_FILLED)
#undef QEL_EXPECT_FILLED

    const QelFrameServices services = loaded.FrameServices();
    EXPECT_NE(services.GetFrameGWorld, nullptr);
    EXPECT_NE(services.GetFrameMaskGWorld, nullptr);
    EXPECT_NE(services.GetImageCurFrame, nullptr);
    EXPECT_NE(services.InvalImageRow, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(services.GetFrameGWorld),
              reinterpret_cast<void*>(services.GetFrameMaskGWorld));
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
      {"missing folder", std::string(QEL_BINARY_DIR) + "/bundles/NoSuch.bundle", "cannot open bundle ", "NoSuch.bundle"},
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
      EXPECT_EQ(loaded.EntryPoints().MakeNewObject, nullptr) << "a refused bundle leaves no entry point behind";
      EXPECT_EQ(loaded.Symbol("QelPluginMakeNewObject"), nullptr);
      const std::string& error = loaded.Error();
      EXPECT_TRUE(Holds(error, c.step)) << error;
      EXPECT_TRUE(Holds(error, c.path)) << error;
      EXPECT_TRUE(Holds(error, c.platformPart)) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    }
    EXPECT_EQ(QelLiveCFObjectCount(), liveAtStart) << "a refused bundle is released at once";
  }
}

}  // namespace
