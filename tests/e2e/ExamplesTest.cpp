// The examples, built as a user builds them against an installed tree only: `cmake --install`
// into a fresh prefix, minihost.c compiled with `pkg-config --cflags --libs qelplatform`,
// threads.c and the PPM decoder bundle with find_package(Qel) and qel_add_bundle; then each
// run, the decoder bundle loaded by the installed qelhost.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "PngReference.h"
#include "TestData.h"

namespace fs = std::filesystem;

namespace {

std::string SamplePath(const std::string& name) { return std::string(QEL_SOURCE_DIR) + "/samples/" + name; }

// Single quotes for the shell: the paths are the tests' own scratch folders.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// One installed tree and one build of the examples for the whole suite: installing and
// configuring are the slow steps, and no test changes what they made.
class Examples : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sScratch = std::make_unique<TScratchDir>("examples");
    sPrefix = sScratch->Path() + "/prefix";
    sInstall = RunProcess({QEL_CMAKE_COMMAND, "--install", QEL_BINARY_DIR, "--prefix", sPrefix});
    if (sInstall.status != 0) return;

    sMinihost = sScratch->Path() + "/minihost";
    sMinihostBuild = BuildWithPkgConfig(QEL_C_COMPILER, "-std=c11", "minihost.c", "qelplatform", sMinihost);
    sPickhost = sScratch->Path() + "/pickhost";
    sPickhostBuild = BuildWithPkgConfig(QEL_CXX_COMPILER, "-std=c++17", "pickhost.cpp", "qelhostkit", sPickhost);

    sExamples = sScratch->Path() + "/examples";
    sExamplesConfigure = RunProcess(
        {QEL_CMAKE_COMMAND, "-S", std::string(QEL_SOURCE_DIR) + "/examples", "-B", sExamples, "-G", "Ninja",
         "-DCMAKE_PREFIX_PATH=" + sPrefix, "-DCMAKE_INSTALL_PREFIX=" + sPrefix, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
         "-DCMAKE_C_COMPILER=" QEL_C_COMPILER, "-DCMAKE_CXX_COMPILER=" QEL_CXX_COMPILER,
         "-DCMAKE_C_FLAGS=" QEL_EXAMPLE_FLAGS, "-DCMAKE_CXX_FLAGS=" QEL_EXAMPLE_FLAGS,
         "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON", "-DQEL_NO_UNDEFINED_LINK=" QEL_EXAMPLE_NO_UNDEFINED});
    if (sExamplesConfigure.status == 0) sExamplesBuild = RunProcess({QEL_CMAKE_COMMAND, "--build", sExamples});
  }
  static void TearDownTestSuite() { sScratch.reset(); }

  // Compiles one example of examples/ with the flags and libraries pkg-config gives for
  // `package` from the installed tree, with the run path it names, as the example's first
  // lines say.
  static TProcessResult BuildWithPkgConfig(const std::string& compiler, const std::string& standard,
                                           const std::string& example, const std::string& package,
                                           const std::string& output) {
    const std::string pkgConfig = "PKG_CONFIG_PATH=" + Quoted(sPrefix + "/" QEL_INSTALL_LIBDIR "/pkgconfig") +
                                  " PKG_CONFIG_LIBDIR=/nonexistent pkg-config";
    return RunProcess({"/bin/sh", "-c",
                       Quoted(compiler) + " " + standard + " -Wall -Wextra -Werror " QEL_EXAMPLE_FLAGS " " +
                           Quoted(std::string(QEL_SOURCE_DIR) + "/examples/" + example) + " $(" + pkgConfig +
                           " --cflags --libs " + package + ") -Wl,-rpath,$(" + pkgConfig + " --variable=libdir " +
                           package + ") -o " + Quoted(output)});
  }

  void SetUp() override { ASSERT_EQ(sInstall.status, 0) << sInstall.out << sInstall.err; }

  std::string Bundle(const std::string& name) const { return sPrefix + "/" QEL_INSTALL_LIBDIR "/qel/" + name; }

  static std::unique_ptr<TScratchDir> sScratch;
  static std::string sPrefix, sMinihost, sPickhost, sExamples;
  static TProcessResult sInstall, sMinihostBuild, sPickhostBuild, sExamplesConfigure, sExamplesBuild;
};

