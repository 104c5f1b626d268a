// Frames and image state: adding frames (whole or not at all), the frame list, per-frame and
// image-level setters and what they dispose of, the band of changed rows, error conversion,
// the C callbacks' handling of objects that are not images, and AddWhiteToColorTable.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <qelplatform/MacMemory.h>

#include "ImageTestSupport.h"
#include "image/FrameLimits.h"
#include "plugin/ServiceContext.h"

namespace {

// Each test builds its own TestImage and drives it either through its C++ methods and open fields
// or through the C callbacks, which take the same object as a QelPluginRef. Results are read back
// from the fields and from the frames in fFrames. Ownership is checked by counting: a LiveCounts
// snapshot is taken before the step and compared with a fresh one after it, so a leaked or doubly
// disposed world or block shows up as a difference. ThrownBy turns an exception into its error
// code, with noErr for none. Rect fields run top, left, bottom, right, so this rectangle is 3 wide
// and 2 high.
const Rect kSmall = {0, 0, 2, 3};

// The caller owns the world: it must dispose of it or hand it to an image. A failed allocation is
// recorded but does not stop the test, and null is returned.
GWorldPtr NewWorld(const Rect& bounds = kSmall, SInt16 depth = 16) {
  GWorldPtr world = nullptr;
  EXPECT_EQ(MakeGWorld(&bounds, depth, nullptr, 0, &world), noErr);
  return world;
}

// Returns the index AddNewFrame gave. The start value of -99 is no possible frame index, so a call
// that fails without writing the index cannot pass for one that worked.
SInt16 AddFrame(QelImagePlugin& image, UInt16 maskDepth = 0, const Rect& bounds = kSmall) {
  SInt16 index = -99;
  EXPECT_EQ(image.AddNewFrame(bounds, 16, nullptr, maskDepth, index), noErr);
  return index;
}

}  // namespace

TEST(ImageFrames, AddNewFrameGivesIndicesAndMakesTheFirstCurrent) {
  TestImage image;
  EXPECT_EQ(image.fCurFrame, -1);
  EXPECT_EQ(AddFrame(image), 0);
  EXPECT_EQ(image.fCurFrame, 0);
  image.fCurFrame = 7;  // later frames leave the current frame alone, whatever it is
  EXPECT_EQ(AddFrame(image, 16), 1);
  EXPECT_EQ(image.fCurFrame, 7);
  EXPECT_EQ(image.fFrameCount, 2);
  // The number of frames is held twice, in fFrameCount and in the list, and the two must agree
  // after every addition.
  EXPECT_EQ(image.fFrames.Count(), 2);

  const QelImagePlugin::TFrame* plain = image.fFrames.ItemAt(0);
  EXPECT_EQ(plain->fMaskGWorld, nullptr);
  EXPECT_EQ(plain->fTransparent, 0);
  EXPECT_EQ(plain->fTransparentIndex, -1);
  EXPECT_EQ(plain->fDisposalMethod, QelImagePlugin::kDisposeNone);
  EXPECT_EQ(plain->fDelay, 0);

  const QelImagePlugin::TFrame* masked = image.fFrames.ItemAt(1);
  ASSERT_NE(masked->fMaskGWorld, nullptr);
  EXPECT_EQ(masked->fTransparent, 1);
  EXPECT_EQ(masked->fMaskDepth, 16);
  PixMapHandle mask = GetGWorldPixMap(masked->fMaskGWorld);
  EXPECT_EQ((*mask)->pixelSize, 16);
  // Pixel (2, 1) is the last one of the 3 by 2 mask, and 0x7FFF is all three 5-bit channels at 31,
  // that is, white.
  EXPECT_EQ(Pixel16At(mask, 2, 1), 0x7FFF);  // a new mask hides everything
  // Filled with 9s so that a GetBounds that wrote nothing would be noticed.
  Rect bounds = {9, 9, 9, 9};
  masked->GetBounds(bounds);
  EXPECT_EQ(bounds.bottom, kSmall.bottom);
  EXPECT_EQ(bounds.right, kSmall.right);
}

