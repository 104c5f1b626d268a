/*
 * Opens the test decoder's bundle at the first use and drives its objects through the entry
 * points, while the tests build frames through the services looked up in it. A decode hands the
 * test's procedure to the bundle as a plain function and a context pointer; the bundle calls it
 * back as Render, and the procedure then adds frames and writes rows with the helpers at the end.
 * That procedure is set for the bundle and not for an object, so it is cleared after each decode.
 * Service pointers and objects are valid only while the bundle is open.
 */
#include "AnimHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// F is the function pointer type the caller expects, and nothing checks it against the symbol. A
// missing export throws here with its name, instead of showing up later as a call through null.
template <typename F>
F Lookup(PluginBundle& bundle, const char* name) {
  void* symbol = bundle.Symbol(name);
  if (symbol == nullptr) throw std::runtime_error(std::string("the test decoder exports no ") + name);
  return reinterpret_cast<F>(symbol);
}

// A plain function pointer cannot carry a lambda's captures, so the std::function travels as the
// context and is called from here.
void RunRender(QelPluginRef object, void* context) {
  (*static_cast<std::function<void(QelPluginRef)>*>(context))(object);
}

}  // namespace

// Inside the initializers the names in decltype mean the members, so each lookup takes the pointer
// type its member was declared with. One missing export fails the whole construction.
AnimServices::AnimServices(PluginBundle& b)
    : AddNewFrame(Lookup<decltype(AddNewFrame)>(b, "AddNewFrame")),
      GetFrameGWorld(Lookup<decltype(GetFrameGWorld)>(b, "GetFrameGWorld")),
      GetFrameMaskGWorld(Lookup<decltype(GetFrameMaskGWorld)>(b, "GetFrameMaskGWorld")),
      SetFrameGWorld(Lookup<decltype(SetFrameGWorld)>(b, "SetFrameGWorld")),
      SetFrameDelay(Lookup<decltype(SetFrameDelay)>(b, "SetFrameDelay")),
      SetFrameDisplayPos(Lookup<decltype(SetFrameDisplayPos)>(b, "SetFrameDisplayPos")),
      SetFrameUserInput(Lookup<decltype(SetFrameUserInput)>(b, "SetFrameUserInput")),
      SetFrameDisposalMethod(Lookup<decltype(SetFrameDisposalMethod)>(b, "SetFrameDisposalMethod")),
      GetImageCurFrame(Lookup<decltype(GetImageCurFrame)>(b, "GetImageCurFrame")),
      SetImageCurFrame(Lookup<decltype(SetImageCurFrame)>(b, "SetImageCurFrame")),
      SetImageLooping(Lookup<decltype(SetImageLooping)>(b, "SetImageLooping")),
      SetImageBackgroundColor(Lookup<decltype(SetImageBackgroundColor)>(b, "SetImageBackgroundColor")),
      InvalImageRow(Lookup<decltype(InvalImageRow)>(b, "InvalImageRow")),
      SetObjectDisplayRect(Lookup<decltype(SetObjectDisplayRect)>(b, "SetObjectDisplayRect")),
      MakeGWorld(Lookup<decltype(MakeGWorld)>(b, "MakeGWorld")),
      PrepareSetPixel(Lookup<decltype(PrepareSetPixel)>(b, "PrepareSetPixel")),
      RGBSampleTo16bitGWorld(Lookup<decltype(RGBSampleTo16bitGWorld)>(b, "RGBSampleTo16bitGWorld")),
      RGBAlphaTo16bitGWorld(Lookup<decltype(RGBAlphaTo16bitGWorld)>(b, "RGBAlphaTo16bitGWorld")),
      SetRender(Lookup<QelTestAnimSetRenderProc>(b, "QelTestAnimSetRender")),
      GetState(Lookup<QelTestAnimGetStateProc>(b, "QelTestAnimGetState")) {}

namespace {

// Opens the bundle at the first use and closes it after the last test.
class AnimBundleEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    // The services are bare addresses inside the bundle, so they go before it is closed.
    services.reset();
    bundle.reset();
  }
  std::unique_ptr<PluginBundle> bundle;
  std::unique_ptr<AnimServices> services;
};

// Registered during static initialization, before the tests run. GoogleTest owns the environment
// and deletes it, so this pointer must not be deleted.
AnimBundleEnvironment* gEnvironment =
    static_cast<AnimBundleEnvironment*>(::testing::AddGlobalTestEnvironment(new AnimBundleEnvironment));

}  // namespace

PluginBundle& AnimBundle() {
  if (!gEnvironment->bundle) {
    gEnvironment->bundle = std::make_unique<PluginBundle>(BuiltBundlePath("QelTestAnim"));
    gEnvironment->services = std::make_unique<AnimServices>(*gEnvironment->bundle);
  }
  return *gEnvironment->bundle;
}

const AnimServices& Services() {
  // Called for its effect: it fills in services if this is the first use.
  AnimBundle();
  return *gEnvironment->services;
}

