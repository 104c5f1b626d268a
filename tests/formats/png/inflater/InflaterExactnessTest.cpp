// The bundle over ISA-L (QelPng) against the bundle over the system's zlib (QelPngZlib), both
// loaded in this program as a host loads them: every valid PngSuite, corpus and sample file and
// every animation of the APNG tests gives every frame the same bit for bit, delivered at once
// and in small pieces. Damaged PngSuite files, the hostile files and the fuzz corpus's images
// end with the same codes; their frames may differ only where one inflater had not delivered a
// pixel before it stopped (the pixel is still white there).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ApngFiles.h"
#include "HostileFiles.h"
#include "PngBundleHarness.h"
#include "ReliabilityHarness.h"
#include "TestData.h"

namespace {

struct TBundleDecode {
  OSErr made = noErr;
  OSErr decoded = noErr;
  OSErr renderingError = noErr;
  std::vector<OSErr> renderingDone;
  std::vector<TFrameSnapshot> frames;
};

PluginBundle& IsalBundle() { return PngBundle(); }
PluginBundle& ZlibBundle() {
  static PluginBundle sBundle(BuiltBundlePath("QelPngZlib"));
  return sBundle;
}

TBundleDecode Decode(PluginBundle& bundle, const std::vector<uint8_t>& data, SInt32 pieceSize) {
  TestHost host(data);
  host.pieceSize = pieceSize;
  TBundleDecode result;
  QelPluginRef object = nullptr;
  result.made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  if (result.made != noErr) return result;
  host.Attach(object);
  result.decoded = bundle.DecodeObject(object);
  bundle.GetObjectRenderingError(object, &result.renderingError);
  SInt16 count = 0;
  if (bundle.CountObjectFrames(object, &count) != noErr) count = 0;
  for (SInt16 i = 0; i < count; ++i) result.frames.push_back(SnapshotFrameOf(bundle, object, i));
  bundle.FreeObject(object);
  result.renderingDone = host.renderingDone;
  return result;
}

bool White(const TPackedImage& image, size_t i) {
  return image.image[i] == kWhite16 && (!image.hasMask || image.mask[i] == kWhite16);
}

// Empty when the frames are equal, or (when `undeliveredMayDiffer`) differ only where one of
// them is white; else the first difference.
std::string FrameDifference(const TFrameSnapshot& isal, const TFrameSnapshot& zlib, bool undeliveredMayDiffer) {
  if (isal.exists != zlib.exists) return isal.exists ? "only ISA-L's has a frame" : "only zlib's has a frame";
  const TPackedImage& a = isal.frame;
  const TPackedImage& b = zlib.frame;
  if (a.width != b.width || a.height != b.height || a.hasMask != b.hasMask) return "sizes or masks differ";
  for (size_t i = 0; i < a.image.size(); ++i) {
    const bool same = a.image[i] == b.image[i] && (!a.hasMask || a.mask[i] == b.mask[i]);
    if (same || (undeliveredMayDiffer && (White(a, i) || White(b, i)))) continue;
    return "pixel " + std::to_string(i % size_t(a.width)) + ", " + std::to_string(i / size_t(a.width)) + ": ISA-L " +
           std::to_string(a.image[i]) + ", zlib " + std::to_string(b.image[i]);
  }
  return {};
}

// Decodes through both bundles and compares. `valid`: the zlib decode must succeed and every
// frame must be equal.
void Compare(const std::vector<uint8_t>& data, bool valid, SInt32 pieceSize) {
  SCOPED_TRACE("piece size " + std::to_string(pieceSize));
  const TBundleDecode zlib = Decode(ZlibBundle(), data, pieceSize);
  const TBundleDecode isal = Decode(IsalBundle(), data, pieceSize);
  if (valid) {
    ASSERT_EQ(zlib.decoded, noErr);
  }
  EXPECT_EQ(isal.made, zlib.made);
  EXPECT_EQ(isal.decoded, zlib.decoded);
  EXPECT_EQ(isal.renderingError, zlib.renderingError);
  EXPECT_EQ(isal.renderingDone, zlib.renderingDone);
  ASSERT_EQ(isal.frames.size(), zlib.frames.size());
  const bool undeliveredMayDiffer = zlib.decoded != noErr;
  for (size_t i = 0; i < isal.frames.size(); ++i)
    EXPECT_EQ(FrameDifference(isal.frames[i], zlib.frames[i], undeliveredMayDiffer), "") << "frame " << i;
}

// An input is made when its test runs: each test may run in a process of its own.
struct TInput {
  friend void PrintTo(const TInput& input, std::ostream* out) { *out << input.name; }
  std::string name;
  std::function<std::vector<uint8_t>()> make;
  bool valid;
};

std::string Identifier(const std::string& name) {
  std::string id;
  for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return id;
}

std::vector<TInput> FilesIn(const std::string& folder, bool valid, size_t dropTail = 0) {
  std::vector<TInput> inputs;
  if (!std::filesystem::is_directory(folder)) return inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::filesystem::path& path = entry.path();
    if (!entry.is_regular_file()) continue;
    if (dropTail == 0 && path.extension() != ".png") continue;
    const std::string file = path.string();
    inputs.push_back({Identifier(path.parent_path().filename().string() + "_" + path.filename().string()),
                      [file, dropTail] {
                        std::vector<uint8_t> data = ReadFile(file);
                        data.resize(data.size() > dropTail ? data.size() - dropTail : 0);
                        return data;
                      },
                      valid});
  }
  std::sort(inputs.begin(), inputs.end(), [](const TInput& a, const TInput& b) { return a.name < b.name; });
  return inputs;
}

