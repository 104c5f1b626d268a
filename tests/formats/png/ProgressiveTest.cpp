// The frame while the data arrive, looked at from inside the host's data callback: rows (and,
// for interlaced images, passes) appear in order at their final values over a white frame, and
// the band of rows reported changed, drawn with progressive display into a window filled with
// a colour the image lacks, covers what was written since the last look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qelplatform/QelPlatformHost.h>

#include "PngBundleHarness.h"
#include "PngFixtures.h"

namespace {

constexpr uint16_t kFill16 = 0x7C1F;  // magenta: green 0, which no fixture pixel has
const RGBColor kFillColor = {65535, 0, 65535};

// Noise with red below 240 and green of 100 or more: never white, never the fill colour,
// whatever the gamma does to it.
std::vector<uint8_t> ProgressiveFixture(bool interlaced, bool alpha) {
  TPngFixture fixture;
  fixture.width = 150;
  fixture.height = 110;
  fixture.colorType = alpha ? 6 : 2;
  fixture.interlaced = interlaced;
  fixture.sample = [](uint32_t x, uint32_t y, int c) -> uint16_t {
    const uint8_t n = NoiseByte(x, y, c, 11);
    if (c == 0) return n % 240;
    if (c == 1) return 100 + n % 156;
    return n;
  };
  return MakePng(fixture);
}

// Checks one look at a partly decoded frame; answers whether it was partly (not wholly) written.
bool CheckPartialFrame(const TPackedImage& now, const TPackedImage& expected, bool interlaced) {
  EXPECT_EQ(now.width, expected.width);
  EXPECT_EQ(now.height, expected.height);
  EXPECT_EQ(now.hasMask, expected.hasMask);
  if (now.width != expected.width || now.height != expected.height || now.hasMask != expected.hasMask) return false;
  bool anyWhite = false;
  bool anyWritten = false;
  std::vector<std::vector<bool>> written(size_t(now.height), std::vector<bool>(size_t(now.width)));
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x) {
      const bool isWritten = now.Pixel(x, y) != kWhite16;
      written[size_t(y)][size_t(x)] = isWritten;
      (isWritten ? anyWritten : anyWhite) = true;
      if (isWritten) {
        EXPECT_EQ(now.Pixel(x, y), expected.Pixel(x, y)) << "(" << x << ", " << y << ") neither white nor final";
        if (now.hasMask) {
          EXPECT_EQ(now.MaskPixel(x, y), expected.MaskPixel(x, y));
        }
      } else if (now.hasMask) {
        EXPECT_EQ(now.MaskPixel(x, y), kWhite16) << "mask of an unwritten pixel (" << x << ", " << y << ")";
      }
      if (testing::Test::HasFailure()) return false;
    }

  if (!interlaced) {
    // Whole rows from the top; white below.
    int y = 0;
    while (y < now.height && written[size_t(y)][0]) ++y;
    for (int row = 0; row < now.height; ++row)
      for (int x = 0; x < now.width; ++x)
        if (written[size_t(row)][size_t(x)] != (row < y)) {
          ADD_FAILURE() << "pixel (" << x << ", " << row << ") out of row order; " << y << " rows final";
          return false;
        }
    return anyWritten && anyWhite;
  }

  // A pass starts only when the earlier passes are complete, and goes on row after row.
  int lastPass = -1;
  for (int y = 0; y < now.height; ++y)
    for (int x = 0; x < now.width; ++x)
      if (written[size_t(y)][size_t(x)] && Adam7PassOf(x, y) > lastPass) lastPass = Adam7PassOf(x, y);
  bool lastPassStopped = false;
  for (int y = 0; y < now.height; ++y) {
    int inPass = 0;
    int writtenInPass = 0;
    for (int x = 0; x < now.width; ++x) {
      const int pass = Adam7PassOf(x, y);
      const bool w = written[size_t(y)][size_t(x)];
      if (pass < lastPass && !w) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") of pass " << pass << " missing while pass " << lastPass
                      << " is under way";
        return false;
      }
      if (pass > lastPass && w) return false;  // cannot happen: lastPass is the largest
      if (pass == lastPass) {
        ++inPass;
        writtenInPass += w;
      }
    }
    if (inPass == 0) continue;
    if (writtenInPass != 0 && writtenInPass != inPass) {
      ADD_FAILURE() << "row " << y << " of pass " << lastPass << " written in part";
      return false;
    }
    if (writtenInPass == 0) {
      lastPassStopped = true;
    } else if (lastPassStopped) {
      ADD_FAILURE() << "row " << y << " of pass " << lastPass << " written after an unwritten row";
      return false;
    }
  }
  return anyWritten && anyWhite;
}

