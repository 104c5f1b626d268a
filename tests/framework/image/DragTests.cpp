// Drags: the platform's Drag Manager records, and the image layer's PrepareDrag and
// CleanupDrag: the flavour, the frame's own world or a reduced drag world, where the image is
// placed, and the failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ImageTestSupport.h"

namespace {

constexpr FlavorType kPict = QEL_FOURCC('P', 'I', 'C', 'T');
const Rgb kRed = {255, 0, 0};

struct StDrag {
  StDrag() { EXPECT_EQ(QelNewDrag(&drag), noErr); }
  ~StDrag() { QelDisposeDrag(drag); }
  DragRef drag = nullptr;
};

void MakeImage(TestImage& image, SInt16 width, SInt16 height) {
  const Rect bounds = {0, 0, height, width};
  image.SetDisplayRect(bounds);
  SInt16 index;
  ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, 0, index), noErr);
  Fill16(image.GetFrameGWorld(index), bounds, Pixel16(kRed));
  image.fRenderingDone = 1;
}

}  // namespace

TEST(DragManager, FlavorsAndImageAreRecorded) {
  StDrag d;
  char data[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(AddDragItemFlavor(d.drag, 1, kPict, nullptr, 0, 0), noErr);
  EXPECT_EQ(AddDragItemFlavor(d.drag, 1, QEL_FOURCC('T', 'E', 'X', 'T'), data, 4, 0x10), noErr);
  EXPECT_EQ(AddDragItemFlavor(d.drag, 2, kPict, nullptr, 0, 0), noErr) << "another item";
  EXPECT_EQ(AddDragItemFlavor(d.drag, 1, kPict, data, 4, 0), duplicateFlavorErr);
  data[0] = 'z';  // the drag kept its own copy
  ASSERT_EQ(QelDragFlavorCount(d.drag), 3);

  DragItemRef item = 0;
  FlavorType type = 0;
  const void* got = &item;
  Size size = -1;
  FlavorFlags flags = 99;
  ASSERT_TRUE(QelDragGetFlavor(d.drag, 0, &item, &type, &got, &size, &flags));
  EXPECT_EQ(item, 1u);
  EXPECT_EQ(type, kPict);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(flags, 0u);
  ASSERT_TRUE(QelDragGetFlavor(d.drag, 1, &item, &type, &got, &size, &flags));
  ASSERT_EQ(size, 4);
  EXPECT_EQ(std::string(static_cast<const char*>(got), 4), "abcd");
  EXPECT_EQ(flags, 0x10u);
  EXPECT_FALSE(QelDragGetFlavor(d.drag, 3, &item, &type, &got, &size, &flags));
  EXPECT_FALSE(QelDragGetFlavor(d.drag, -1, nullptr, nullptr, nullptr, nullptr, nullptr));

  EXPECT_FALSE(QelDragGetImage(d.drag, nullptr, nullptr, nullptr, nullptr)) << "no image yet";
  GWorldPtr world = nullptr;
  const Rect bounds = {0, 0, 2, 2};
  ASSERT_EQ(NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0), noErr);
  EXPECT_EQ(SetDragImage(d.drag, GetGWorldPixMap(world), nullptr, {7, 9}, 0x11), noErr);
  PixMapHandle pm = nullptr;
  RgnHandle rgn = reinterpret_cast<RgnHandle>(&pm);
  Point offset = {0, 0};
  DragImageFlags imageFlags = 0;
  ASSERT_TRUE(QelDragGetImage(d.drag, &pm, &rgn, &offset, &imageFlags));
  EXPECT_EQ(pm, GetGWorldPixMap(world));
  EXPECT_EQ(rgn, nullptr);
  EXPECT_EQ(offset.v, 7);
  EXPECT_EQ(offset.h, 9);
  EXPECT_EQ(imageFlags, 0x11u);
  DisposeGWorld(world);

  EXPECT_EQ(AddDragItemFlavor(nullptr, 1, kPict, nullptr, 0, 0), paramErr);
  EXPECT_EQ(SetDragImage(nullptr, nullptr, nullptr, {0, 0}, 0), paramErr);
  EXPECT_EQ(QelNewDrag(nullptr), paramErr);
  EXPECT_EQ(QelDragFlavorCount(nullptr), 0);
}