std::vector<TInput> ValidInputs() {
  std::vector<TInput> inputs;
  for (const std::string& name : ValidSuiteNames()) inputs.push_back({name, [name] { return SuiteFile(name); }, true});
  for (TInput& input : FilesIn(TestDataPath("corpus"), true)) inputs.push_back(std::move(input));
  for (TInput& input : FilesIn(std::string(QEL_SOURCE_DIR) + "/samples", true)) inputs.push_back(std::move(input));
  for (const TApngCase& c : AnimationCases()) {
    const std::string name = c.name;
    inputs.push_back({"apng_" + name, [name] { return MakeApng(CaseNamed(name).apng); }, true});
  }
  return inputs;
}

std::vector<TInput> DamagedInputs() {
  std::vector<TInput> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(TestDataPath("pngsuite"))) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() == ".png" && !name.empty() && name[0] == 'x')
      inputs.push_back({name, [name] { return SuiteFile(name); }, false});
  }
  for (const THostileFile& file : HostileFiles())
    inputs.push_back({"hostile_" + Identifier(file.name), file.make, false});
  // The host-path fuzz target's inputs: image data, then 64 bytes of host settings.
  for (TInput& input : FilesIn(std::string(QEL_SOURCE_DIR) + "/fuzz/corpus/host_decode", false, 64))
    inputs.push_back(std::move(input));
  for (TInput& input : FilesIn(std::string(QEL_SOURCE_DIR) + "/fuzz/regressions/host_decode", false, 64))
    inputs.push_back(std::move(input));
  std::sort(inputs.begin(), inputs.end(), [](const TInput& a, const TInput& b) { return a.name < b.name; });
  return inputs;
}

class ValidFiles : public testing::TestWithParam<TInput> {};

TEST_P(ValidFiles, EveryFrameIsZlibsBitForBit) {
  const std::vector<uint8_t> data = GetParam().make();
  for (SInt32 pieceSize : {0, 7}) Compare(data, true, pieceSize);
}

INSTANTIATE_TEST_SUITE_P(Inflaters, ValidFiles, testing::ValuesIn(ValidInputs()),
                         [](const testing::TestParamInfo<TInput>& info) { return info.param.name; });

class DamagedFiles : public testing::TestWithParam<TInput> {};

TEST_P(DamagedFiles, EndWithZlibsCodesAndNothingButDeliveredPixelsDiffers) {
  const std::vector<uint8_t> data = GetParam().make();
  for (SInt32 pieceSize : {0, 4096}) Compare(data, false, pieceSize);
}

INSTANTIATE_TEST_SUITE_P(Inflaters, DamagedFiles, testing::ValuesIn(DamagedInputs()),
                         [](const testing::TestParamInfo<TInput>& info) { return info.param.name; });

// What the decode of `data` through `bundle` wrote to file descriptor 2.
std::string StandardErrorOf(PluginBundle& bundle, const std::vector<uint8_t>& data) {
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  if (capture == nullptr) return "no temporary file";
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  Decode(bundle, data, 0);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
  std::fclose(capture);
  return text;
}

// libpng's own error messages still reach standard error from the bundle that carries libpng
// inside, as from the one over the shared library.
TEST(InflaterMessages, LibpngErrorsReachStandardErrorFromBothBundles) {
  const std::vector<uint8_t> damaged = SuiteFile("xcsn0g01");  // a checksum error in IDAT
  const std::string zlib = StandardErrorOf(ZlibBundle(), damaged);
  const std::string isal = StandardErrorOf(IsalBundle(), damaged);
  EXPECT_NE(zlib.find("libpng error: "), std::string::npos) << zlib;
  EXPECT_EQ(isal, zlib);
}

// The list is not empty by accident (a moved folder would leave the tests above with nothing).
TEST(InflaterInputs, CoverTheSuiteTheCorpusTheSamplesAndTheAnimations) {
  const std::vector<TInput> valid = ValidInputs();
  const auto has = [&](const std::string& name) {
    return std::any_of(valid.begin(), valid.end(), [&](const TInput& input) { return input.name == name; });
  };
  EXPECT_TRUE(has("basn0g01"));
  EXPECT_TRUE(has("corpus_kodim23_png"));
  EXPECT_TRUE(has("samples_interlaced_photo_png"));
  EXPECT_TRUE(has("apng_palette"));
  EXPECT_GT(DamagedInputs().size(), 14u);
}

}  // namespace
