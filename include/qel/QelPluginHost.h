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
  kQelErrNotAvailable = 1200,        /* the bytes asked for are outside the data */
  kQelErrDecodeFailed = 1202,        /* decoding failed */
  kQelErrDecodeFailedNoFrame = 1206, /* decoding failed before any frame existed */
  kQelErrDataEnded = 1207,           /* the data end before the bytes asked for */
  kQelErrDataEndedNoFrame = 1208,    /* the data ended before any frame existed */
  kQelErrNotFinished = 1209,         /* the decode has not finished */
  kQelErrReserved = 1210             /* kept unchanged by every conversion */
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
  Rect bounds;       /* the frame's rectangle in image coordinates: its world's bounds
                        moved to its display position */
  UInt32 delayTicks; /* how long it stays, in ticks (sixtieths of a second) */
  SInt16 disposal;   /* kDisposeNone, kDisposeToBackground or kDisposeToPrevious */
  SInt16 depth;      /* the frame's pixel depth */
  Boolean hasMask;   /* it has a mask world */
  Boolean userInput; /* a click advances past it */
} QelPluginFrameInfo;

/* The host's callbacks. Each gets the object first, runs on the thread that made the call
 * into the object (during QelPluginDecodeObject, before it returns) and must not let an
 * exception or a longjmp out. Results other than getData's are ignored. */
/* The image's size is known: rect is its rectangle (top 0, left 0), reported once, early in
 * the decode. */
typedef OSErr (*PluginGotRectProc)(QelPluginRef object, const Rect* rect);
/* The decode has ended with this converted outcome (0 for success); it comes just before
 * QelPluginDecodeObject returns, except when getData failed while the cache was first filled. */
typedef OSErr (*PluginRenderingDoneProc)(QelPluginRef object, OSErr error);
/* Reserved: no decoder of ours calls it. Answer 0. */
typedef OSErr (*PluginDecodedChunkProc)(QelPluginRef object, SInt16 a, SInt16 b);
/* Copies up to *count bytes of the object's data from offset into buffer and stores the number
 * copied in *count (a negative count counts as 0; a count above what was asked is a host
 * fault, which fails the read with -50 and so ends the decode with it); stores the total size known so
 * far in *dataSize and in *dataComplete 1 when no more data will ever come, 0 while more may
 * arrive. A null buffer, a count of 0 and a negative offset ask for the size only.
 * The short-read rule: answer 0 with every byte asked for, or 0 with fewer when the rest is
 * still on its way (the object asks again at once, and stops at a call that brings nothing);
 * 1207 (kQelErrDataEnded) with fewer only at the true end of the data, for the decode then
 * ends there (1207, or 1208 before any frame); any other code is a failure, which
 * QelPluginDecodeObject returns unchanged. Offsets mostly rise but may repeat or go back. */
typedef OSErr (*PluginGetDataProc)(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                                   unsigned char* dataComplete);
/* Stores the host's estimate of the data's total size in *bytes (-1 when unknown); a decoder
 * may ask it to plan (the PNG bundle does not). */
typedef OSErr (*PluginGetEstimatedObjectBytesProc)(QelPluginRef object, SInt32* bytes);

/* The callback table. All five entries must be set. It is process-wide for each bundle: every
 * QelPluginMakeNewObject copies its record in as the bundle's one table, and the table
 * installed last serves every object of that bundle, old and new; give every call the same
 * functions, and keep them valid while any object lives. */
typedef struct PluginHostCalls {
  PluginGotRectProc gotRect;
  PluginRenderingDoneProc renderingDone;
  PluginDecodedChunkProc decodedChunk;
  PluginGetDataProc getData;
  PluginGetEstimatedObjectBytesProc getEstimatedObjectBytes;
} PluginHostCalls;

/* Entry points exported by every plug-in bundle. */
/* The bundle's resource file reference; hosts of this platform leave it alone. */
QEL_EXPORT extern SInt16 gPluginResForkRefNum;

