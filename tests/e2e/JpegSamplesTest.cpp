// qelhost on the JPEG samples as a process: every command decodes them, frame 0 is exactly
// what djpeg writes, `info` tells the file's structure, and the progressive view of the
// progressive photo shows the whole picture from its first snapshot on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostProcess.h"
#include "OutputFiles.h"

namespace fs = std::filesystem;

namespace {

std::string Sample(const char* name) { return std::string(QEL_SOURCE_DIR) + "/samples/" + name; }

struct TJpegSample {
  const char* name;
  const char* coding;
};
const TJpegSample sSamples[] = {{"kodim07-baseline.jpg", "coding: baseline, Huffman"},
                                {"kodim02-progressive.jpg", "coding: progressive, Huffman"}};

TEST(QelhostJpeg, EveryCommandDecodesTheSamplesAsDjpegDoes) {
  const TScratchDir scratch("jpeg-commands");
  for (const TJpegSample& sample : sSamples) {
    SCOPED_TRACE(sample.name);
    const std::string input = Sample(sample.name);
    for (const char* command : {"frame", "render", "pict", "drag"}) {
      SCOPED_TRACE(command);
      const std::string output = scratch.Path() + "/" + command + ".out";
      const TProcessResult result = RunProcess({QelhostPath(), command, "--display-gamma", "2.2", input, "-o", output});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_GT(fs::file_size(output), 100u);
    }
    // djpeg's decode, through ImageMagick into a PNG the test reads like qelhost's.
    const std::string reference = scratch.Path() + "/djpeg.png";
    ASSERT_EQ(std::system(("djpeg '" + input + "' | convert - '" + reference + "'").c_str()), 0);
    const TRgbaFile frame = ReadOutput(scratch.Path() + "/frame.out");
    const TRgbaFile expected = ReadOutput(reference);
    ASSERT_TRUE(frame.ok && expected.ok);
    EXPECT_FALSE(frame.alpha);
    ASSERT_EQ(frame.width, expected.width);
    ASSERT_EQ(frame.height, expected.height);
    EXPECT_TRUE(frame.rgba == expected.rgba) << "frame 0 differs from djpeg's decode";

    const TProcessResult info = RunProcess({QelhostPath(), "info", input});
    EXPECT_EQ(info.status, 0) << info.err;
    for (const std::string& line : {std::string("bundle: QelJpeg.bundle ("), std::string(sample.coding),
                                    std::string("subsampling: 4:2:0"), std::string("orientation: 1 (as stored)"),
                                    std::string("colour space: YCbCr, JFIF"), std::string("outcome: 0 (success)")})
      EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
}

bool NearlyWhite(const uint8_t* p) { return p[0] > 250 && p[1] > 250 && p[2] > 250; }

TEST(QelhostJpeg, TheProgressivePhotoShowsWholeFromItsFirstSnapshot) {
  const TScratchDir scratch("jpeg-filmstrip");
  const std::string strip = scratch.Path() + "/strip.png";
  const TProcessResult result =
      RunProcess({QelhostPath(), "render", "--chunk", "1024", "--filmstrip", strip, "--snapshots", "6",
                  Sample("kodim02-progressive.jpg"), "-o", scratch.Path() + "/final.png"});
  ASSERT_EQ(result.status, 0) << result.err;
  const TRgbaFile film = ReadOutput(strip);
  ASSERT_TRUE(film.ok);
  // Six windows of 768 pixels side by side (with a separator): the first is the red door
  // everywhere, not white below a band of rows.
  ASSERT_GE(film.width, 6 * 768);
  int white = 0;
  for (int y = 0; y < film.height; y += 8)
    for (int x = 0; x < 768; x += 8) white += NearlyWhite(film.At(x, y));
  EXPECT_LT(white, 20) << "the first snapshot is still white in places";
}

}  // namespace
