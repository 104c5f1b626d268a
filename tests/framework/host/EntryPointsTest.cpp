// The entry points on an existing object, through the test bundle: each maps its operation's
// outcome to a code, a neutral answer or an untouched output.
#include <functional>
#include <string>

#include "BundleFixture.h"
#include "RectOps.h"

namespace {

// Calls the plugin's entry points on a made object and checks how each outcome of the operation
// behind them reaches the host. The script selects an operation through throwIn and makes it throw
// either a code or something else. Functions with a result code return the thrown code or
// paramErr, while the others give a neutral answer or leave the caller's output alone. Outputs
// therefore start with marker values, which tell an untouched variable from one that was written.
// The script keeps its settings between calls, so throwIn has to go back to 0 before normal
// behaviour is checked.
const Rect kHostRect = {10, 20, 110, 220};

class FrameworkEntryPoints : public BundleTest {};

TEST_F(FrameworkEntryPoints, FreshObjectAnswersItsInitialState) {
  TestHost& host = NewHost();
  QelPluginRef object = MakeObject(host);
  ASSERT_NE(object, nullptr);

  // Starts as 0, so the not finished code can only come from the call.
  OSErr renderingError = 0;
  b.plugin.GetObjectRenderingError(object, &renderingError);
  EXPECT_EQ(renderingError, kQelErrNotFinished);
  EXPECT_EQ(b.plugin.HaveObjectDimensions(object), 0);
  EXPECT_EQ(b.plugin.GetObjectDisplayFlags(object), 0u);
  // Filled beforehand, so the empty string below proves that the call wrote a terminator even
  // without a comment to copy.
  char comment[16] = "xxxxxxxxxxxxxxx";
  b.plugin.GetObjectComment(object, comment, 15);
  EXPECT_STREQ(comment, "");

  QelTestInspection fields = Inspect(object);
  EXPECT_EQ(fields.initCode1, QEL_FOURCC('c', 'o', 'd', '1'));
  EXPECT_EQ(fields.initCode2, QEL_FOURCC('c', 'o', 'd', '2'));
  EXPECT_STREQ(fields.initString1, "first");
  EXPECT_STREQ(fields.initString2, "second");
  EXPECT_TRUE(fields.hasDataSource);
  EXPECT_EQ(fields.bundle, b.plugin.bundle);
  // -1 marks an estimate that has not been obtained from the host yet.
  EXPECT_EQ(fields.estimatedDataSize, -1);
  EXPECT_EQ(fields.decodingThread, 0u);
  EXPECT_EQ(fields.renderingDone, 0);
  // Nothing was asked of the host yet.
  EXPECT_TRUE(host.dataCalls.empty());
  EXPECT_EQ(host.estimateCalls, 0);
}

TEST_F(FrameworkEntryPoints, FreeObjectDestroysTheObjectAndIgnoresNull) {
  TestHost& host = NewHost();
  QelPluginRef object = nullptr;
  ASSERT_EQ(b.plugin.MakeNewObject(b.plugin.bundle, TestHost::Calls(), 0, 0, "", "", &object), noErr);
  host.Attach(object);
  // The live count goes from 1 to 0 with the first free and must stay at 0 for the null one.
  EXPECT_EQ(b.LiveObjects(), 1);
  b.plugin.FreeObject(object);
  EXPECT_EQ(b.LiveObjects(), 0);
  b.plugin.FreeObject(nullptr);
  EXPECT_EQ(b.LiveObjects(), 0);
}

// Every entry point with an OSErr result: 0 when its operation returns, the thrown code
// unchanged, -50 for anything else.
TEST_F(FrameworkEntryPoints, CodeEntryPointsReturnTheThrownCodeOrMinus50) {
  struct Case {
    const char* name;
    UInt32 operation;
    // Wraps entry points with different parameters into one signature, so a single loop can test
    // them all. Lambdas with outputs supply local variables for them.
    std::function<OSErr(QelPluginRef)> call;
    OSErr quiet = noErr;  // the answer when the operation throws nothing
  };
  PluginBundle& p = b.plugin;
  const Case cases[] = {
      {"DisplayObject", kTestOpDisplay, [&](QelPluginRef o) { return p.DisplayObject(o, &kHostRect, 0); }},
      {"IdleObject", kTestOpIdle, [&](QelPluginRef o) { return p.IdleObject(o, &kHostRect, 1); }},
      {"PrepareDrag", kTestOpPrepareDrag,
       [&](QelPluginRef o) {
         Boolean set = 0;
         return p.PrepareDrag(o, nullptr, 7, &kHostRect, &set);
       }},
      {"CleanupDrag", kTestOpCleanupDrag, [&](QelPluginRef o) { return p.CleanupDrag(o); }},
      {"DecodeObject", kTestOpDecode, [&](QelPluginRef o) { return p.DecodeObject(o); }},
      {"GetObjectData", kTestOpGetData,
       [&](QelPluginRef o) {
         UInt32 type = 0;
         Handle data = nullptr;
         return p.GetObjectData(o, &type, &data);
       },
       kQelErrNotFinished},  // the base hands over no data: nothing yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QelPluginRef object = MakeObject(NewHost());
    ASSERT_NE(object, nullptr);
    // Calls once without a throw first, to show that the codes below come from the exception and
    // not from the arguments.
    script.throwIn = 0;
    EXPECT_EQ(c.call(object), c.quiet);
    script.throwIn = c.operation;
    script.throwOther = 0;
    // Includes 4321, which an entry point hands back as it is. The same code thrown by Render
    // would go through the error conversion first.
    for (OSErr code : {OSErr(1207), OSErr(-36), OSErr(4321)}) {
      script.throwCode = code;
      EXPECT_EQ(c.call(object), code);
    }
    script.throwOther = 1;
    EXPECT_EQ(c.call(object), paramErr);
    // The next turn makes its object before it resets the script, so the throw is switched off
    // here.
    script.throwIn = 0;
  }
}

TEST_F(FrameworkEntryPoints, AnsweringEntryPointsGiveTheNeutralAnswerWhenTheOperationThrows) {
  QelPluginRef object = MakeObject(NewHost());
  ASSERT_NE(object, nullptr);
  PluginBundle& p = b.plugin;
  const EventRecord click = {mouseDown, 0, 0, {15, 25}, 0};
  // With an answer of 1 in normal operation, the 0 expected after a throw is clearly the neutral
  // answer.
  script.clickAnswer = 1;
  // Sets the top bit as well, to show that the value is not cut to fewer bits or changed by a
  // sign.
  p.SetObjectDisplayFlags(object, 0x85u | 0x80000000u);
  ASSERT_EQ(p.GetObjectDisplayFlags(object), 0x80000085u);  // all 32 bits kept
  EXPECT_EQ(p.HandleObjectClick(object, &kHostRect, &click), 1);

  // Both kinds of exception must lead to the same answers, because these functions cannot pass on
  // a code.
  for (bool other : {false, true}) {
    SCOPED_TRACE(other ? "non-code exception" : "code");
    script.throwOther = other;
    script.throwCode = 1234;

    script.throwIn = kTestOpHandleClick;
    EXPECT_EQ(p.HandleObjectClick(object, &kHostRect, &click), 0);
    script.throwIn = kTestOpGetDisplayFlags;
    EXPECT_EQ(p.GetObjectDisplayFlags(object), 0u);
    script.throwIn = kTestOpGetHaveDimensions;
    EXPECT_EQ(p.HaveObjectDimensions(object), 0);

    // The setter returns nothing, so its failure is visible only through the getter. The throw
    // must be off for that read, or the getter's neutral 0 would hide the stored value.
    script.throwIn = kTestOpSetDisplayFlags;
    p.SetObjectDisplayFlags(object, 0x01);  // swallowed
    script.throwIn = 0;
    EXPECT_EQ(p.GetObjectDisplayFlags(object), 0x80000085u);

    script.throwIn = kTestOpGetRenderingError;
    // 77 is a marker: the call has to leave it alone when the operation throws.
    OSErr renderingError = 77;
    p.GetObjectRenderingError(object, &renderingError);
    EXPECT_EQ(renderingError, 77);

    // The operation writes the rectangle before it throws; the caller's stays as it was.
    script.throwIn = kTestOpGetDisplayRect;
    Rect displayRect = {1, 2, 3, 4};
    p.GetObjectDisplayRect(object, &kHostRect, &displayRect);
    EXPECT_EQ(displayRect, (Rect{1, 2, 3, 4}));

    script.throwIn = kTestOpGetComment;
    char comment[8] = "keepme";
    p.GetObjectComment(object, comment, 7);
    EXPECT_STREQ(comment, "keepme");
  }
  script.throwIn = 0;
  Rect displayRect = {1, 2, 3, 4};
  p.GetObjectDisplayRect(object, &kHostRect, &displayRect);
  EXPECT_EQ(displayRect, kHostRect);  // the base body: the host rectangle unchanged
}

TEST_F(FrameworkEntryPoints, PrepareDragStoresTheImageFlagOnlyWhenAskedAndOnlyOnSuccess) {
  QelPluginRef object = MakeObject(NewHost());
  ASSERT_NE(object, nullptr);
  PluginBundle& p = b.plugin;

  script.dragImageSet = 1;
  // 0x55 is neither 0 nor 1, so it shows whether the flag was written at all.
  Boolean imageSet = 0x55;
  EXPECT_EQ(p.PrepareDrag(object, nullptr, 3, &kHostRect, &imageSet), noErr);
  EXPECT_EQ(imageSet, 1);
  // A null address for the flag is allowed: the drag still succeeds and the flag is not stored.
  EXPECT_EQ(p.PrepareDrag(object, nullptr, 3, &kHostRect, nullptr), noErr);

  script.throwIn = kTestOpPrepareDrag;
  script.throwCode = -1853;
  imageSet = 0x55;
  EXPECT_EQ(p.PrepareDrag(object, nullptr, 3, &kHostRect, &imageSet), -1853);
  EXPECT_EQ(imageSet, 0x55);
  // Without an address for the flag, the thrown code must still come back.
  EXPECT_EQ(p.PrepareDrag(object, nullptr, 3, &kHostRect, nullptr), -1853);
}

// The base hands over no data: never a success with a null handle, but the reason (1209 before
// the decode has ended, the decode's outcome after it, 1200 after a decode that succeeded).
TEST_F(FrameworkEntryPoints, GetObjectDataWithoutDataSaysWhyOrLeavesOutputsOnFailure) {
  QelPluginRef object = MakeObject(NewHost());
  ASSERT_NE(object, nullptr);
  // An address used purely as a recognisable non-null value. It is compared but not followed.
  Handle sentinel = reinterpret_cast<Handle>(&script);
  UInt32 type = 0;
  Handle data = sentinel;
  EXPECT_EQ(b.plugin.GetObjectData(object, &type, &data), kQelErrNotFinished);
  // Having no data is an ordinary answer: the type is written as unknown, while the handle keeps
  // its old value.
  EXPECT_EQ(type, QEL_FOURCC('?', '?', '?', '?'));
  EXPECT_EQ(data, sentinel);
  ASSERT_EQ(b.plugin.DecodeObject(object), noErr);
  EXPECT_EQ(b.plugin.GetObjectData(object, &type, &data), kQelErrNotAvailable);
  EXPECT_EQ(data, sentinel);

  script.throwIn = kTestOpGetData;
  script.throwCode = memFullErr;
  // Both outputs are set again, because the calls above wrote the type. After a throw neither may
  // change, unlike in the case without data.
  type = 0;
  data = sentinel;
  EXPECT_EQ(b.plugin.GetObjectData(object, &type, &data), memFullErr);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(data, sentinel);
}

// A null object is refused like a failing operation instead of crashing the host.
TEST_F(FrameworkEntryPoints, NullObjectIsRefused) {
  PluginBundle& p = b.plugin;
  const EventRecord click = {mouseDown, 0, 0, {0, 0}, 0};
  EXPECT_EQ(p.DecodeObject(nullptr), paramErr);
  EXPECT_EQ(p.DisplayObject(nullptr, &kHostRect, 0), paramErr);
  EXPECT_EQ(p.IdleObject(nullptr, &kHostRect, 0), paramErr);
  EXPECT_EQ(p.CleanupDrag(nullptr), paramErr);
  // Outputs start with markers here too, since a refused call must not write to them.
  Boolean imageSet = 0x55;
  EXPECT_EQ(p.PrepareDrag(nullptr, nullptr, 0, &kHostRect, &imageSet), paramErr);
  EXPECT_EQ(imageSet, 0x55);
  UInt32 type = 9;
  Handle data = nullptr;
  EXPECT_EQ(p.GetObjectData(nullptr, &type, &data), paramErr);
  EXPECT_EQ(type, 9u);
  EXPECT_EQ(p.HandleObjectClick(nullptr, &kHostRect, &click), 0);
  EXPECT_EQ(p.GetObjectDisplayFlags(nullptr), 0u);
  EXPECT_EQ(p.HaveObjectDimensions(nullptr), 0);
  // Has no result to check; the test passes this line if the call returns.
  p.SetObjectDisplayFlags(nullptr, 1);
  OSErr renderingError = 5;
  p.GetObjectRenderingError(nullptr, &renderingError);
  EXPECT_EQ(renderingError, 5);
  char comment[4] = "abc";
  p.GetObjectComment(nullptr, comment, 3);
  EXPECT_STREQ(comment, "abc");
  Rect displayRect = {1, 2, 3, 4};
  p.GetObjectDisplayRect(nullptr, &kHostRect, &displayRect);
  // The fields are ordered top, left, bottom, right, so bottom is the third value, 3.
  EXPECT_EQ(displayRect.bottom, 3);
}

}  // namespace