// Every allocation of AddNewFrame made to fail in turn: the call fails with -108 and leaves
// the image and the platform exactly as before; past the last allocation it succeeds.
TEST(ImageFrames, AddNewFrameIsWholeOrNothingUnderAllocationFailure) {
  StAllocationFailureOff off;
  TestImage image;
  // One frame is there beforehand, so a failed addition has a count, a list and a current frame
  // that it could damage.
  AddFrame(image);
  image.fCurFrame = 0;
  const LiveCounts before;
  bool succeeded = false;
  // The upper limit only keeps the loop finite. If no round succeeds within 20, the check of
  // succeeded after the loop fails.
  for (SInt32 n = 1; n <= 20 && !succeeded; ++n) {
    SInt16 index = -99;
    QelFailAllocationAfter(n);
    const OSErr err = image.AddNewFrame(kSmall, 16, nullptr, 16, index);
    // Switched off before anything else runs: once n is past the last allocation of the call, the
    // failure would still be pending and could hit the test's own code.
    QelClearAllocationFailure();
    if (err == noErr) {
      succeeded = true;
      // Two worlds need at least two allocations, so rounds 1 and 2 must both fail and the first
      // success can come at n = 3 at the earliest.
      EXPECT_GT(n, 2) << "a frame and a mask are two worlds";
      EXPECT_EQ(index, 1);
      break;
    }
    EXPECT_EQ(err, memFullErr) << "allocation " << n;
    EXPECT_EQ(index, -99);
    EXPECT_EQ(image.fFrameCount, 1);
    EXPECT_EQ(image.fFrames.Count(), 1);
    EXPECT_EQ(image.fCurFrame, 0);
    EXPECT_EQ(LiveCounts(), before) << "allocation " << n;
  }
  EXPECT_TRUE(succeeded);
}

TEST(ImageFrames, FrameListGrowsFourSlotsAtATime) {
  TestImage image;
  // Growth is by a fixed step, not by doubling: the 5th frame takes the capacity from 4 to 8, and
  // the 9th takes it to 12 where doubling would give 16.
  const std::vector<SInt32> capacityAfter = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16};
  for (size_t i = 0; i < capacityAfter.size(); ++i) {
    AddFrame(image, 0, {0, 0, 1, 1});
    EXPECT_EQ(image.fFrames.Capacity(), capacityAfter[i]) << "after frame " << i + 1;
  }
}

namespace {
// Behaves as realloc does when memory runs out: it returns null and leaves the old block
// untouched, so the list's existing array must remain in use.
void* FailingRealloc(void*, size_t) { return nullptr; }
}  // namespace

TEST(ImageFrames, ListThatCannotGrowThrowsAndAddsNothing) {
  TestImage image;
  // Four frames fill the first four slots exactly, so the next one cannot be appended without
  // growing the list.
  for (int i = 0; i < 4; ++i) AddFrame(image, 16);
  const LiveCounts before;
  QelImagePlugin::TFrame** items = image.fFrames.fItems;
  // The hook is a global shared by every list. ThrownBy catches the exception, so the line that
  // restores the default is reached even though the call throws.
  qel::gPointerListRealloc = FailingRealloc;
  SInt16 index = -99;
  // A list that cannot grow is reported by an exception, whereas a world that cannot be allocated
  // comes back as a returned code. A caller of AddNewFrame has to handle both.
  const OSErr thrown = ThrownBy([&] { image.AddNewFrame(kSmall, 16, nullptr, 16, index); });
  qel::gPointerListRealloc = qel::DefaultPointerListRealloc;
  EXPECT_EQ(thrown, memFullErr);
  EXPECT_EQ(index, -99);
  EXPECT_EQ(image.fFrameCount, 4);
  EXPECT_EQ(image.fFrames.Capacity(), 4);
  EXPECT_EQ(image.fFrames.fItems, items);
  EXPECT_EQ(LiveCounts(), before) << "the new frame's two worlds are gone again";
  // With the default realloc back, the next frame gets index 4: the failed attempt used up no
  // index and left the list able to grow.
  EXPECT_EQ(AddFrame(image), 4);
}

