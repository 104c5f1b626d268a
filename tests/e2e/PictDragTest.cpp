// qelhost pict and drag end to end: the PICT files read back by ImageMagick and GraphicsMagick
// hold the frame's pixels, and a drag tells its flavour and shows the frame, reduced for a
// large image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "OutputFiles.h"
#include "TestData.h"

namespace {

std::string SuitePath(const std::string& name) { return TestDataPath("pngsuite/" + name + ".png"); }

TProcessResult Qelhost(std::vector<std::string> args) {
  args.insert(args.begin(), QelhostPath());
  return RunProcess(args);
}

// Every pixel of `a` and `b` equal at 5-bit precision; counts the ones that differ.
int DifferingPixels(const TRgbaFile& a, const TRgbaFile& b) {
  int differing = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      if ((a.rgba[i + c] >> 3) != (b.rgba[i + c] >> 3)) {
        ++differing;
        break;
      }
  return differing;
}

struct TReader {
  const char* what;
  const char* program;
  std::vector<std::string> before;  // arguments before the input
};

// The PICT written for each file, read by two independent readers, gives the frame's pixels
// at 5-bit precision: 16-bit samples, odd widths, rows shorter than 8 bytes (which are not
// packed), a frame with a mask (the picture has no transparency) and a photo whose picture
// is larger than its 16-bit size word can tell.
TEST(QelhostPict, ImageMagickAndGraphicsMagickReadTheFramesPixels) {
  const TReader readers[] = {{"ImageMagick", "convert", {}}, {"GraphicsMagick", "gm", {"convert"}}};
  std::vector<std::string> inputs;
  for (const char* name :
       {"basn2c16", "basn0g16", "s01n3p01", "s03n3p01", "s07i3p02", "s09n3p02", "basn6a08", "basn3p04"})
    inputs.push_back(SuitePath(name));
  inputs.push_back(TestDataPath("corpus/kodim23.png"));

  const TScratchDir scratch("pict");
  const std::string& dir = scratch.Path();
  for (const TReader& reader : readers) {
    const std::string program = FindProgram(reader.program);
    if (program.empty()) {
      ADD_FAILURE() << reader.what << " ('" << reader.program
                    << "') is not installed, so the PICT files cannot be checked; scripts/setup.sh installs it";
      continue;
    }
    for (const std::string& input : inputs) {
      SCOPED_TRACE(std::string(reader.what) + " reading the picture of " + input);
      const std::string pict = dir + "/out.pict", frame = dir + "/frame.png", ppm = dir + "/out.ppm";
      const TProcessResult written = Qelhost({"pict", input, "-o", pict});
      ASSERT_EQ(written.status, 0) << written.err;
      EXPECT_EQ(written.err, "");
      const std::vector<uint8_t> bytes = ReadFile(pict);
      ASSERT_GT(bytes.size(), 512u + 10u);
      EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 512, [](uint8_t b) { return b == 0; }));
      ASSERT_EQ(Qelhost({"frame", input, "-o", frame}).status, 0);

      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), reader.before.begin(), reader.before.end());
      argv.insert(argv.end(), {"PICT:" + pict, ppm});
      const TProcessResult read = RunProcess(argv);
      ASSERT_EQ(read.status, 0) << read.err;
      const TRgbaFile shown = ReadPpm(ppm);
      const TRgbaFile expected = ReadOutput(frame);
      ASSERT_TRUE(shown.ok && expected.ok);
      ASSERT_EQ(shown.width, expected.width);
      ASSERT_EQ(shown.height, expected.height);
      EXPECT_EQ(DifferingPixels(shown, expected), 0);
    }
  }
}

// The drag of a small image: the 'PICT' flavour promised without data, and the frame itself as
// the drag image, centred in the host rectangle (the window sits at the screen's corner, so
// the offset is in window coordinates).
TEST(QelhostDrag, SmallImageIsDraggedAsItsOwnFrame) {
  const TScratchDir scratch("drag-small");
  const std::string output = scratch.Path() + "/drag.png", frame = scratch.Path() + "/frame.png";
  const TProcessResult result =
      Qelhost({"drag", "--window", "100x80", "--rect", "10,20,70,90", SuitePath("basn6a08"), "-o", output});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* line :
       {"prepare drag: 0\n", "flavors: 1\n", "flavor 1: item 1, type 'PICT', size 0, flags 0x00000000\n",
        "image set: yes\n", "image offset: v 24, h 39\n", "image size: 32 x 32 pixels\n", "image flags: 0x00000011\n"})
    EXPECT_NE(result.out.find(line), std::string::npos) << "missing: " << line << result.out;

  ASSERT_EQ(Qelhost({"frame", SuitePath("basn6a08"), "-o", frame}).status, 0);
  const TRgbaFile image = ReadOutput(output);
  const TRgbaFile expected = ReadOutput(frame);
  ASSERT_TRUE(image.ok && expected.ok);
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  for (size_t i = 0; i < image.rgba.size(); i += 4)
    for (size_t c = 0; c < 3; ++c) ASSERT_EQ(image.rgba[i + c], expected.rgba[i + c]) << "pixel " << i / 4;
}

// A large image gets a reduced drag image, fitted into 240 x 320 and placed so that its centre
// lies over the centre of the full frame; it shows what a window of its size shows of the
// image scaled to fit.
TEST(QelhostDrag, LargeImageIsDraggedAsAReducedCopy) {
  const TScratchDir scratch("drag-large");
  const std::string photo = TestDataPath("corpus/kodim23.png");  // 768 x 512
  const std::string output = scratch.Path() + "/drag.png", rendered = scratch.Path() + "/render.png";
  const TProcessResult result = Qelhost({"drag", photo, "-o", output});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* line : {"flavor 1: item 1, type 'PICT', size 0, flags 0x00000000\n", "image set: yes\n",
                           "image offset: v 176, h 264\n", "image size: 240 x 160 pixels\n"})
    EXPECT_NE(result.out.find(line), std::string::npos) << "missing: " << line << result.out;

  // Shown in a window 100 pixels down and 50 across, the offset moves with it.
  const TProcessResult moved =
      Qelhost({"drag", "--window", "900x700", "--rect", "100,50,612,818", photo, "-o", output});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_NE(moved.out.find("image offset: v 276, h 314\n"), std::string::npos) << moved.out;

  const TProcessResult render =
      Qelhost({"render", "--window", "240x160", "--flags", "scale,keep,hcenter,vcenter", photo, "-o", rendered});
  ASSERT_EQ(render.status, 0) << render.err;
  const TRgbaFile image = ReadOutput(output);
  const TRgbaFile expected = ReadOutput(rendered);
  ASSERT_TRUE(image.ok && expected.ok);
  ASSERT_EQ(image.width, 240);
  ASSERT_EQ(image.height, 160);
  EXPECT_TRUE(image.rgba == expected.rgba);
}

}  // namespace