// Up to 120000 pixels the frame's own world is the drag image, placed where the frame sits
// centred in the host's rectangle, in global coordinates.
TEST(ImageDrag, SmallFrameUsesItsOwnWorld) {
  Window window(50, 50, {255, 255, 255}, 32, {30, 50});
  TestImage image;
  MakeImage(image, 300, 400);
  StDrag d;
  unsigned char imageSet = 9;
  image.PrepareDrag(d.drag, 5, {10, 20, 510, 420}, imageSet);
  EXPECT_EQ(imageSet, 1);
  EXPECT_EQ(image.fDragWorld, nullptr);

  ASSERT_EQ(QelDragFlavorCount(d.drag), 1);
  DragItemRef item;
  FlavorType type;
  const void* data = &item;
  Size size = -1;
  FlavorFlags flags = 1;
  ASSERT_TRUE(QelDragGetFlavor(d.drag, 0, &item, &type, &data, &size, &flags));
  EXPECT_EQ(item, 5u);
  EXPECT_EQ(type, kPict);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(flags, 0u);

  PixMapHandle pm;
  RgnHandle rgn;
  Point offset;
  DragImageFlags imageFlags;
  ASSERT_TRUE(QelDragGetImage(d.drag, &pm, &rgn, &offset, &imageFlags));
  EXPECT_EQ(pm, GetGWorldPixMap(image.GetFrameGWorld(0)));
  EXPECT_EQ(rgn, nullptr);
  EXPECT_EQ(imageFlags, 0x11u);
  // Centred in the host: top 10 + (500 - 400) / 2, left 20 + (400 - 300) / 2; then the
  // window's screen position.
  EXPECT_EQ(offset.v, 60 + 30);
  EXPECT_EQ(offset.h, 70 + 50);
}

// Larger frames get a reduced copy fitted into 240 wide by 320 tall, centred over where the
// full frame would sit.
TEST(ImageDrag, LargeFrameGetsAReducedDragWorld) {
  struct Case {
    SInt16 width, height;
    SInt16 dragWidth, dragHeight;  // 0: only that it is reduced
  };
  const Case cases[] = {{301, 400, 0, 0}, {1920, 960, 240, 120}, {1280, 2560, 160, 320}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    Window window(20, 20, {255, 255, 255}, 32, {40, 60});
    const Rect host = {10, 20, 3010, 2020};
    TestImage image;
    MakeImage(image, c.width, c.height);
    image.SetDisplayFlags(kDisplayProgressive | kDisplayAlignRight);
    const LiveCounts before;
    StDrag d;
    unsigned char imageSet = 0;
    image.PrepareDrag(d.drag, 1, host, imageSet);
    EXPECT_EQ(imageSet, 1);
    ASSERT_NE(image.fDragWorld, nullptr);
    EXPECT_EQ(QelLiveGWorldCount(), before.worlds + 1);
    EXPECT_EQ(image.GetDisplayFlags(), UInt32{kDisplayProgressive | kDisplayAlignRight}) << "flags put back";

    PixMapHandle pm;
    Point offset;
    ASSERT_TRUE(QelDragGetImage(d.drag, &pm, nullptr, &offset, nullptr));
    EXPECT_EQ(pm, GetGWorldPixMap(image.fDragWorld));
    const Rect b = (*pm)->bounds;
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.left, 0);
    const int w = b.right - b.left, h = b.bottom - b.top;
    if (c.dragWidth != 0) {
      EXPECT_EQ(w, c.dragWidth);
      EXPECT_EQ(h, c.dragHeight);
    } else {
      EXPECT_LE(w, 240);
      EXPECT_LE(h, 320);
    }
    EXPECT_EQ(PixelAt(pm, w / 2, h / 2), kRed) << "the frame is drawn into it";
    EXPECT_EQ(PixelAt(pm, w - 1, h - 1), kRed);

    // Centres agree: the full frame centred in the host, in global coordinates.
    const int fullTop = host.bottom - c.height - (host.bottom - host.top - c.height) / 2 + 40;
    const int fullLeft = host.right - c.width - (host.right - host.left - c.width) / 2 + 60;
    EXPECT_NEAR(offset.v + h / 2.0, fullTop + c.height / 2.0, 1.0);
    EXPECT_NEAR(offset.h + w / 2.0, fullLeft + c.width / 2.0, 1.0);

    image.CleanupDrag();
    EXPECT_EQ(image.fDragWorld, nullptr);
    EXPECT_EQ(LiveCounts(), before);
    image.CleanupDrag();  // nothing left to dispose of
    EXPECT_EQ(LiveCounts(), before);
  }
}

// A frame whose area passes 32 bits (65535 by 32769 one-bit pixels, as a decoder may make
// one) is large, not small: it gets the reduced drag image.
TEST(ImageDrag, FrameAreaBeyond32BitsIsLarge) {
  Window window(20, 20, {255, 255, 255});
  TestImage image;
  const Rect bounds = {-2, -32768, 32767, 32767};
  image.SetDisplayRect(bounds);
  SInt16 index;
  ASSERT_EQ(image.AddNewFrame({0, 0, 1, 1}, 16, nullptr, 0, index), noErr);
  GWorldPtr huge = nullptr;
  ASSERT_EQ(NewGWorld(&huge, 1, &bounds, nullptr, nullptr, 0), noErr);  // zero bits: white
  image.SetFrameGWorld(index, huge);
  image.fRenderingDone = 1;

  StDrag d;
  unsigned char imageSet = 0;
  image.PrepareDrag(d.drag, 1, {0, 0, 20, 20}, imageSet);
  EXPECT_EQ(imageSet, 1);
  ASSERT_NE(image.fDragWorld, nullptr);
  PixMapHandle pm;
  ASSERT_TRUE(QelDragGetImage(d.drag, &pm, nullptr, nullptr, nullptr));
  EXPECT_EQ(pm, GetGWorldPixMap(image.fDragWorld));
  EXPECT_LE((*pm)->bounds.right, 240);
  image.CleanupDrag();
}