// Frame indices are 16-bit: the frame after index 32766 is refused whole, and the count never
// wraps around to a negative one.
TEST(ImageFrames, NoFramePastTheLastIndex) {
  TestImage image;
  const Rect one = {0, 0, 1, 1};
  SInt16 index = -1;
  // Worlds of one pixel at 1 bit keep this many frames affordable. ASSERT ends the test at the
  // first failure instead of reporting thousands of them.
  for (SInt32 i = 0; i < kMaxFrameCount; ++i) ASSERT_EQ(image.AddNewFrame(one, 1, nullptr, 0, index), noErr) << i;
  EXPECT_EQ(index, 32766);
  const LiveCounts before;
  index = -99;
  // The full image is reported by a returned code, not by an exception, and the index argument is
  // left unwritten.
  EXPECT_EQ(image.AddNewFrame(one, 1, nullptr, 0, index), memFullErr);
  EXPECT_EQ(index, -99);
  EXPECT_EQ(image.fFrameCount, 32767);
  EXPECT_EQ(image.fFrames.Count(), 32767);
  EXPECT_EQ(LiveCounts(), before);
  EXPECT_NE(image.GetFrameGWorld(32766), nullptr);
}

TEST(ImageFrames, PointerList) {
  CPointerList<int*> list;
  int a = 1, b = 2;
  EXPECT_EQ(ThrownBy([&] { list.ItemAt(0); }), paramErr);
  // A nonzero second argument refuses an item already in the list, while 0 appends it regardless.
  // The list therefore ends up as a, a, b, with three items.
  EXPECT_TRUE(list.AppendItem(&a, 1));
  EXPECT_FALSE(list.AppendItem(&a, 1)) << "unique: already there";
  EXPECT_TRUE(list.AppendItem(&a, 0));
  EXPECT_TRUE(list.AppendItem(&b, 1));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ItemAt(2), &b);
  EXPECT_EQ(ThrownBy([&] { list.ItemAt(-1); }), paramErr);
  EXPECT_EQ(ThrownBy([&] { list.ItemAt(3); }), paramErr);
  list.EnsureSpace(0);  // would drop items: refused
  EXPECT_EQ(list.Capacity(), 4);
  EXPECT_EQ(list.ItemAt(2), &b);
  // The items are addresses of local variables, so nothing may be freed here. The count drops to 0
  // but the four slots stay for reuse.
  list.Clear(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 4);
}

