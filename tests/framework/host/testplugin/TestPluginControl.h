/* The control interface of the test bundle QelTestPlugin.bundle: a script that steers what
 * its plug-in object does (what Render reads through the exported data-source functions,
 * which operations throw what) and where it records what it saw. Tests look these functions
 * up by name through PluginBundle::Symbol, exactly as they look up the entry points.
 *
 * The object takes the script installed when it is constructed and writes its records into
 * it, so the script must outlive the object. With no script the object does nothing, reads
 * nothing and throws nothing. */
#ifndef QEL_TESTPLUGINCONTROL_H
#define QEL_TESTPLUGINCONTROL_H

#include <qel/QelPluginHost.h>

QEL_C_BEGIN

/* One step of Render. a and b are the step's arguments. */
enum {
  kTestStepReadStream = 1, /* ReadByteStream in chunks of a bytes until one comes back shorter */
  kTestStepReadBytes,      /* ReadBytes(a, buffer, b) */
  kTestStepReadAvailable,  /* ReadAvailableBytes(&count = a, buffer, b) */
  kTestStepReadUChar,      /* typed reads with advance b; the value goes to result.value */
  kTestStepReadChar,
  kTestStepReadShort,
  kTestStepReadUShort,
  kTestStepReadLong,
  kTestStepReadULong,
  kTestStepReadULongNative,
  kTestStepSkipBytes,     /* SkipBytes(a) */
  kTestStepSkipToOffset,  /* SkipToOffset(a) */
  kTestStepSkipFromEnd,   /* SkipToOffsetFromBufferEnd(a) */
  kTestStepSkipTo,        /* SkipTo(a, &distance, b); the distance goes to result.value */
  kTestStepSetRect,       /* SetObjectDisplayRect(rect) */
  kTestStepSetComment,    /* SetObjectComment(text) */
  kTestStepThrowCode,     /* throws the 16-bit code a */
  kTestStepThrowOther,    /* throws an exception that is not a code */
  kTestStepThrowWithError /* ThrowWithError(object, a) */
};

typedef struct QelTestStep {
  SInt32 kind;
  SInt32 a;
  SInt32 b;
  Rect rect;
  const char* text;
} QelTestStep;

/* What one completed step saw. Block reads: count as it came back (stream: total bytes).
 * Typed reads: the value. SkipTo: the distance. */
typedef struct QelTestStepResult {
  SInt64 value;
  SInt32 count;
  SInt32 readOffset; /* GetReadOffset after the step */
} QelTestStepResult;

/* Operations that can be made to throw. */
enum {
  kTestOpConstructor = 1u << 0,
  kTestOpInitialize = 1u << 1,
  kTestOpCanHandleData = 1u << 2,
  kTestOpDisplay = 1u << 3,
  kTestOpIdle = 1u << 4,
  kTestOpHandleClick = 1u << 5,
  kTestOpPrepareDrag = 1u << 6,
  kTestOpCleanupDrag = 1u << 7,
  kTestOpGetData = 1u << 8,
  kTestOpGetComment = 1u << 9,
  kTestOpGetDisplayRect = 1u << 10,
  kTestOpGetDisplayFlags = 1u << 11,
  kTestOpSetDisplayFlags = 1u << 12,
  kTestOpGetHaveDimensions = 1u << 13,
  kTestOpGetRenderingError = 1u << 14,
  kTestOpDecode = 1u << 15 /* the decode driver itself, before it prepares the data source */
};

enum { kTestMaxSteps = 32 };

typedef struct QelTestScript {
  /* Steering. */
  const QelTestStep* steps;
  SInt32 stepCount;
  UInt32 throwIn;       /* kTestOp... bits: these operations throw */
  OSErr throwCode;      /* what they throw... */
  Boolean throwOther;   /* ...or, when set, an exception that is not a code */
  Boolean clickAnswer;  /* HandleClick's answer when it does not throw */
  Boolean dragImageSet; /* what PrepareDrag reports after the base body */
  UInt8* streamBuffer;  /* where kTestStepReadStream and block reads put their bytes */
  SInt32 streamCapacity;

  /* Records. */
  SInt32 stepsDone;
  QelTestStepResult results[kTestMaxSteps];
  SInt32 streamLength;
  SInt32 renderCalls;
  SInt32 disposeDecodingDataCalls;
  UInt32 threadInRender; /* the object's fDecodingThread while Render ran */
  SInt32 displayCalls;
  UInt32 lastFlagsSet;
} QelTestScript;

/* The object's fields, as the test bundle sees them. */
typedef struct QelTestInspection {
  char comment[256];
  char initString1[256];
  char initString2[256];
  UInt32 initCode1;
  UInt32 initCode2;
  UInt32 displayFlags;
  Rect displayRect;
  UInt32 decodingThread;
  SInt32 estimatedDataSize;
  Boolean haveDimensions;
  Boolean renderingDone;
  OSErr decodeError;
  OSErr renderingError;
  Boolean hasDataSource;
  CFBundleRef bundle;
} QelTestInspection;

/* Installs the script that objects constructed from now on follow (null: none). */
QEL_EXPORT void QelTestPluginSetScript(QelTestScript* script);
/* Number of test plug-in objects alive. */
QEL_EXPORT SInt32 QelTestPluginLiveObjects(void);
QEL_EXPORT void QelTestPluginInspect(QelPluginRef object, QelTestInspection* inspection);
/* The object's ConvertError. */
QEL_EXPORT OSErr QelTestPluginConvertError(QelPluginRef object, SInt16 code);
/* GetEstimatedDataSize, or (everyTime set) CallHostGetEstimatedDataSize. */
QEL_EXPORT SInt32 QelTestPluginEstimate(QelPluginRef object, Boolean everyTime);
/* Destroys the object's data source and leaves it without one. */
QEL_EXPORT void QelTestPluginDropDataSource(QelPluginRef object);
/* CanHandleMimeType and CanHandleFileExtension of the object. */
QEL_EXPORT Boolean QelTestPluginCanHandleMimeType(QelPluginRef object, const char* mimeType);
QEL_EXPORT Boolean QelTestPluginCanHandleFileExtension(QelPluginRef object, const char* extension);

typedef void (*QelTestPluginSetScriptProc)(QelTestScript*);
typedef SInt32 (*QelTestPluginLiveObjectsProc)(void);
typedef void (*QelTestPluginInspectProc)(QelPluginRef, QelTestInspection*);
typedef OSErr (*QelTestPluginConvertErrorProc)(QelPluginRef, SInt16);
typedef SInt32 (*QelTestPluginEstimateProc)(QelPluginRef, Boolean);
typedef void (*QelTestPluginDropDataSourceProc)(QelPluginRef);
typedef Boolean (*QelTestPluginCanHandleProc)(QelPluginRef, const char*);

QEL_C_END

#endif