/* Makes one object for one image and installs hostCalls as the bundle's callback table (see
 * PluginHostCalls). code1, code2 (say the file's type and creator) and text1, text2 (say its
 * name and MIME type; may be null, cut to 255 characters) are the host's own values, stored
 * with the object and given no meaning by the framework. 0 and the object in *newObject; else
 * the code and a null *newObject: -50 for a null output or a record with a null entry (the
 * installed table stays as it was), -108 without memory. */
QEL_EXPORT OSErr QelPluginMakeNewObject(CFBundleRef bundle, const PluginHostCalls* hostCalls, UInt32 code1,
                                        UInt32 code2, const char* text1, const char* text2, QelPluginRef* newObject);
/* Whether the bundle can decode data beginning with these bytes (64 are more than any
 * signature needs); text1 and text2 are hints as in QelPluginMakeNewObject. Needs no callback
 * table, keeps no pointer to the bytes, false on any failure. */
QEL_EXPORT Boolean QelPluginCanHandleData(CFBundleRef bundle, const void* data, SInt32 length, const char* text1,
                                          const char* text2);
/* Destroys the object with all it holds; null does nothing. The reference is invalid after. */
QEL_EXPORT void QelPluginFreeObject(QelPluginRef object);
/* Decodes the image, once per object, pulling the bytes through getData; returns when the
 * decode has ended: 0; 1207 when the data ended early (the rows that arrived stay); 1206 or
 * 1208 when it failed before any frame existed; 1202 for damaged data; -108 without memory;
 * or the code getData failed with. Once it has ended, a later call decodes nothing, reports
 * nothing and returns the same; a call made from inside one of the decode's own callbacks
 * returns -50 and leaves the running decode alone. */
QEL_EXPORT OSErr QelPluginDecodeObject(QelPluginRef object);
/* Draws the current frame into the current port, placed inside hostRect by the display flags,
 * blended through its mask; also while the decode runs (what has arrived so far; with
 * kDisplayProgressive only the rows changed since the last draw). The option byte is handed
 * to the object unchanged and read by no decoder of ours: pass 0. 0 or the object's code. */
QEL_EXPORT OSErr QelPluginDisplayObject(QelPluginRef object, const Rect* hostRect, unsigned char option);
/* Call often: once the decode has ended and the current frame's delay has passed on the
 * platform's tick count, draws the next frame as DisplayObject would; stops after the loop
 * count. Does nothing for a still image. 0 or the object's code. */
QEL_EXPORT OSErr QelPluginIdleObject(QelPluginRef object, const Rect* hostRect, unsigned char option);
/* Hands a click to the object: true when it used it (a frame waiting for input moves on). */
QEL_EXPORT Boolean QelPluginHandleObjectClick(QelPluginRef object, const Rect* hostRect, const EventRecord* event);
/* Adds a 'PICT' flavour with no data (size 0, flags 0: a promise; the picture comes from
 * QelPluginGetObjectData) to drag item `item` and sets a drag image of the current frame (a
 * reduced copy for large frames), storing in *imageSet (may be null) whether it did. Call
 * QelPluginCleanupDrag once the drag is over. 0 or the object's code. */
QEL_EXPORT OSErr QelPluginPrepareDrag(QelPluginRef object, DragRef drag, UInt32 item, const Rect* hostRect,
                                      Boolean* imageSet);
/* Frees what QelPluginPrepareDrag kept for the drag. 0 or the object's code. */
QEL_EXPORT OSErr QelPluginCleanupDrag(QelPluginRef object);
/* Hands over the current frame (as stored, at its own rectangle) as a new PICT picture:
 * *dataType 'PICT', *data a handle the caller owns and disposes of. The handle holds a PICT
 * file's data after its 512-byte header, every field high byte first, the size word too (the
 * low 16 bits of the size): read the Picture record's fields from the bytes. 0 only with a
 * picture in *data; -50 for a null object, dataType or data; with nothing to hand over yet,
 * 1209 (kQelErrNotFinished) while the decode has not made a frame, or the outcome of a decode
 * that ended without one (1206, 1208, a host's code); -108 when the picture of an existing
 * frame could not be recorded; otherwise the object's code. *data is written only on
 * success. */