TEST(ImageFrames, IndexOutsideTheListThrowsFromEveryFrameOperation) {
  TestImage image;
  AddFrame(image);
  // With one frame only index 0 is valid. The calls try the first index past the end, one further
  // on, and -1, and these C++ methods throw whoever calls them.
  const std::vector<std::function<void()>> calls = {
      [&] { image.GetFrameGWorld(1); },
      [&] { image.GetFrameMaskGWorld(-1); },
      [&] { image.SetFrameDelay(1, 10); },
      [&] {
        Rect r;
        image.GetFrameBounds(2, r);
      },
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(ThrownBy(calls[i]), paramErr) << "call " << i;
}

// The throwing C services throw to a decoder (plug-in code, which a catch surrounds) and to
// nobody else: called from host code they answer null or do nothing, and the frame is kept
// as it was.
TEST(ImageFrames, ThrowingServicesThrowOnlyToPlugInCode) {
  TestImage image;
  AddFrame(image);
  QelPluginRef object = &image;
  // Offered to the setters at an index that does not exist. Since they refuse it, ownership never
  // passes to the image and the test disposes of it at the end.
  GWorldPtr spare = NewWorld();
  const std::vector<std::function<void()>> calls = {
      [&] { EXPECT_EQ(GetFrameGWorld(object, image.fFrameCount), nullptr); },
      [&] { EXPECT_EQ(GetFrameMaskGWorld(object, -1), nullptr); },
      [&] { SetFrameGWorld(object, 1, spare); },
      [&] { SetFrameMaskGWorld(object, 1, spare); },
      [&] { SetFrameDelay(object, 1, 10); },
      [&] {
        SetFrameDisplayPos(object, 1, {1, 1});
      },
      [&] { SetFrameTransparency(object, 1, 1, 3); },
      [&] { SetFrameUserInput(object, -1, 1); },
      [&] { SetFrameDisposalMethod(object, 5, 2); },
      [&] { ThrowWithError(object, -43); },
      [&] { SetObjectDisplayRect(object, nullptr); },
  };
  // Each call runs three times: as a decoder, as plain host code, and as host code nested inside a
  // decoder.
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i);
    {
      qel::StPluginCode asDecoder;
      // ThrowWithError is the last call but one and passes on its own code, -43; the others throw
      // paramErr. An entry added after it in the list would break this index test.
      EXPECT_EQ(ThrownBy(calls[i]), i + 2 == calls.size() ? -43 : paramErr);
    }
    EXPECT_EQ(ThrownBy(calls[i]), noErr) << "from host code";
    // A host's callback during a decode is host code too.
    qel::StPluginCode decoding;
    // The innermost scope decides: although a decoder is running further out, the services must
    // not throw through the host's callback.
    qel::StHostCode inCallback;
    EXPECT_EQ(ThrownBy(calls[i]), noErr) << "from a host callback";
  }
  EXPECT_EQ(image.fFrames.ItemAt(0)->fDelay, 0);
  EXPECT_NE(GetFrameGWorld(object, 0), spare) << "a world refused stays the caller's";
  DisposeGWorld(spare);
}

TEST(ImageFrames, DelayIsStoredInTicksRoundedDown) {
  struct Case {
    UInt16 hundredths;
    SInt32 ticks;
  };
  // Ticks are hundredths * 60 / 100 with the fraction cut off: 7 gives 4.2, stored as 4, and 1
  // gives 0.6, stored as 0. For 65535 the product is 3932100, which needs more than 16 bits, and
  // the result is 39321.
  const Case cases[] = {{0, 0}, {1, 0}, {7, 4}, {10, 6}, {100, 60}, {65535, 39321}};
  TestImage image;
  AddFrame(image);
  for (const Case& c : cases) {
    SetFrameDelay(&image, 0, c.hundredths);
    EXPECT_EQ(image.fFrames.ItemAt(0)->fDelay, c.ticks) << c.hundredths << " hundredths";
  }
}

TEST(ImageFrames, BandOfChangedRowsCoversEveryReportedRow) {
  TestImage image;
  // Both ends at -1 mean that no row has been reported yet.
  EXPECT_EQ(image.fInvalTop, -1);
  EXPECT_EQ(image.fInvalBottom, -1);
  InvalImageRow(&image, 5);
  EXPECT_EQ(image.fInvalTop, 5);
  // The bottom is exclusive, so row 5 alone makes the band 5 to 6.
  EXPECT_EQ(image.fInvalBottom, 6);
  InvalImageRow(&image, 2);
  InvalImageRow(&image, 9);
  InvalImageRow(&image, 4);
  // The band is a single interval: row 2 lowers the top, row 9 moves the bottom to 10, and row 4
  // lies inside and changes nothing. Rows never reported, such as 3 and 7, are covered as well.
  EXPECT_EQ(image.fInvalTop, 2);
  EXPECT_EQ(image.fInvalBottom, 10);
}

