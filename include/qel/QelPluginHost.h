/* What a host application needs to drive a plug-in bundle: the opaque object reference, the
 * host callback table, the exported entry points, the error codes and the display flags.
 *
 * Contract: every entry point takes the object that QelPluginMakeNewObject made (except
 * QelPluginFreeObject, which accepts null) and never lets an exception out: OSErr entry points
 * return 0, a thrown code unchanged, or -50 for anything else; the others answer false, 0 or
 * leave their output as it was. A null object is refused the same way (-50 or the neutral
 * answer). Never run two calls on one object at the same moment.
 *
 * The frame queries (QelPluginCountObjectFrames .. QelPluginGetObjectFrameInfo) are how a host
 * reads an image's frames and timing; they never throw, answer -50 for a null object, a null
 * output or a frame index outside 0..count-1, and report 0 frames and no looping for an object
 * that is not an image plug-in. */
#ifndef QEL_QELPLUGINHOST_H
#define QEL_QELPLUGINHOST_H

#include <qelplatform/Carbon.h>

#ifdef __cplusplus
class QelPlugin;
#else
typedef struct QelPlugin QelPlugin;
#endif
typedef QelPlugin* QelPluginRef;

QEL_C_BEGIN

/* The system's own error codes. */
enum {
  kQelErrNotAvailable = 1200,      /* the bytes asked for are outside the data */
  kQelErrDecodeFailed = 1202,      /* decoding failed */
  kQelErrDecodeFailedNoFrame = 1206, /* decoding failed before any frame existed */
  kQelErrDataEnded = 1207,         /* the data end before the bytes asked for */
  kQelErrDataEndedNoFrame = 1208,  /* the data ended before any frame existed */
  kQelErrNotFinished = 1209,       /* the decode has not finished */
  kQelErrReserved = 1210           /* kept unchanged by every conversion */
};

/* Display flags (QelPluginSetObjectDisplayFlags). */
enum {
  kDisplayScale = 0x01,
  kDisplayNoEnlarge = 0x02,
  kDisplayKeepProportions = 0x04,
  kDisplayCenterHorizontally = 0x08,
  kDisplayCenterVertically = 0x10,
  kDisplayAlignRight = 0x20,
  kDisplayAlignBottom = 0x40,
  kDisplayProgressive = 0x80
};

/* How a frame leaves the picture before the next one is drawn. */
enum {
  kDisposeNone = 0,         /* it stays */
  kDisposeToBackground = 2, /* its rectangle is cleared to the image's background colour */
  kDisposeToPrevious = 3    /* what was under it before it was drawn comes back */
};

/* What a host learns of one frame (QelPluginGetObjectFrameInfo). */
typedef struct QelPluginFrameInfo {
  Rect bounds;         /* the frame's rectangle in image coordinates: its world's bounds
                          moved to its display position */
  UInt32 delayTicks;   /* how long it stays, in ticks (sixtieths of a second) */
  SInt16 disposal;     /* kDisposeNone, kDisposeToBackground or kDisposeToPrevious */
  SInt16 depth;        /* the frame's pixel depth */
  Boolean hasMask;     /* it has a mask world */
  Boolean userInput;   /* a click advances past it */
} QelPluginFrameInfo;

/* The host's callbacks; each gets the object first. Results other than getData's are ignored. */
typedef OSErr (*PluginGotRectProc)(QelPluginRef object, const Rect* rect);
typedef OSErr (*PluginRenderingDoneProc)(QelPluginRef object, OSErr error);
typedef OSErr (*PluginDecodedChunkProc)(QelPluginRef object, SInt16 a, SInt16 b);
/* Copies up to *count bytes of the object's data from offset into buffer and stores the number
 * copied in *count; writes the total size and whether more will come. A null buffer, a count
 * of 0 and a negative offset ask for the size only. 0: all delivered; 1207: fewer, the data end
 * there; anything else: a failure. */
typedef OSErr (*PluginGetDataProc)(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count,
                                   SInt32* dataSize, unsigned char* dataComplete);
typedef OSErr (*PluginGetEstimatedObjectBytesProc)(QelPluginRef object, SInt32* bytes);

typedef struct PluginHostCalls {
  PluginGotRectProc gotRect;
  PluginRenderingDoneProc renderingDone;
  PluginDecodedChunkProc decodedChunk;
  PluginGetDataProc getData;
  PluginGetEstimatedObjectBytesProc getEstimatedObjectBytes;
} PluginHostCalls;

/* Entry points exported by every plug-in bundle. */
QEL_EXPORT extern SInt16 gPluginResForkRefNum;

QEL_EXPORT OSErr QelPluginMakeNewObject(CFBundleRef bundle, const PluginHostCalls* hostCalls,
                                        UInt32 code1, UInt32 code2, const char* text1,
                                        const char* text2, QelPluginRef* newObject);
QEL_EXPORT Boolean QelPluginCanHandleData(CFBundleRef bundle, const void* data, SInt32 length,
                                          const char* text1, const char* text2);