std::unique_ptr<TScratchDir> Examples::sScratch;
std::string Examples::sPrefix, Examples::sMinihost, Examples::sPickhost, Examples::sExamples;
TProcessResult Examples::sInstall, Examples::sMinihostBuild, Examples::sPickhostBuild, Examples::sExamplesConfigure,
    Examples::sExamplesBuild;

// The installed tree holds what a host and a decoder build on, and nothing of the build tree.
TEST_F(Examples, InstalledTreeHasThePackages) {
  for (const char* file : {"/pkgconfig/qelplatform.pc", "/pkgconfig/qelhostkit.pc", "/cmake/Qel/QelConfig.cmake",
                           "/cmake/Qel/QelConfigVersion.cmake", "/cmake/Qel/QelTargets.cmake",
                           "/cmake/Qel/QelAddBundle.cmake", "/libqelframework.a", "/libqelhostkit.a"})
    EXPECT_TRUE(fs::exists(sPrefix + "/" QEL_INSTALL_LIBDIR + file)) << file;
  for (const char* header :
       {"qel/QelPluginHost.h", "qel/QelDecoderServices.h", "qel/QelHostKit.h", "qel/framework/pixels/DisplayGamma.h",
        "qelplatform/Carbon.h", "qel/framework/image/QelImagePlugin.h", "qel/framework/datasource/QelDataSource.h"})
    EXPECT_TRUE(fs::exists(sPrefix + "/include/" + header)) << header;
  const std::string targets = [&] {
    const std::vector<uint8_t> bytes = ReadFile(sPrefix + "/" QEL_INSTALL_LIBDIR "/cmake/Qel/QelTargets.cmake");
    return std::string(bytes.begin(), bytes.end());
  }();
  EXPECT_EQ(targets.find(QEL_SOURCE_DIR), std::string::npos) << "the exported targets name the source tree";
  EXPECT_EQ(targets.find(QEL_BINARY_DIR), std::string::npos) << "the exported targets name the build tree";
}

// minihost decodes the file on demand, asks the frame queries (an image with alpha has a
// mask, one without none), draws it 1:1 into a 32-bit window and writes the window: each channel is the frame's 5-bit
// value widened by bit replication, which the libpng reference gives independently. Nothing stays alive.
TEST_F(Examples, MinihostBuiltWithPkgConfigDrawsTheImage) {
  ASSERT_EQ(sMinihostBuild.status, 0) << sMinihostBuild.out << sMinihostBuild.err;
  const std::string output = sScratch->Path() + "/kodim23.ppm";
  const TProcessResult run = RunProcess({sMinihost, Bundle("QelPng.bundle"), SamplePath("kodim23.png"), output});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("768 x 512, 1 frame, frame 0 at depth 16 without a mask, decoded and drawn"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("live: blocks 0, worlds 0, CF objects 0"), std::string::npos) << run.out;
  const TProcessResult masked =
      RunProcess({sMinihost, Bundle("QelPng.bundle"), SamplePath("transparency.png"), sScratch->Path() + "/t.ppm"});
  EXPECT_NE(masked.out.find("frame 0 at depth 16 with a mask"), std::string::npos) << masked.out;

  const TPackedImage frame = ReferenceImage(ReadFile(SamplePath("kodim23.png")));
  const TRgbaFile window = ReadPpm(output);
  ASSERT_TRUE(window.ok);
  ASSERT_EQ(window.width, frame.width);
  ASSERT_EQ(window.height, frame.height);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const unsigned c5 = frame.Pixel(x, y) >> (10 - 5 * c) & 31;
        ASSERT_EQ(window.At(x, y)[c], (c5 << 3) | (c5 >> 2)) << "pixel " << x << "," << y << " channel " << c;
      }
}