TEST(ImageFrames, WorldSettersDisposeOfTheOldWorldOnly) {
  TestImage image;
  AddFrame(image, 16);
  const GWorldPtr original = image.GetFrameGWorld(0);
  const LiveCounts start;

  // A setter that disposed of the old world without comparing would leave the frame holding a
  // world that no longer exists.
  image.SetFrameGWorld(0, original);  // the same world: nothing disposed
  EXPECT_EQ(LiveCounts(), start);
  EXPECT_EQ(image.GetFrameGWorld(0), original);

  GWorldPtr replacement = NewWorld();
  image.SetFrameGWorld(0, replacement);  // the old one goes
  // Making the replacement added one world and setting it removed the original, so the total is
  // back at the start.
  EXPECT_EQ(QelLiveGWorldCount(), start.worlds);
  EXPECT_EQ(image.GetFrameGWorld(0), replacement);

  image.SetFrameMaskGWorld(0, nullptr);  // null: the old mask goes, the slot is empty
  EXPECT_EQ(QelLiveGWorldCount(), start.worlds - 1);
  EXPECT_EQ(image.GetFrameMaskGWorld(0), nullptr);

  SetFrameGWorld(&image, 0, nullptr);
  EXPECT_EQ(QelLiveGWorldCount(), start.worlds - 2);
  EXPECT_EQ(GetFrameGWorld(&image, 0), nullptr);
  // The odd values show whether the rectangle was written. A frame without a world leaves it
  // alone, unlike a null slot in the list, for which GetFrameBounds clears it.
  Rect bounds = {1, 2, 3, 4};
  image.GetFrameBounds(0, bounds);  // no world: the rectangle is left as it was
  EXPECT_EQ(bounds.top, 1);
  EXPECT_EQ(bounds.right, 4);
}

TEST(ImageFrames, TableAndBufferSettersDisposeOfTheOldBlockOnly) {
  // Taken before the inner block, so the last comparison also covers what the image's destructor
  // disposes of.
  const LiveCounts start;
  {
    TestImage image;
    // Any block will do as a table here, since the test only counts blocks and compares pointers.
    CTabHandle table = reinterpret_cast<CTabHandle>(NewHandleClear(16));
    SetImageColorTable(&image, table);
    // Setting the same table again must keep it: the count stays one above the start and the image
    // does not hold a disposed handle.
    SetImageColorTable(&image, table);
    EXPECT_EQ(QelLiveBlockCount(), start.blocks + 1);
    SetImageColorTable(&image, reinterpret_cast<CTabHandle>(NewHandleClear(16)));
    EXPECT_EQ(QelLiveBlockCount(), start.blocks + 1) << "the first table is disposed of";

    Ptr buffer = NewPtr(32);
    SetImageTempBuffer(&image, buffer);
    SetImageTempBuffer(&image, buffer);
    EXPECT_EQ(GetImageTempBuffer(&image), buffer);
    EXPECT_EQ(QelLiveBlockCount(), start.blocks + 2);
    SetImageTempBuffer(&image, NewPtr(8));
    EXPECT_EQ(QelLiveBlockCount(), start.blocks + 2);
    image.DisposeDecodingData();  // the scratch buffer lives only as long as the decode
    EXPECT_EQ(GetImageTempBuffer(&image), nullptr);
    // The buffer is gone but the colour table remains, because it belongs to the image and not to
    // the decode.
    EXPECT_EQ(QelLiveBlockCount(), start.blocks + 1);
    // The image now holds a table, a buffer, a masked frame and a plain one, so its destructor has
    // each kind of thing to dispose of.
    SetImageTempBuffer(&image, NewPtr(8));
    AddFrame(image, 16);
    AddFrame(image);
  }
  EXPECT_EQ(LiveCounts(), start) << "the image disposes of everything it holds";
}