QEL_EXPORT OSErr QelPluginGetObjectData(QelPluginRef object, UInt32* dataType, Handle* data);
/* Copies at most maxChars characters of the decoder's comment and a terminating null into
 * buffer, which holds maxChars + 1 bytes. */
QEL_EXPORT void QelPluginGetObjectComment(QelPluginRef object, char* buffer, UInt32 maxChars);
/* Where a draw into hostRect puts the image, by the display flags. */
QEL_EXPORT void QelPluginGetObjectDisplayRect(QelPluginRef object, const Rect* hostRect, Rect* displayRect);
/* The display flags (kDisplay...), 0 for a null object. */
QEL_EXPORT UInt32 QelPluginGetObjectDisplayFlags(QelPluginRef object);
QEL_EXPORT void QelPluginSetObjectDisplayFlags(QelPluginRef object, UInt32 flags);
/* True once the image's size is known (from the gotRect report on). */
QEL_EXPORT Boolean QelPluginHaveObjectDimensions(QelPluginRef object);
/* 1209 (kQelErrNotFinished) until the decode has ended, then its converted outcome. A decode
 * that getData failed during the first fill of the cache (no renderingDone came) leaves it at
 * 1209; QelPluginDecodeObject's result is the outcome then. */
QEL_EXPORT void QelPluginGetObjectRenderingError(QelPluginRef object, OSErr* renderingError);

/* Frame queries. Counts the frames the object holds now (0 before the first arrives). */
QEL_EXPORT OSErr QelPluginCountObjectFrames(QelPluginRef object, SInt16* frameCount);
/* Whether the frames play as an animation, and how many times (0: for ever). */
QEL_EXPORT OSErr QelPluginGetObjectLooping(QelPluginRef object, Boolean* looping, SInt16* loopCount);
/* Whether the object has ended showing what it has: 1 once the decode has ended and Idle will
 * draw nothing more, that is for an image that does not loop (a still image) and for an
 * animation once all its passes are played (its last frame, drawn by the last pass's Idle,
 * stays up); 0 while the decode runs, while passes remain, and always for an animation that
 * loops for ever (loop count 0). A host stops calling Idle and may say "done" then.
 * Bundles built before this query do not export it: look it up and treat its absence as
 * "unknown". */
QEL_EXPORT OSErr QelPluginGetObjectAnimationEnded(QelPluginRef object, Boolean* ended);
/* The frame a display draws now: -1 while there is none, frame 0 until the decode has ended.
 * For an animation it is the frame the next Idle shows: k + 1 once Idle has shown frame k. */
QEL_EXPORT OSErr QelPluginGetObjectCurrentFrame(QelPluginRef object, SInt16* frameIndex);
/* One frame's rectangle, timing, disposal, depth, mask and input flag; *info is written only
 * on success. A frame whose world is gone reports an empty rectangle at its position, an
 * empty slot of the list all zeros. */
QEL_EXPORT OSErr QelPluginGetObjectFrameInfo(QelPluginRef object, SInt16 frameIndex, QelPluginFrameInfo* info);

/* Pointer types for hosts that look the entry points up by name. */
typedef OSErr (*QelPluginMakeNewObjectProc)(CFBundleRef, const PluginHostCalls*, UInt32, UInt32, const char*,
                                            const char*, QelPluginRef*);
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
typedef OSErr (*QelPluginGetObjectAnimationEndedProc)(QelPluginRef, Boolean*);
typedef OSErr (*QelPluginGetObjectCurrentFrameProc)(QelPluginRef, SInt16*);
typedef OSErr (*QelPluginGetObjectFrameInfoProc)(QelPluginRef, SInt16, QelPluginFrameInfo*);

QEL_C_END

#endif