// A host that prepares a second drag without cleaning up the first: the second gets a drag
// world of its own, the first one's is not kept as well, and one CleanupDrag frees all.
TEST(ImageDrag, SecondPrepareWithoutCleanup) {
  Window window(20, 20, {255, 255, 255});
  const Rect host = {0, 0, 100, 100};
  TestImage image;
  MakeImage(image, 600, 600);
  const LiveCounts before;
  StDrag first, second;
  unsigned char imageSet = 0;
  image.PrepareDrag(first.drag, 1, host, imageSet);
  ASSERT_EQ(imageSet, 1);
  const GWorldPtr firstWorld = image.fDragWorld;
  ASSERT_NE(firstWorld, nullptr);
  imageSet = 0;
  image.PrepareDrag(second.drag, 1, host, imageSet);
  EXPECT_EQ(imageSet, 1);
  ASSERT_NE(image.fDragWorld, nullptr);
  EXPECT_EQ(QelLiveGWorldCount(), before.worlds + 1) << "one drag world, not two";
  PixMapHandle pm = nullptr;
  ASSERT_TRUE(QelDragGetImage(second.drag, &pm, nullptr, nullptr, nullptr));
  EXPECT_EQ(pm, GetGWorldPixMap(image.fDragWorld));
  const Rect b = (*pm)->bounds;
  EXPECT_EQ(PixelAt(pm, (b.right - b.left) / 2, (b.bottom - b.top) / 2), kRed);
  image.CleanupDrag();
  EXPECT_EQ(image.fDragWorld, nullptr);
  EXPECT_EQ(LiveCounts(), before);
}

TEST(ImageDrag, Failures) {
  StAllocationFailureOff off;
  Window window(20, 20, {255, 255, 255});
  const Rect host = {0, 0, 100, 100};
  {
    // The drag world cannot be made: the drag goes on without an image, and no error.
    TestImage image;
    MakeImage(image, 600, 600);
    const LiveCounts before;
    StDrag d;
    unsigned char imageSet = 9;
    QelFailAllocationAfter(1);
    EXPECT_EQ(ThrownBy([&] { image.PrepareDrag(d.drag, 1, host, imageSet); }), noErr);
    QelClearAllocationFailure();
    EXPECT_EQ(imageSet, 0);
    EXPECT_EQ(QelDragFlavorCount(d.drag), 1);
    EXPECT_FALSE(QelDragGetImage(d.drag, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(image.fDragWorld, nullptr);
    EXPECT_EQ(LiveCounts(), before);
  }
  {
    // No current frame: -50, after the flavour was added.
    TestImage image;
    StDrag d;
    unsigned char imageSet = 9;
    EXPECT_EQ(ThrownBy([&] { image.PrepareDrag(d.drag, 1, host, imageSet); }), paramErr);
    EXPECT_EQ(imageSet, 0);
    EXPECT_EQ(QelDragFlavorCount(d.drag), 1);
  }
  {
    // The flavour cannot be added: its error, before anything else.
    TestImage image;
    MakeImage(image, 10, 10);
    StDrag d;
    ASSERT_EQ(AddDragItemFlavor(d.drag, 1, kPict, nullptr, 0, 0), noErr);
    unsigned char imageSet = 9;
    EXPECT_EQ(ThrownBy([&] { image.PrepareDrag(d.drag, 1, host, imageSet); }), duplicateFlavorErr);
    EXPECT_EQ(imageSet, 0);
    EXPECT_FALSE(QelDragGetImage(d.drag, nullptr, nullptr, nullptr, nullptr));
  }
  {
    // A frame without a world: the flavour, no image.
    TestImage image;
    MakeImage(image, 10, 10);
    image.SetFrameGWorld(0, nullptr);
    StDrag d;
    unsigned char imageSet = 9;
    image.PrepareDrag(d.drag, 1, host, imageSet);
    EXPECT_EQ(imageSet, 0);
    EXPECT_EQ(QelDragFlavorCount(d.drag), 1);
    EXPECT_FALSE(QelDragGetImage(d.drag, nullptr, nullptr, nullptr, nullptr));
  }
}