TEST(ImageFrames, NullSlotIsSkippedSilently) {
  TestImage image;
  image.fFrames.AppendItem(nullptr, 0);
  // Appending to the list directly bypasses AddNewFrame, so the count and the current frame have
  // to be set by hand to match.
  image.fFrameCount = 1;
  image.fCurFrame = 0;
  image.SetFrameDelay(0, 50);
  image.SetFrameGWorld(0, nullptr);
  EXPECT_EQ(image.GetFrameGWorld(0), nullptr);
  EXPECT_EQ(image.GetFrameMaskGWorld(0), nullptr);
  Rect bounds = {1, 2, 3, 4};
  image.GetFrameBounds(0, bounds);
  // The rectangle went in as 1, 2, 3, 4 and comes back cleared.
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, 0);
}

TEST(ImageFrames, ConvertErrorLooksAtTheFrames) {
  struct Case {
    SInt16 code;
    OSErr withoutFrames, withFrames;
  };
  // Zero, the negative codes, 1200, 1209 and 1210 pass unchanged. 1207 stays when there are frames
  // and becomes 1208 when there are none; the other codes listed become 1202 with frames and 1206
  // without. Converting twice is not harmless: without frames 1207 gives 1208, and 1208 gives
  // 1206.
  const Case cases[] = {
      // clang-format off
      {0, 0, 0},           {1200, 1200, 1200}, {1209, 1209, 1209}, {1210, 1210, 1210},
      {-108, -108, -108},  {-50, -50, -50},    {1207, 1208, 1207}, {1202, 1206, 1202},
      {5, 1206, 1202},     {1208, 1206, 1202}, {1206, 1206, 1202}, {32767, 1206, 1202},
      // clang-format on
  };
  TestImage none, one;
  AddFrame(one);
  for (const Case& c : cases) {
    EXPECT_EQ(none.ConvertError(c.code), c.withoutFrames) << c.code;
    EXPECT_EQ(one.ConvertError(c.code), c.withFrames) << c.code;
  }
}

TEST(ImageFrames, CallbacksReachTheImage) {
  TestImage image;
  QelPluginRef object = &image;
  const Rect bounds = {0, 0, 4, 5};
  SInt16 index = -1;
  // ASSERT, because the checks below dereference frame 0.
  ASSERT_EQ(AddNewFrame(object, &bounds, 16, nullptr, 16, &index), noErr);
  EXPECT_EQ(index, 0);
  EXPECT_NE(GetFrameMaskGWorld(object, 0), nullptr);
  // A Point lists v before h, so this is 3 down and 4 across.
  SetFrameDisplayPos(object, 0, {3, 4});
  // The flag is stored as given, even though the frame has a mask and AddNewFrame had set it to 1.
  SetFrameTransparency(object, 0, 0, 12);
  SetFrameUserInput(object, 0, 1);
  // Stored without a range check, as the later comparison with -1 shows.
  SetFrameDisposalMethod(object, 0, -1);
  SetImageLooping(object, 1, 3);
  const RGBColor color = {1, 2, 3};
  SetImageBackgroundColor(object, &color);
  SetImageCurFrame(object, 40);  // taken without any check

  const QelImagePlugin::TFrame* frame = image.fFrames.ItemAt(0);
  EXPECT_EQ(frame->fDisplayPos.v, 3);
  EXPECT_EQ(frame->fDisplayPos.h, 4);
  EXPECT_EQ(frame->fTransparent, 0);
  EXPECT_EQ(frame->fTransparentIndex, 12);
  EXPECT_EQ(frame->fUserInput, 1);
  EXPECT_EQ(frame->fDisposalMethod, -1);
  EXPECT_EQ(image.fLooping, 1);
  EXPECT_EQ(image.fLoopCount, 3);
  EXPECT_EQ(image.fHasBackgroundColor, 1);
  EXPECT_EQ(image.fBackgroundColor.blue, 3);
  EXPECT_EQ(GetImageCurFrame(object), 40);
  EXPECT_EQ(GetImageUsesTempMem(object), 1);
}

