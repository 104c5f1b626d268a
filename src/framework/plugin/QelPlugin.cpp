// The base plug-in object: its fields, the default operations, the decode driver and the
// reports to the host.
#include "plugin/QelPlugin.h"

#include <qel/QelDecoderServices.h>

#include "datasource/QelDataSource.h"
#include "plugin/ServiceContext.h"

namespace {
constexpr UInt32 kNoCode = QEL_FOURCC('?', '?', '?', '?');
}

QelPlugin::QelPlugin(CFBundleRef bundle) : fBundle(bundle) {
  if (fBundle != nullptr) CFRetain(fBundle);
}

QelPlugin::~QelPlugin() {
  delete fDataSource;
  if (fBundle != nullptr) CFRelease(fBundle);
}

// Bodies of the pure operations, for derived classes to call explicitly.
Boolean QelPlugin::CanHandleData(const char*, const char*) { return 0; }

void QelPlugin::PrepareDrag(OpaqueDragRef*, UInt32, const Rect&, unsigned char& imageSet) { imageSet = 0; }

void QelPlugin::GetData(UInt32& dataType, Handle* data) {
  dataType = kNoCode;
  if (data != nullptr) *data = nullptr;  // no address: only the type is wanted
}

void QelPlugin::GetDisplayRect(const Rect& hostRect, Rect& displayRect) { displayRect = hostRect; }

namespace {

// Marks a decode as running for as long as the driver runs, however it ends.
class StDecodeRunning {
 public:
  explicit StDecodeRunning(Boolean& running) : fRunning(running) { fRunning = 1; }
  ~StDecodeRunning() { fRunning = 0; }
  StDecodeRunning(const StDecodeRunning&) = delete;
  StDecodeRunning& operator=(const StDecodeRunning&) = delete;

 private:
  Boolean& fRunning;
};

}  // namespace

void QelPlugin::Decode() {
  if (fDataSource == nullptr) qel::Throw(paramErr);
  // A decode begun from inside this one's callbacks would free the cache the host is filling.
  if (fDecodeRunning) qel::Throw(paramErr);
  // The data have been read to their end: running the decoder again would read nothing and
  // turn the finished outcome into a failure. The outcome stands as it was reported.
  if (fRenderingDone) {
    if (fRenderingError != noErr) qel::Throw(ConvertError(fRenderingError));
    return;
  }
  StDecodeRunning running(fDecodeRunning);
  ThreadID thread = kNoThreadID;
  GetCurrentThread(&thread);
  fDecodingThread = thread;

  // A host error in the first fill leaves at once: the decoder never ran.
  fDataSource->PrepareDataSource();
  try {
    qel::StPluginCode inPlugin;  // the services Render calls throw to the catch below
    Render();
  } catch (OSErr e) {
    fDecodeError = e;
  } catch (...) {
    fDecodeError = kQelErrDecodeFailed;
  }
  FinishRendering();
  DisposeDecodingData();
  fDecodingThread = 0;
  fDataSource->TerminateDataSource();
  if (fRenderingError != noErr) qel::Throw(ConvertError(fRenderingError));
}

void QelPlugin::Idle(const Rect&, unsigned char) {}

Boolean QelPlugin::HandleClick(const Rect&, const EventRecord&) { return 0; }

UInt32 QelPlugin::GetDisplayFlags() { return fDisplayFlags; }

void QelPlugin::SetDisplayFlags(UInt32 flags) { fDisplayFlags = flags; }

Boolean QelPlugin::GetHaveDimensions() { return fHaveDimensions; }

OSErr QelPlugin::GetRenderingError() { return fRenderingDone ? fRenderingError : OSErr(kQelErrNotFinished); }

void QelPlugin::GetComment(char* buffer, UInt32 maxChars) { StrCopySafe(buffer, fComment, maxChars); }

void QelPlugin::SetDisplayRect(const Rect& rect) {
  fDisplayRect = rect;
  fHaveDimensions = 1;
  CallHostGotRect(rect);
}

bool QelPlugin::PeekBytes(void* buffer, SInt32 count) {
  if (fDataSource == nullptr) return false;
  SInt32 got = count;
  fDataSource->ReadAvailableBytes(&got, buffer, 0);
  return got == count;
}

void QelPlugin::SetComment(const char* comment) {
  StrCopySafe(fComment, comment != nullptr ? comment : "", sizeof fComment - 1);
}

SInt32 QelPlugin::GetEstimatedDataSize() {
  if (fEstimatedDataSize == -1) fEstimatedDataSize = CallHostGetEstimatedDataSize();
  return fEstimatedDataSize;
}

void QelPlugin::Initialize(UInt32 code1, UInt32 code2, const char* string1, const char* string2) {
  fInitCode1 = code1;
  fInitCode2 = code2;
  // A host may pass no string at all; that is kept as an empty one.
  StrCopySafe(fInitString1, string1 != nullptr ? string1 : "", sizeof fInitString1 - 1);
  StrCopySafe(fInitString2, string2 != nullptr ? string2 : "", sizeof fInitString2 - 1);
}

OSErr QelPlugin::ConvertError(SInt16 code) {
  switch (code) {
    case noErr:
    case kQelErrNotAvailable:
    case kQelErrDecodeFailed:
    case kQelErrDataEnded:
    case kQelErrNotFinished:
    case kQelErrReserved: return code;
    default:
      // Platform errors pass; any other code of a decoder means the decode failed.
      return code < 0 ? code : OSErr(kQelErrDecodeFailed);
  }
}

void QelPlugin::FinishRendering() {
  fRenderingDone = 1;
  fRenderingError = ConvertError(fDecodeError);
  CallHostRenderingDone(fRenderingError);
}

void QelPlugin::DisposeDecodingData() {}

void QelPlugin::CallHostGotRect(const Rect& rect) { CallPluginHostGotRect(this, &rect); }

void QelPlugin::CallHostRenderingDone(SInt16 error) { CallPluginHostRenderingDone(this, error); }

void QelPlugin::CallHostDecodedChunk(SInt16 a, SInt16 b) { CallPluginHostDecodedChunk(this, a, b); }

SInt32 QelPlugin::CallHostGetEstimatedDataSize() {
  // A host that does not answer leaves -1, so it is asked again next time.
  SInt32 bytes = -1;
  CallPluginHostGetEstimatedObjectBytes(this, &bytes);
  return bytes;
}
