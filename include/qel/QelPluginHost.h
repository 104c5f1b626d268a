/* What a host application needs to drive a plug-in bundle: the opaque object reference, the
 * host callback table, the exported entry points, the error codes and the display flags.
 *
 * Contract: every entry point takes the object that QelPluginMakeNewObject made (except
 * QelPluginFreeObject, which accepts null) and never lets an exception out: OSErr entry points
 * return 0, a thrown code unchanged, or -50 for anything else; the others answer false, 0 or
 * leave their output as it was. A null object is refused the same way (-50 or the neutral
 * answer). Never run two calls on one object at the same moment. */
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

QEL_C_END

#endif
