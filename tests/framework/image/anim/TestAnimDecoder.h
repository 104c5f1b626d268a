/* The multi-frame test decoder: a plug-in bundle of the image tests whose Render is steered by
 * the test. The test installs a render procedure before the decode; Render calls it with the
 * object, and the procedure builds the image through the bundle's exported decoder services
 * (AddNewFrame, SetFrameDelay, InvalImageRow, MakeGWorld, the pixel writers...), exactly as a
 * decoder written in C would. Without a procedure, Render does nothing. */
#ifndef QEL_TESTANIMDECODER_H
#define QEL_TESTANIMDECODER_H

#include <qel/QelPluginHost.h>

QEL_C_BEGIN

typedef void (*QelTestRenderProc)(QelPluginRef object, void* context);

/* What the image layer holds of its animation state, read for checks. */
typedef struct QelTestAnimState {
  SInt16 curFrame;
  SInt16 frameCount;
  SInt16 loopCount;
  SInt16 loopsDone;
  SInt16 invalTop;
  SInt16 invalBottom;
  UInt32 nextFrameTime;
  Boolean looping;
  Boolean animationDone;
  Boolean displayed;
  GWorldPtr compositionWorld;
  GWorldPtr dragWorld;
} QelTestAnimState;

QEL_EXPORT void QelTestAnimSetRender(QelTestRenderProc proc, void* context);
/* False for an object that is not an image plug-in. */
QEL_EXPORT Boolean QelTestAnimGetState(QelPluginRef object, QelTestAnimState* state);

typedef void (*QelTestAnimSetRenderProc)(QelTestRenderProc, void*);
typedef Boolean (*QelTestAnimGetStateProc)(QelPluginRef, QelTestAnimState*);

QEL_C_END

#endif