namespace {
// A plug-in object that is not an image.
class NotAnImage : public QelPlugin {
 public:
  // The stubs below do nothing: the test needs only an object that derives from QelPlugin and not
  // from QelImagePlugin, to see that the callbacks check the type before using image fields.
  NotAnImage() : QelPlugin(nullptr) {}
  Boolean CanHandleData(const char*, const char*) override { return 0; }
  void Display(const Rect&, unsigned char) override {}
  void PrepareDrag(OpaqueDragRef*, UInt32, const Rect&, unsigned char&) override {}
  void CleanupDrag() override {}
  void GetData(UInt32&, Handle*) override {}
  void GetDisplayRect(const Rect&, Rect&) override {}
  void Render() override {}
};
}  // namespace

TEST(ImageFrames, CallbacksLeaveObjectsThatAreNotImagesAlone) {
  NotAnImage other;
  // Null and an object of the wrong type must get the same answers. The casts give both list
  // elements one type.
  for (QelPluginRef object : {static_cast<QelPluginRef>(nullptr), static_cast<QelPluginRef>(&other)}) {
    const LiveCounts before;
    const Rect bounds = {0, 0, 4, 4};
    SInt16 index = -7;
    EXPECT_EQ(AddNewFrame(object, &bounds, 16, nullptr, 16, &index), paramErr);
    EXPECT_EQ(index, -7);
    EXPECT_EQ(GetFrameGWorld(object, 0), nullptr);
    EXPECT_EQ(GetFrameMaskGWorld(object, 0), nullptr);
    // The answer for no image is 0, which differs from the -1 that an image without frames holds
    // in fCurFrame.
    EXPECT_EQ(GetImageCurFrame(object), 0);
    EXPECT_EQ(GetImageTempBuffer(object), nullptr);
    EXPECT_EQ(GetImageUsesTempMem(object), 0);
    const RGBColor color = {0, 0, 0};
    // The setters have no result to report an error with, so they must return quietly. An
    // exception from any of them would fail the test.
    SetFrameGWorld(object, 0, nullptr);
    SetFrameMaskGWorld(object, 0, nullptr);
    SetFrameDelay(object, 0, 1);
    SetFrameDisplayPos(object, 0, {1, 1});
    SetFrameTransparency(object, 0, 1, 1);
    SetFrameUserInput(object, 0, 1);
    SetFrameDisposalMethod(object, 0, 2);
    SetImageCurFrame(object, 1);
    SetImageLooping(object, 1, 1);
    SetImageBackgroundColor(object, &color);
    SetImageColorTable(object, nullptr);
    SetImageTempBuffer(object, nullptr);
    InvalImageRow(object, 3);
    EXPECT_EQ(LiveCounts(), before);
  }
  SInt16 index = -7;
  TestImage image;
  EXPECT_EQ(AddNewFrame(&image, nullptr, 16, nullptr, 0, &index), paramErr) << "no bounds";
  EXPECT_EQ(image.fFrameCount, 0);
}

namespace {

// Owns a colour table made of an 8-byte header and 8 bytes per entry, so 16 entries take 136
// bytes. ctSize holds the last index, not the count.
struct StTable {
  explicit StTable(int entries) {
    handle = reinterpret_cast<CTabHandle>(NewHandleClear(8 + 8 * entries));
    (*handle)->ctSize = static_cast<SInt16>(entries - 1);
    for (int i = 0; i < entries; ++i) {
      ColorSpec& e = Entry(handle, i);
      e.value = static_cast<SInt16>(i);
      // Each channel has its own base and adds the entry number, so a copied colour tells which
      // source entry and which channel it came from: red 1014 is entry 14.
      e.rgb = {static_cast<UInt16>(1000 + i), static_cast<UInt16>(2000 + i), static_cast<UInt16>(3000 + i)};
    }
  }
  ~StTable() { DisposeHandle(reinterpret_cast<Handle>(handle)); }
  // Skips the 8-byte header. The index is not checked, and the reference is good only while the
  // handle's block stays where it is.
  static ColorSpec& Entry(CTabHandle t, int i) {
    return reinterpret_cast<ColorSpec*>(reinterpret_cast<char*>(*t) + 8)[i];
  }
  CTabHandle handle;
};

bool IsBlack(const RGBColor& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }

}  // namespace