QEL_EXPORT void QelPluginFreeObject(QelPluginRef object);
QEL_EXPORT OSErr QelPluginDecodeObject(QelPluginRef object);
QEL_EXPORT OSErr QelPluginDisplayObject(QelPluginRef object, const Rect* hostRect, unsigned char option);
QEL_EXPORT OSErr QelPluginIdleObject(QelPluginRef object, const Rect* hostRect, unsigned char option);
QEL_EXPORT Boolean QelPluginHandleObjectClick(QelPluginRef object, const Rect* hostRect,
                                              const EventRecord* event);
QEL_EXPORT OSErr QelPluginPrepareDrag(QelPluginRef object, DragRef drag, UInt32 item,
                                      const Rect* hostRect, Boolean* imageSet);
QEL_EXPORT OSErr QelPluginCleanupDrag(QelPluginRef object);
QEL_EXPORT OSErr QelPluginGetObjectData(QelPluginRef object, UInt32* dataType, Handle* data);
QEL_EXPORT void QelPluginGetObjectComment(QelPluginRef object, char* buffer, UInt32 maxChars);
QEL_EXPORT void QelPluginGetObjectDisplayRect(QelPluginRef object, const Rect* hostRect, Rect* displayRect);
QEL_EXPORT UInt32 QelPluginGetObjectDisplayFlags(QelPluginRef object);
QEL_EXPORT void QelPluginSetObjectDisplayFlags(QelPluginRef object, UInt32 flags);
QEL_EXPORT Boolean QelPluginHaveObjectDimensions(QelPluginRef object);
QEL_EXPORT void QelPluginGetObjectRenderingError(QelPluginRef object, OSErr* renderingError);

/* Frame queries. Counts the frames the object holds now (0 before the first arrives). */
QEL_EXPORT OSErr QelPluginCountObjectFrames(QelPluginRef object, SInt16* frameCount);
/* Whether the frames play as an animation, and how many times (0: for ever). */
QEL_EXPORT OSErr QelPluginGetObjectLooping(QelPluginRef object, Boolean* looping, SInt16* loopCount);
/* The frame a display draws now: -1 while there is none, frame 0 until the decode has ended. */
QEL_EXPORT OSErr QelPluginGetObjectCurrentFrame(QelPluginRef object, SInt16* frameIndex);
/* One frame's rectangle, timing, disposal, depth, mask and input flag; *info is written only
 * on success. A frame whose world is gone reports an empty rectangle at its position, an
 * empty slot of the list all zeros. */
QEL_EXPORT OSErr QelPluginGetObjectFrameInfo(QelPluginRef object, SInt16 frameIndex,
                                             QelPluginFrameInfo* info);

/* Pointer types for hosts that look the entry points up by name. */
typedef OSErr (*QelPluginMakeNewObjectProc)(CFBundleRef, const PluginHostCalls*, UInt32, UInt32,
                                            const char*, const char*, QelPluginRef*);
typedef Boolean (*QelPluginCanHandleDataProc)(CFBundleRef, const void*, SInt32, const char*, const char*);
typedef void (*QelPluginFreeObjectProc)(QelPluginRef);
typedef OSErr (*QelPluginDecodeObjectProc)(QelPluginRef);
typedef OSErr (*QelPluginDisplayObjectProc)(QelPluginRef, const Rect*, unsigned char);
typedef OSErr (*QelPluginIdleObjectProc)(QelPluginRef, const Rect*, unsigned char);
typedef Boolean (*QelPluginHandleObjectClickProc)(QelPluginRef, const Rect*, const EventRecord*);
typedef OSErr (*QelPluginPrepareDragProc)(QelPluginRef, DragRef, UInt32, const Rect*, Boolean*);
typedef OSErr (*QelPluginCleanupDragProc)(QelPluginRef);
typedef OSErr (*QelPluginGetObjectDataProc)(QelPluginRef, UInt32*, Handle*);
typedef void (*QelPluginGetObjectCommentProc)(QelPluginRef, char*, UInt32);
typedef void (*QelPluginGetObjectDisplayRectProc)(QelPluginRef, const Rect*, Rect*);
typedef UInt32 (*QelPluginGetObjectDisplayFlagsProc)(QelPluginRef);
typedef void (*QelPluginSetObjectDisplayFlagsProc)(QelPluginRef, UInt32);
typedef Boolean (*QelPluginHaveObjectDimensionsProc)(QelPluginRef);
typedef void (*QelPluginGetObjectRenderingErrorProc)(QelPluginRef, OSErr*);
typedef OSErr (*QelPluginCountObjectFramesProc)(QelPluginRef, SInt16*);
typedef OSErr (*QelPluginGetObjectLoopingProc)(QelPluginRef, Boolean*, SInt16*);
typedef OSErr (*QelPluginGetObjectCurrentFrameProc)(QelPluginRef, SInt16*);
typedef OSErr (*QelPluginGetObjectFrameInfoProc)(QelPluginRef, SInt16, QelPluginFrameInfo*);

QEL_C_END

#endif