// A host that passes no address for an argument the operation needs gets the neutral answer
// (-50 from the entry points that return a code) and its other outputs stay as they were.
TEST_F(FrameworkEntryPoints, MissingArgumentsAreRefused) {
  PluginBundle& p = b.plugin;
  QelPluginRef object = MakeObject(NewHost());
  ASSERT_NE(object, nullptr);
  const EventRecord click = {mouseDown, 0, 0, {0, 0}, 0};
  // The script would answer 1, so the zeros from the click calls below must come from the refusal.
  script.clickAnswer = 1;
  EXPECT_EQ(p.DisplayObject(object, nullptr, 0), paramErr);
  EXPECT_EQ(p.IdleObject(object, nullptr, 0), paramErr);
  EXPECT_EQ(p.HandleObjectClick(object, nullptr, &click), 0);
  EXPECT_EQ(p.HandleObjectClick(object, &kHostRect, nullptr), 0);
  Boolean imageSet = 0x55;
  // The rectangle is what is missing here; the null second argument is accepted by the successful
  // drags in the test above.
  EXPECT_EQ(p.PrepareDrag(object, nullptr, 0, nullptr, &imageSet), paramErr);
  EXPECT_EQ(imageSet, 0x55);
  // The variable's own address serves as a non-null marker that is easy to compare.
  Handle data = reinterpret_cast<Handle>(&data);
  EXPECT_EQ(p.GetObjectData(object, nullptr, &data), paramErr);
  EXPECT_EQ(data, reinterpret_cast<Handle>(&data));
  UInt32 type = 0;
  EXPECT_EQ(p.GetObjectData(object, &type, nullptr), paramErr) << "no address for the data";
  // This call and the last two below return nothing. They pass if they come back without writing
  // through the null address.
  p.GetObjectComment(object, nullptr, 10);
  Rect displayRect = {1, 2, 3, 4};
  p.GetObjectDisplayRect(object, nullptr, &displayRect);
  EXPECT_EQ(displayRect.bottom, 3);
  p.GetObjectDisplayRect(object, &kHostRect, nullptr);
  p.GetObjectRenderingError(object, nullptr);
  // Shows that the missing rectangle was noticed before the display operation was entered.
  EXPECT_EQ(script.displayCalls, 0);
}
