// The test bundle's plug-in: a QelPlugin whose decoder and operations do what the installed
// script says, so that tests can drive every path of the framework through the exported
// entry points, as a host does.
#include <atomic>
#include <cstring>
#include <stdexcept>

#include <qel/QelDecoderServices.h>

#include "TestPluginControl.h"
#include "datasource/QelDataSource.h"
#include "plugin/QelPlugin.h"

namespace {

// Read once for each object, in the constructor, so storing another script here does not redirect
// objects that already exist.
std::atomic<QelTestScript*> gScript{nullptr};
std::atomic<SInt32> gLiveObjects{0};

// The first bytes of data that this plug-in says it can decode.
constexpr char kSignature[4] = {'Q', 'T', 'S', 'T'};

// Overrides differ in where the scripted throw sits relative to the base body. A throw before the
// base call leaves the base work undone, while one after it shows what survives when the work is
// done and the operation still fails. Without a script MaybeThrow returns at once, and the
// overrides that forward to the base do just that.
class QelTestPlugin : public QelPlugin {
 public:
  explicit QelTestPlugin(CFBundleRef bundle) : QelPlugin(bundle), fScript(gScript.load()) {
    // Throws before the count goes up. The destructor does not run for an object whose constructor
    // threw, so gLiveObjects stays balanced.
    MaybeThrow(kTestOpConstructor);
    ++gLiveObjects;
  }
  ~QelTestPlugin() override { --gLiveObjects; }

  // A match on the type or the extension returns before the data source is touched. Otherwise the
  // answer needs both a read without error and the four signature bytes, so data too short to
  // deliver them does not match by accident of what head held before.
  Boolean CanHandleData(const char* text1, const char* text2) override {
    MaybeThrow(kTestOpCanHandleData);
    if (CanHandleMimeType(text1) || CanHandleFileExtension(text2)) return 1;
    char head[sizeof kSignature] = {};
    fDataSource->ReadBytes(sizeof head, head, 0);
    return fDataSource->fLastError == noErr && std::memcmp(head, kSignature, sizeof head) == 0;
  }

  // The base body is not called. The count covers only calls that got past the scripted throw.
  void Display(const Rect&, unsigned char) override {
    MaybeThrow(kTestOpDisplay);
    if (fScript != nullptr) ++fScript->displayCalls;
  }

  void Idle(const Rect& hostRect, unsigned char option) override {
    MaybeThrow(kTestOpIdle);
    QelPlugin::Idle(hostRect, option);
  }

  // With a script the base body never runs, so clickAnswer alone decides the result.
  Boolean HandleClick(const Rect& hostRect, const EventRecord& event) override {
    MaybeThrow(kTestOpHandleClick);
    return fScript != nullptr ? fScript->clickAnswer : QelPlugin::HandleClick(hostRect, event);
  }

  // The base body runs first, so a scripted throw leaves imageSet as the base left it. The
  // scripted answer is written last because it has to replace the base's own.
  void PrepareDrag(OpaqueDragRef* drag, UInt32 item, const Rect& hostRect, unsigned char& imageSet) override {
    QelPlugin::PrepareDrag(drag, item, hostRect, imageSet);
    MaybeThrow(kTestOpPrepareDrag);
    if (fScript != nullptr) imageSet = fScript->dragImageSet;
  }

  void CleanupDrag() override { MaybeThrow(kTestOpCleanupDrag); }

  void GetData(UInt32& dataType, Handle* data) override {
    MaybeThrow(kTestOpGetData);
    QelPlugin::GetData(dataType, data);
  }

  void GetDisplayRect(const Rect& hostRect, Rect& displayRect) override {
    // Writes first and throws after, so a test sees whether the caller's rectangle is spared.
    displayRect = {-1, -1, -1, -1};
    MaybeThrow(kTestOpGetDisplayRect);
    QelPlugin::GetDisplayRect(hostRect, displayRect);
  }

  UInt32 GetDisplayFlags() override {
    MaybeThrow(kTestOpGetDisplayFlags);
    return QelPlugin::GetDisplayFlags();
  }

  // lastFlagsSet changes only when the base call returns, so a throwing call leaves the previous
  // record in place.
  void SetDisplayFlags(UInt32 flags) override {
    MaybeThrow(kTestOpSetDisplayFlags);
    QelPlugin::SetDisplayFlags(flags);
    if (fScript != nullptr) fScript->lastFlagsSet = flags;
  }

  Boolean GetHaveDimensions() override {
    MaybeThrow(kTestOpGetHaveDimensions);
    return QelPlugin::GetHaveDimensions();
  }

  OSErr GetRenderingError() override {
    MaybeThrow(kTestOpGetRenderingError);
    return QelPlugin::GetRenderingError();
  }