// pickhost, built with pkg-config's qelhostkit and with CMake's Qel::hostkit: QelBundleSet
// loads the installed bundles and gives each file to the bundle that accepts its data, whatever
// its name says; a file no bundle takes is named, and the status is 1.
TEST_F(Examples, PickhostChoosesTheBundleByTheData) {
  ASSERT_EQ(sPickhostBuild.status, 0) << sPickhostBuild.out << sPickhostBuild.err;
  ASSERT_EQ(sExamplesBuild.status, 0) << sExamplesConfigure.err << sExamplesBuild.out << sExamplesBuild.err;
  const std::string gifNamedPng = sScratch->Path() + "/ball.png";
  fs::copy_file(SamplePath("bouncing-ball.gif"), gifNamedPng, fs::copy_options::overwrite_existing);
  const std::string text = sScratch->Path() + "/notes.png";
  WriteFile(text, {'h', 'e', 'l', 'l', 'o'});
  for (const std::string& pickhost : {sPickhost, sExamples + "/pickhost"}) {
    SCOPED_TRACE(pickhost);
    const TProcessResult run =
        RunProcess({pickhost, sPrefix + "/" QEL_INSTALL_LIBDIR "/qel", SamplePath("kodim23.png"), gifNamedPng});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("kodim23.png: QelPng.bundle, 768 x 512, 1 frame, outcome 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ball.png: QelGif.bundle, 96 x 64, 12 frames, outcome 0"), std::string::npos) << run.out;
    const TProcessResult refused = RunProcess({pickhost, sPrefix + "/" QEL_INSTALL_LIBDIR "/qel", text});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("notes.png: no bundle accepts its data"), std::string::npos) << refused.err;
  }
}