// A failure throws, so a test never holds an AnimObject without an object. The host is attached
// last because it needs the finished object.
AnimObject::AnimObject() {
  PluginBundle& b = AnimBundle();
  const OSErr err = b.MakeNewObject(b.bundle, TestHost::Calls(), 0, 0, "", "", &object);
  if (err != noErr || object == nullptr) throw std::runtime_error("the test decoder made no object");
  host.Attach(object);
}

AnimObject::~AnimObject() {
  Services().SetRender(nullptr, nullptr);
  // The host stays attached until the object has been freed.
  AnimBundle().FreeObject(object);
  host.Detach();
}

// The bundle receives the address of the parameter render, which dies when this returns, so the
// procedure has to be cleared before then.
OSErr AnimObject::Decode(std::function<void(QelPluginRef)> render) {
  Services().SetRender(&RunRender, &render);
  const OSErr err = AnimBundle().DecodeObject(object);
  Services().SetRender(nullptr, nullptr);
  return err;
}

// A failed query is reported without stopping the test, and the caller then gets the zeroed state.
QelTestAnimState AnimObject::State() const {
  QelTestAnimState state{};
  EXPECT_TRUE(Services().GetState(object, &state));
  return state;
}

OSErr AnimObject::Display(const Rect& r) { return AnimBundle().DisplayObject(object, &r, 0); }
OSErr AnimObject::Idle(const Rect& r) { return AnimBundle().IdleObject(object, &r, 0); }
Boolean AnimObject::Click(const Rect& r) {
  // The click is at point 0, 0 and time 0, whatever rectangle is passed.
  const EventRecord event = {mouseDown, 0, 0, {0, 0}, 0};
  return AnimBundle().HandleObjectClick(object, &r, &event);
}
void AnimObject::SetDisplayFlags(UInt32 flags) { AnimBundle().SetObjectDisplayFlags(object, flags); }

// Frames are 16 bits deep with no colour table. A failure is reported but does not end the test,
// and the caller may get the initial -1 back.
SInt16 AddFrame(QelPluginRef object, const Rect& bounds, UInt16 maskDepth) {
  SInt16 index = -1;
  EXPECT_EQ(Services().AddNewFrame(object, &bounds, 16, nullptr, maskDepth, &index), noErr);
  return index;
}

// Builds one row of samples and writes it to the rows from fromRow up to, but not including,
// toRow. The ASSERT macros return from this function only, so the calling test goes on after a
// failure.
void WriteRows(QelPluginRef object, SInt16 frame, int fromRow, int toRow, Rgb color, bool report,
               const std::vector<uint8_t>& inverseAlpha) {
  const AnimServices& s = Services();
  PixMapHandle pixels = GetGWorldPixMap(s.GetFrameGWorld(object, frame));
  const int width = (*pixels)->bounds.right - (*pixels)->bounds.left;
  // Locked before PrepareSetPixel and until the last row is written, because a pixel map's base
  // address can be relied on only while it is locked.
  ASSERT_TRUE(LockPixels(pixels));
  SetPixelRec image;
  s.PrepareSetPixel(pixels, &image);
  std::vector<uint8_t> samples;
  for (int i = 0; i < width; ++i) {
    samples.insert(samples.end(), {color.r, color.g, color.b});
    // The alpha list repeats across the row: {0, 0, 255, 255} on a frame 8 wide makes columns 0,
    // 1, 4 and 5 opaque. With alpha each pixel takes four samples instead of three.
    if (!inverseAlpha.empty()) samples.push_back(inverseAlpha[static_cast<size_t>(i) % inverseAlpha.size()]);
  }
  SetPixelRec mask;
  GWorldPtr maskWorld = s.GetFrameMaskGWorld(object, frame);
  // Without alpha values a mask the frame may have is left untouched, so a test can fill it by
  // itself, as is needed for a one-bit mask.
  if (!inverseAlpha.empty()) {
    ASSERT_NE(maskWorld, nullptr);
    ASSERT_TRUE(LockPixels(GetGWorldPixMap(maskWorld)));
    s.PrepareSetPixel(GetGWorldPixMap(maskWorld), &mask);
  }
  for (int row = fromRow; row < toRow; ++row) {
    if (inverseAlpha.empty())
      s.RGBSampleTo16bitGWorld(&image, samples.data(), width, row, 0);
    else
      s.RGBAlphaTo16bitGWorld(&image, &mask, samples.data(), width, row);
    if (report) s.InvalImageRow(object, static_cast<SInt16>(row));
  }
  if (!inverseAlpha.empty()) UnlockPixels(GetGWorldPixMap(maskWorld));
  UnlockPixels(pixels);
}

SInt16 AddSolidFrame(QelPluginRef object, const Rect& bounds, Rgb color, const std::vector<uint8_t>& inverseAlpha) {
  // The mask is 16 bits deep because WriteRows fills it with RGBAlphaTo16bitGWorld.
  const SInt16 frame = AddFrame(object, bounds, inverseAlpha.empty() ? 0 : 16);
  WriteRows(object, frame, bounds.top, bounds.bottom, color, true, inverseAlpha);
  return frame;
}

Rgb WorldPixel(GWorldPtr world, int h, int v) { return PixelAt(GetGWorldPixMap(world), h, v); }