TEST(ImageFrames, AddWhiteToColorTableOfASmallTable) {
  TestImage image;
  StTable source(16);
  CTabHandle result = nullptr;
  image.AddWhiteToColorTable(source.handle, &result);
  ASSERT_NE(result, nullptr);
  // The new table has 256 entries whatever the source holds: 8 + 256 * 8 = 2056 bytes.
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(result)), 2056);
  EXPECT_EQ((*result)->ctSize, 255);
  EXPECT_EQ((*result)->ctFlags, 0);
  EXPECT_TRUE(IsBlack(StTable::Entry(result, 0).rgb));
  EXPECT_EQ(StTable::Entry(result, 1).rgb.red, 65535);
  EXPECT_EQ(StTable::Entry(result, 1).rgb.blue, 65535);
  // Black and white take the first two places and the source follows from its entry 1, so result
  // entry 2 has red 1001 and entry 15 has red 1014. Source entries 0 and 15 do not appear.
  for (int j = 2; j < 16; ++j) {
    EXPECT_EQ(StTable::Entry(result, j).value, j);
    EXPECT_EQ(StTable::Entry(result, j).rgb.red, 1000 + j - 1) << "entry " << j << " takes source entry " << j - 1;
    EXPECT_EQ(StTable::Entry(result, j).rgb.blue, 3000 + j - 1);
  }
  // Places beyond the source's size are black but still carry their own number in value.
  for (int j = 16; j < 256; ++j) {
    EXPECT_EQ(StTable::Entry(result, j).value, j);
    EXPECT_TRUE(IsBlack(StTable::Entry(result, j).rgb)) << "entry " << j;
  }
  // The new table belongs to the caller; the source remains with StTable, which disposes of it.
  DisposeHandle(reinterpret_cast<Handle>(result));
}

// A full table keeps its colours; one of more than 256 entries gives its first 256 and writes
// nothing past the new table's block.
TEST(ImageFrames, AddWhiteToColorTableOfAFullOrLargerTable) {
  // At these sizes no black or white is inserted and nothing shifts: entry j takes source entry j.
  // Copying all 300 entries would run 44 * 8 = 352 bytes past the new block.
  for (int entries : {256, 300}) {
    TestImage image;
    StTable source(entries);
    CTabHandle result = nullptr;
    image.AddWhiteToColorTable(source.handle, &result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(result)), 2056);
    for (int j = 0; j < 256; ++j) {
      EXPECT_EQ(StTable::Entry(result, j).value, j);
      EXPECT_EQ(StTable::Entry(result, j).rgb.green, 2000 + j) << entries << " entries, entry " << j;
    }
    DisposeHandle(reinterpret_cast<Handle>(result));
  }
}

TEST(ImageFrames, AddWhiteToColorTableFailures) {
  StAllocationFailureOff off;
  TestImage image;
  StTable source(4);
  CTabHandle result = nullptr;
  // Taken after the source table is made, so that only what the failing call leaves behind would
  // count.
  const LiveCounts before;
  // An argument of 1 makes the very next allocation fail. The call then throws without touching
  // result, so the caller has nothing to dispose of.
  QelFailAllocationAfter(1);
  EXPECT_EQ(ThrownBy([&] { image.AddWhiteToColorTable(source.handle, &result); }), memFullErr);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(LiveCounts(), before);
  EXPECT_EQ(ThrownBy([&] { image.AddWhiteToColorTable(nullptr, &result); }), paramErr);
}