  void GetComment(char* buffer, UInt32 maxChars) override {
    MaybeThrow(kTestOpGetComment);
    QelPlugin::GetComment(buffer, maxChars);
  }

  // The base has already taken the codes and strings when the scripted throw comes, so the failure
  // hits an object that is initialized.
  void Initialize(UInt32 code1, UInt32 code2, const char* string1, const char* string2) override {
    QelPlugin::Initialize(code1, code2, string1, string2);
    MaybeThrow(kTestOpInitialize);
  }

  void Decode() override {
    MaybeThrow(kTestOpDecode);
    QelPlugin::Decode();
  }

  void Render() override;

  // Has no throw bit of its own; the counter tells a test how often the framework asked for the
  // disposal.
  void DisposeDecodingData() override {
    if (fScript != nullptr) ++fScript->disposeDecodingDataCalls;
  }

 private:
  // The bits combine: with throwIn = kTestOpIdle | kTestOpDecode (0x8010), Idle and Decode throw
  // and the other operations go on. throwOther takes precedence, and throwCode is then ignored.
  void MaybeThrow(UInt32 operation) {
    if (fScript == nullptr || (fScript->throwIn & operation) == 0) return;
    if (fScript->throwOther) throw std::runtime_error("not a code");
    qel::Throw(fScript->throwCode);
  }

  // Room for a block read of count bytes in the script's buffer, after what is there.
  UInt8* BufferFor(SInt32 count) {
    QelTestScript& s = *fScript;
    // The sum is taken in 64 bits so that a large count cannot wrap round and pass. With 10 bytes
    // stored and a count of 0x7FFFFFFF it is 2147483657, which no 32-bit capacity reaches. Filling
    // the buffer exactly is allowed.
    if (s.streamBuffer == nullptr || count < 0 || s.streamLength + SInt64(count) > s.streamCapacity)
      throw std::runtime_error("stream buffer too small");
    return s.streamBuffer + s.streamLength;
  }

  void RunStep(const QelTestStep& step, QelTestStepResult& result);

  QelTestScript* fScript;
};

// Runs the script's steps in order and stops at the first one that throws. streamLength is not
// reset here, so a second decode with the same script appends its bytes to those of the first.
void QelTestPlugin::Render() {
  if (fScript == nullptr) return;
  QelTestScript& s = *fScript;
  ++s.renderCalls;
  s.threadInRender = fDecodingThread;
  // results has kTestMaxSteps entries, so steps beyond that number are not run, whatever stepCount
  // says.
  for (SInt32 i = 0; i < s.stepCount && i < kTestMaxSteps; ++i) {
    QelTestStepResult result = {0, 0, 0};
    RunStep(s.steps[i], result);
    result.readOffset = GetReadOffset(this);
    s.results[i] = result;
    // Advanced only after the result is stored. If the third step throws, stepsDone stays at 2 and
    // results[2] is not written.
    s.stepsDone = i + 1;
  }
}

void QelTestPlugin::RunStep(const QelTestStep& step, QelTestStepResult& result) {
  QelTestScript& s = *fScript;
  // Reduced to 0 or 1 by comparison, because a plain cast would keep only the low byte and turn
  // 256 into 0.
  const unsigned char flag = step.b != 0 ? 1 : 0;
  switch (step.kind) {
    case kTestStepReadStream: {
      SInt32 count;
      do {
        // count is both request and answer, so it is set again for each chunk. BufferFor wants
        // room for a whole chunk even when less arrives: 8 bytes read in chunks of 4 come back as
        // 4, 4 and 0, and the buffer must hold 12.
        count = step.a;
        ReadByteStream(this, &count, BufferFor(step.a));
        s.streamLength += count;
        result.count += count;
      } while (count == step.a && count > 0);
      break;
    }
    case kTestStepReadBytes:
      // This call hands back no count, so the requested one is recorded. streamLength moves on
      // whatever flag is, which keeps the bytes of successive block reads one after another in the
      // buffer.
      ReadBytes(this, step.a, BufferFor(step.a), flag);
      s.streamLength += step.a;
      result.count = step.a;
      break;
    case kTestStepReadAvailable: {
      SInt32 count = step.a;
      ReadAvailableBytes(this, &count, BufferFor(step.a), flag);
      s.streamLength += count;
      result.count = count;
      break;
    }
    case kTestStepReadUChar: {
      unsigned char v = 0;
      ReadUChar(this, &v, flag);
      result.value = v;
      break;
    }
    case kTestStepReadChar: {
      char v = 0;
      ReadChar(this, &v, flag);
      // The cast makes byte 0xFF come out as -1 on platforms where plain char is unsigned too.
      result.value = static_cast<signed char>(v);
      break;
    }
    case kTestStepReadShort: {
      SInt16 v = 0;
      ReadShort(this, &v, flag);
      result.value = v;
      break;
    }
    case kTestStepReadUShort: {
      UInt16 v = 0;
      ReadUShort(this, &v, flag);
      result.value = v;
      break;
    }
    case kTestStepReadLong: {
      SInt32 v = 0;
      ReadLong(this, &v, flag);
      result.value = v;
      break;
    }
    case kTestStepReadULong: {
      UInt32 v = 0;
      ReadULong(this, &v, flag);
      // value has 64 bits, so 0xFFFFFFFF is recorded as 4294967295 and not as -1.
      result.value = v;
      break;
    }
    case kTestStepReadULongNative: {
      UInt32 v = 0;
      ReadULongNative(this, &v, flag);
      result.value = v;
      break;
    }
    case kTestStepSkipBytes: SkipBytes(this, step.a); break;
    case kTestStepSkipToOffset: SkipToOffset(this, step.a); break;
    case kTestStepSkipFromEnd: SkipToOffsetFromBufferEnd(this, step.a); break;
    case kTestStepSkipTo: {
      // Starts at -1 so that a call that leaves the distance unwritten can be told from a distance
      // of 0.
      SInt32 distance = -1;
      SkipTo(this, static_cast<unsigned char>(step.a), &distance, flag);
      result.value = distance;
      break;
    }
    case kTestStepSetRect: SetObjectDisplayRect(this, &step.rect); break;
    case kTestStepSetComment: SetObjectComment(this, step.text); break;
    case kTestStepThrowCode: qel::Throw(static_cast<OSErr>(step.a));
    case kTestStepThrowOther: throw std::runtime_error("not a code");
    case kTestStepThrowWithError: ThrowWithError(this, static_cast<OSErr>(step.a)); break;
    // Step kinds start at 1, so a zeroed step ends up here as well and fails the decode instead of
    // passing unnoticed.
    default: throw std::runtime_error("unknown step");
  }
}

// The cast is unchecked: object must have been made by this bundle's MakeNewPlugin.
QelTestPlugin& TestObject(QelPluginRef object) { return static_cast<QelTestPlugin&>(*object); }

}  // namespace

QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new QelTestPlugin(bundle); }

extern "C" {

QEL_EXPORT void QelTestPluginSetScript(QelTestScript* script) { gScript.store(script); }

QEL_EXPORT SInt32 QelTestPluginLiveObjects(void) { return gLiveObjects.load(); }

// Reads the fields directly instead of through the virtual getters, so scripted throws do not
// interfere. The text arrays are copied whole, including what follows the terminator, and each
// must fit the 256 bytes of its counterpart.
QEL_EXPORT void QelTestPluginInspect(QelPluginRef object, QelTestInspection* inspection) {
  const QelTestPlugin& p = TestObject(object);
  std::memcpy(inspection->comment, p.fComment, sizeof p.fComment);
  std::memcpy(inspection->initString1, p.fInitString1, sizeof p.fInitString1);
  std::memcpy(inspection->initString2, p.fInitString2, sizeof p.fInitString2);
  inspection->initCode1 = p.fInitCode1;
  inspection->initCode2 = p.fInitCode2;
  inspection->displayFlags = p.fDisplayFlags;
  inspection->displayRect = p.fDisplayRect;
  inspection->decodingThread = p.fDecodingThread;
  inspection->estimatedDataSize = p.fEstimatedDataSize;
  inspection->haveDimensions = p.fHaveDimensions;
  inspection->renderingDone = p.fRenderingDone;
  inspection->decodeError = p.fDecodeError;
  inspection->renderingError = p.fRenderingError;
  inspection->hasDataSource = p.fDataSource != nullptr;
  inspection->bundle = p.fBundle;
}

QEL_EXPORT OSErr QelTestPluginConvertError(QelPluginRef object, SInt16 code) {
  return TestObject(object).ConvertError(code);
}

QEL_EXPORT SInt32 QelTestPluginEstimate(QelPluginRef object, Boolean everyTime) {
  QelTestPlugin& p = TestObject(object);
  return everyTime ? p.CallHostGetEstimatedDataSize() : p.GetEstimatedDataSize();
}

QEL_EXPORT void QelTestPluginDropDataSource(QelPluginRef object) {
  QelTestPlugin& p = TestObject(object);
  delete p.fDataSource;
  // Cleared because the pointer is tested later, for instance for hasDataSource above. It also
  // makes a second call harmless, since deleting null does nothing.
  p.fDataSource = nullptr;
}

QEL_EXPORT Boolean QelTestPluginCanHandleMimeType(QelPluginRef object, const char* mimeType) {
  return TestObject(object).CanHandleMimeType(mimeType);
}

QEL_EXPORT Boolean QelTestPluginCanHandleFileExtension(QelPluginRef object, const char* extension) {
  return TestObject(object).CanHandleFileExtension(extension);
}

}  // extern "C"
