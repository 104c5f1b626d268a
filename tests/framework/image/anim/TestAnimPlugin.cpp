// The multi-frame test decoder: an image plug-in whose Render hands the object to the
// procedure the test installed, so that the test builds frames through the exported services.
#include "TestAnimDecoder.h"

#include "image/QelImagePlugin.h"

namespace {

QelTestRenderProc gRenderProc = nullptr;
void* gRenderContext = nullptr;

class QelTestAnimPlugin : public QelImagePlugin {
 public:
  explicit QelTestAnimPlugin(CFBundleRef bundle) : QelImagePlugin(bundle) {}

  Boolean CanHandleData(const char*, const char*) override { return 1; }
  void Render() override {
    if (gRenderProc != nullptr) gRenderProc(this, gRenderContext);
  }
};

}  // namespace

QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new QelTestAnimPlugin(bundle); }

extern "C" {

QEL_EXPORT void QelTestAnimSetRender(QelTestRenderProc proc, void* context) {
  gRenderProc = proc;
  gRenderContext = context;
}

QEL_EXPORT Boolean QelTestAnimGetState(QelPluginRef object, QelTestAnimState* state) {
  QelImagePlugin* image = AsImagePlugin(object);
  if (image == nullptr || state == nullptr) return 0;
  state->curFrame = image->fCurFrame;
  state->frameCount = image->fFrameCount;
  state->loopCount = image->fLoopCount;
  state->loopsDone = image->fLoopsDone;
  state->invalTop = image->fInvalTop;
  state->invalBottom = image->fInvalBottom;
  state->nextFrameTime = image->fNextFrameTime;
  state->looping = image->fLooping;
  state->animationDone = image->fAnimationDone;
  state->displayed = image->fDisplayed;
  state->compositionWorld = image->fCompositionWorld;
  state->dragWorld = image->fDragWorld;
  return 1;
}

}  // extern "C"