// A file the bundle does not take, and a bundle that is not there: a message and status 1.
TEST_F(Examples, MinihostRefusesWhatItCannotUse) {
  ASSERT_EQ(sMinihostBuild.status, 0) << sMinihostBuild.out << sMinihostBuild.err;
  const std::string notPng = sScratch->Path() + "/not-png.txt";
  WriteFile(notPng, {'h', 'e', 'l', 'l', 'o'});
  const TProcessResult refused = RunProcess({sMinihost, Bundle("QelPng.bundle"), notPng, sScratch->Path() + "/x.ppm"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot decode it"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(sScratch->Path() + "/x.ppm"));
  const TProcessResult noBundle = RunProcess(
      {sMinihost, sScratch->Path() + "/NoSuch.bundle", SamplePath("kodim23.png"), sScratch->Path() + "/y.ppm"});
  EXPECT_EQ(noBundle.status, 1);
  EXPECT_NE(noBundle.err.find("NoSuch.bundle"), std::string::npos) << noBundle.err;
}

// Eight objects on eight threads draw what each draws alone.
TEST_F(Examples, ThreadsDecodeEightImagesAtOnceAsAlone) {
  ASSERT_EQ(sExamplesConfigure.status, 0) << sExamplesConfigure.out << sExamplesConfigure.err;
  ASSERT_EQ(sExamplesBuild.status, 0) << sExamplesBuild.out << sExamplesBuild.err;
  std::vector<std::string> args = {sExamples + "/threads", Bundle("QelPng.bundle")};
  for (const char* name : {"kodim23.png", "interlaced-photo.png", "transparency.png", "address-book-icon.png",
                           "lorem-ipsum-palette.png", "palette-transparency.png", "interlaced-rgba.png"})
    args.push_back(SamplePath(name));
  const TProcessResult run = RunProcess(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "result 0, same as alone"), 8u) << run.out;
  EXPECT_NE(run.out.find("live: blocks 0, worlds 0, CF objects 0"), std::string::npos) << run.out;
}

// The third-party PPM bundle, loaded by the installed qelhost: the window minihost wrote of an
// opaque photo comes back pixel for pixel (its channels are 5-bit values widened, which the
// frame keeps exactly); a file cut short keeps its first rows and fails with 1207, one cut in
// the header with 1208; a bad header fails with 1206.
TEST_F(Examples, DecoderBundleBuiltWithFindPackageDecodesPpm) {
  ASSERT_EQ(sExamplesBuild.status, 0) << sExamplesConfigure.err << sExamplesBuild.out << sExamplesBuild.err;
  ASSERT_EQ(sMinihostBuild.status, 0) << sMinihostBuild.err;
  const std::string ppm = sScratch->Path() + "/photo.ppm";
  ASSERT_EQ(RunProcess({sMinihost, Bundle("QelPng.bundle"), SamplePath("kodim23.png"), ppm}).status, 0);
  const std::string host = sPrefix + "/bin/qelhost";
  const std::string bundle = sExamples + "/bundles/QelPpm.bundle";

  // On an sRGB screen the samples are shown as stored; qelhost's default display gamma
  // (2.2 / 1.45) darkens them, as it darkens a PNG without gAMA.
  const std::string back = sScratch->Path() + "/back.png";
  const TProcessResult frame =
      RunProcess({host, "frame", "--display-gamma", "2.2", "--bundle", bundle, "--chunk", "1000", ppm, "-o", back});
  ASSERT_EQ(frame.status, 0) << frame.out << frame.err;
  const TRgbaFile written = ReadPpm(ppm);
  const TRgbaFile decoded = ReadOutput(back);
  ASSERT_TRUE(written.ok && decoded.ok);
  EXPECT_FALSE(decoded.alpha);
  EXPECT_EQ(decoded.width, written.width);
  EXPECT_EQ(decoded.height, written.height);
  EXPECT_TRUE(decoded.rgba == written.rgba) << "the PPM bundle's frame differs from the file";
  const std::string darker = sScratch->Path() + "/darker.png";
  ASSERT_EQ(RunProcess({host, "frame", "--bundle", bundle, ppm, "-o", darker}).status, 0);
  const TRgbaFile corrected = ReadOutput(darker);
  ASSERT_TRUE(corrected.ok);
  long sumCorrected = 0, sumWritten = 0;
  for (size_t i = 0; i < written.rgba.size(); i += 4) sumCorrected += corrected.rgba[i], sumWritten += written.rgba[i];
  EXPECT_LT(sumCorrected, sumWritten - long(written.rgba.size() / 4) * 10) << "on average over 10 levels darker";

  std::vector<uint8_t> bytes = ReadFile(ppm);
  const size_t header = std::string("P6\n768 512\n255\n").size();
  bytes.resize(header + 768 * 3 * 10 + 7);  // ten rows and a bit
  const std::string cut = sScratch->Path() + "/cut.ppm";
  WriteFile(cut, bytes);
  const TProcessResult cutInfo = RunProcess({host, "info", "--bundle", bundle, cut});
  EXPECT_EQ(cutInfo.status, 1);
  EXPECT_NE(cutInfo.out.find("outcome: 1207"), std::string::npos) << cutInfo.out;

  const std::string inHeader = sScratch->Path() + "/header.ppm";
  WriteFile(inHeader, {'P', '6', '\n', '7', '6', '8'});
  const TProcessResult headerInfo = RunProcess({host, "info", "--bundle", bundle, inHeader});
  EXPECT_EQ(headerInfo.status, 1);
  EXPECT_NE(headerInfo.out.find("outcome: 1208"), std::string::npos) << headerInfo.out;

  // Installed into Qel's own prefix, as decoders.md says: the installed host finds the bundle
  // among its own, and the bundle finds libqelplatform through an $ORIGIN run path.
  const TProcessResult installed = RunProcess({QEL_CMAKE_COMMAND, "--install", sExamples});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const std::string installedSo = Bundle("QelPpm.bundle") + "/Contents/Linux/QelPpm.so";
  ASSERT_TRUE(fs::exists(installedSo));
  const std::string readelf = FindProgram("readelf");
  ASSERT_FALSE(readelf.empty()) << "binutils (scripts/setup.sh installs it)";
  const TProcessResult dynamic = RunProcess({readelf, "-d", installedSo});
  ASSERT_EQ(dynamic.status, 0) << dynamic.err;
  EXPECT_NE(dynamic.out.find("[$ORIGIN/../../../..:"), std::string::npos) << dynamic.out;
  const TProcessResult found = RunProcess({host, "info", ppm});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find("bundle: QelPpm.bundle"), std::string::npos) << found.out;

  const std::string bad = sScratch->Path() + "/bad.ppm";
  WriteFile(bad, {'P', '6', '\n', '0', ' ', '5', '\n', '2', '5', '5', '\n', 1, 2, 3});
  const TProcessResult badInfo = RunProcess({host, "info", "--bundle", bundle, bad});
  EXPECT_EQ(badInfo.status, 1);
  EXPECT_NE(badInfo.out.find("outcome: 1206"), std::string::npos) << badInfo.out;
}

}  // namespace