// A window port of the image's size, the current port while the object draws into it.
class TWindow {
 public:
  TWindow(int width, int height) {
    const Point position = {0, 0};
    EXPECT_EQ(QelNewWindowPort(SInt16(width), SInt16(height), 16, position, &fPort), noErr);
    fBounds = {0, 0, SInt16(height), SInt16(width)};
  }
  ~TWindow() {
    if (fPort != nullptr) QelDisposeWindowPort(fPort);
  }
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  void Fill() {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(fPort);
    RGBBackColor(&kFillColor);
    EraseRect(&fBounds);
    BackColor(whiteColor);
    SetPort(saved);
  }

  // Progressive display; answers the rows drawn [top, bottom), or {0, 0} when nothing was.
  std::pair<int, int> DrawnBand(QelPluginRef object) {
    Fill();
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(fPort);
    EXPECT_EQ(PngBundle().DisplayObject(object, &fBounds, 0), noErr);
    SetPort(saved);

    PixMapHandle pixMap = GetPortPixMap(fPort);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
    const SInt32 rowBytes = GetPixRowBytes(pixMap);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < fBounds.bottom; ++y) {
      int drawn = 0;
      for (int x = 0; x < fBounds.right; ++x) {
        const uint8_t* p = base + ptrdiff_t(y) * rowBytes + 2 * x;
        drawn += (p[0] << 8 | p[1]) != kFill16;
      }
      EXPECT_TRUE(drawn == 0 || drawn == fBounds.right) << "row " << y << " drawn in part";
      if (drawn == 0) continue;
      if (top < 0) top = y;
      EXPECT_TRUE(bottom < 0 || bottom == y) << "drawn rows are not one band";
      bottom = y + 1;
    }
    return top < 0 ? std::pair<int, int>{0, 0} : std::pair<int, int>{top, bottom};
  }

 private:
  CGrafPtr fPort = nullptr;
  Rect fBounds;
};

struct TProgressCase {
  const char* name;
  bool interlaced;
  bool alpha;
};

void PrintTo(const TProgressCase& c, std::ostream* os) { *os << c.name; }

class PngProgressive : public testing::TestWithParam<TProgressCase> {};

TEST_P(PngProgressive, FrameGrowsInOrderOverWhiteAndReportedRowsCoverTheChanges) {
  const TProgressCase& c = GetParam();
  const std::vector<uint8_t> file = ProgressiveFixture(c.interlaced, c.alpha);
  ASSERT_GT(file.size(), 8u * 4096);
  const TPackedImage expected = ReferenceImage(file);
  for (uint16_t pixel : expected.image) ASSERT_TRUE(pixel != kWhite16 && pixel != kFill16);

  PluginBundle& bundle = PngBundle();
  TestHost host(file);
  host.pieceSize = 1000;
  QelPluginRef object = nullptr;
  ASSERT_EQ(bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
  host.Attach(object);
  bundle.SetObjectDisplayFlags(object, kDisplayProgressive);
  TWindow window(expected.width, expected.height);

  TPackedImage previous = expected;
  std::fill(previous.image.begin(), previous.image.end(), kWhite16);
  std::fill(previous.mask.begin(), previous.mask.end(), kWhite16);
  int partialLooks = 0;
  host.onGetData = [&](TestHost&) {
    const TFrameSnapshot now = SnapshotFrame(object);
    if (!now.exists) return;
    if (CheckPartialFrame(now.frame, expected, c.interlaced)) ++partialLooks;
    if (c.alpha) return;  // a mask lets the fill show through: the band is read on opaque images

    // Rows that changed since the last look lie in the band the object reports.
    int firstChanged = -1;
    int lastChanged = -1;
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x)
        if (now.frame.Pixel(x, y) != previous.Pixel(x, y)) {
          if (firstChanged < 0) firstChanged = y;
          lastChanged = y;
        }
    const std::pair<int, int> band = window.DrawnBand(object);
    if (firstChanged >= 0) {
      EXPECT_LE(band.first, firstChanged);
      EXPECT_GT(band.second, lastChanged);
      if (!c.interlaced) {
        EXPECT_EQ(band, std::make_pair(firstChanged, lastChanged + 1));
      }
    } else if (!c.interlaced) {
      EXPECT_EQ(band, std::make_pair(0, 0)) << "rows reported although none changed";
    }
    previous = now.frame;
  };

  EXPECT_EQ(bundle.DecodeObject(object), noErr);
  host.onGetData = nullptr;
  EXPECT_GE(partialLooks, 3);
  const TFrameSnapshot last = SnapshotFrame(object);
  EXPECT_TRUE(last.frame == expected) << FirstDifference(last.frame, expected);
  bundle.FreeObject(object);
}

INSTANTIATE_TEST_SUITE_P(Png, PngProgressive,
                         testing::Values(TProgressCase{"Plain", false, false}, TProgressCase{"Interlaced", true, false},
                                         TProgressCase{"PlainWithAlpha", false, true},
                                         TProgressCase{"InterlacedWithAlpha", true, true}),
                         [](const testing::TestParamInfo<TProgressCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
