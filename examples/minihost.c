/* minihost: the smallest complete host of a Qel image plug-in bundle, in plain C.
 *
 *   minihost BUNDLE IMAGE OUT.ppm
 *
 * Loads the bundle, asks it whether it can decode the image, makes one object, serves the
 * image's bytes from the file as the decoder asks for them (nothing of the file is held in
 * memory), decodes, asks how many frames it has and whether frame 0 has a mask, draws the
 * object into a window port of the image's size, writes what the
 * window shows as a binary PPM file, frees everything and checks that the platform holds no
 * block, world or CoreFoundation object any more. Exit status 0 on success, 1 when anything
 * failed (with a message on standard error).
 *
 * Build against an installed tree:
 *   cc minihost.c $(pkg-config --cflags --libs qelplatform) \
 *      -Wl,-rpath,$(pkg-config --variable=libdir qelplatform) -o minihost */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qel/QelPluginHost.h>
#include <qelplatform/CoreFoundation.h>
#include <qelplatform/QelPlatformHost.h>

/* ---- The data the host serves ----
 * The callback table is process-wide: the table given to the last QelPluginMakeNewObject
 * serves every object, so callbacks find their object's data by the object they are passed.
 * This host has one object and one file. */
typedef struct ImageFile {
  FILE* file;
  SInt32 size;
  Boolean haveRect;
  Rect rect;
  OSErr renderingError;
} ImageFile;

static ImageFile gImage;

static OSErr GotRect(QelPluginRef object, const Rect* rect) {
  (void)object;
  gImage.haveRect = true;
  gImage.rect = *rect;
  return noErr;
}

static OSErr RenderingDone(QelPluginRef object, OSErr error) {
  (void)object;
  gImage.renderingError = error;
  return noErr;
}

static OSErr DecodedChunk(QelPluginRef object, SInt16 a, SInt16 b) {
  (void)object, (void)a, (void)b;
  return noErr;
}

/* The whole file is there from the start, so every answer says the data are complete. Bytes
 * past the end are not there: the count says how many were, and 1207 says the data end. */
static OSErr GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                     unsigned char* dataComplete) {
  (void)object;
  *dataSize = gImage.size;
  *dataComplete = 1;
  if (buffer == NULL || *count == 0 || offset < 0) { /* a question about the size alone */
    *count = 0;
    return noErr;
  }
  const SInt32 asked = *count;
  const SInt32 there = offset >= gImage.size ? 0 : gImage.size - offset;
  const SInt32 wanted = asked < there ? asked : there;
  *count = 0;
  if (wanted > 0) {
    if (fseek(gImage.file, offset, SEEK_SET) != 0) return ioErr;
    if (fread(buffer, 1, (size_t)wanted, gImage.file) != (size_t)wanted) return ioErr;
    *count = wanted;
  }
  return wanted < asked ? kQelErrDataEnded : noErr;
}

static OSErr GetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes) {
  (void)object;
  *bytes = gImage.size;
  return noErr;
}

/* ---- The entry points, looked up by name ---- */
typedef struct EntryPoints {
  QelPluginCanHandleDataProc canHandleData;
  QelPluginMakeNewObjectProc makeNewObject;
  QelPluginDecodeObjectProc decodeObject;
  QelPluginDisplayObjectProc displayObject;
  QelPluginHaveObjectDimensionsProc haveObjectDimensions;
  QelPluginCountObjectFramesProc countObjectFrames;
  QelPluginGetObjectFrameInfoProc getObjectFrameInfo;
  QelPluginFreeObjectProc freeObject;
} EntryPoints;

static void* Lookup(CFBundleRef bundle, const char* name) {
  CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
  void* pointer = key != NULL ? CFBundleGetFunctionPointerForName(bundle, key) : NULL;
  if (key != NULL) CFRelease(key);
  if (pointer == NULL) fprintf(stderr, "minihost: the bundle has no %s\n", name);
  return pointer;
}

static Boolean LookupAll(CFBundleRef bundle, EntryPoints* e) {
  e->canHandleData = (QelPluginCanHandleDataProc)Lookup(bundle, "QelPluginCanHandleData");
  e->makeNewObject = (QelPluginMakeNewObjectProc)Lookup(bundle, "QelPluginMakeNewObject");
  e->decodeObject = (QelPluginDecodeObjectProc)Lookup(bundle, "QelPluginDecodeObject");
  e->displayObject = (QelPluginDisplayObjectProc)Lookup(bundle, "QelPluginDisplayObject");
  e->haveObjectDimensions = (QelPluginHaveObjectDimensionsProc)Lookup(bundle, "QelPluginHaveObjectDimensions");
  e->countObjectFrames = (QelPluginCountObjectFramesProc)Lookup(bundle, "QelPluginCountObjectFrames");
  e->getObjectFrameInfo = (QelPluginGetObjectFrameInfoProc)Lookup(bundle, "QelPluginGetObjectFrameInfo");
  e->freeObject = (QelPluginFreeObjectProc)Lookup(bundle, "QelPluginFreeObject");
  return e->canHandleData && e->makeNewObject && e->decodeObject && e->displayObject && e->haveObjectDimensions &&
         e->countObjectFrames && e->getObjectFrameInfo && e->freeObject;
}

/* ---- Drawing and writing the window ---- */

/* Draws the object into a new 32-bit window port of the image's size and writes its pixels
 * (x R G B bytes, high byte first) as a binary PPM file. */
static int DrawAndWrite(const EntryPoints* e, QelPluginRef object, const char* outPath) {
  const SInt16 width = (SInt16)(gImage.rect.right - gImage.rect.left);
  const SInt16 height = (SInt16)(gImage.rect.bottom - gImage.rect.top);
  const Point corner = {0, 0};
  CGrafPtr window = NULL;
  OSErr err = QelNewWindowPort(width, height, 32, corner, &window);
  if (err != noErr) {
    fprintf(stderr, "minihost: cannot make a %d x %d window: error %d\n", width, height, err);
    return 1;
  }
  CGrafPtr savedPort;
  GDHandle savedDevice;
  GetGWorld(&savedPort, &savedDevice);
  SetPort((GrafPtr)window); /* the object draws into the current port */
  Rect hostRect;
  SetRect(&hostRect, 0, 0, width, height);
  err = e->displayObject(object, &hostRect, 0);
  SetGWorld(savedPort, savedDevice);

  int status = 0;
  FILE* out = err == noErr ? fopen(outPath, "wb") : NULL;
  if (err != noErr) {
    fprintf(stderr, "minihost: drawing failed: error %d\n", err);
    status = 1;
  } else if (out == NULL) {
    fprintf(stderr, "minihost: cannot write %s\n", outPath);
    status = 1;
  } else {
    PixMapHandle pixels = GetPortPixMap(window);
    LockPixels(pixels);
    const UInt8* base = (const UInt8*)GetPixBaseAddr(pixels);
    const SInt32 rowBytes = GetPixRowBytes(pixels);
    unsigned char* row = malloc((size_t)width * 3);
    fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (SInt16 y = 0; row != NULL && y < height; ++y) {
      const UInt8* pixel = base + (size_t)y * (size_t)rowBytes;
      for (SInt16 x = 0; x < width; ++x) memcpy(row + 3 * x, pixel + 4 * x + 1, 3);
      fwrite(row, 3, (size_t)width, out);
    }
    UnlockPixels(pixels);
    if (row == NULL || fclose(out) != 0) {
      fprintf(stderr, "minihost: cannot write %s\n", outPath);
      status = 1;
    }
    free(row);
  }
  QelDisposeWindowPort(window);
  return status;
}

/* ---- The host's run ---- */

static int Run(CFBundleRef bundle, const char* imagePath, const char* outPath) {
  EntryPoints e;
  if (!LookupAll(bundle, &e)) return 1;

  unsigned char head[64];
  const size_t headLength = fread(head, 1, sizeof head, gImage.file);
  if (!e.canHandleData(bundle, head, (SInt32)headLength, imagePath, "")) {
    fprintf(stderr, "minihost: %s: the bundle cannot decode it\n", imagePath);
    return 1;
  }

  static const PluginHostCalls sCalls = {GotRect, RenderingDone, DecodedChunk, GetData, GetEstimatedObjectBytes};
  const UInt32 unknown = QEL_FOURCC('?', '?', '?', '?');
  QelPluginRef object = NULL;
  OSErr err = e.makeNewObject(bundle, &sCalls, unknown, unknown, imagePath, "", &object);
  if (err != noErr) {
    fprintf(stderr, "minihost: cannot make an object: error %d\n", err);
    return 1;
  }
  err = e.decodeObject(object);
  int status = 0;
  if (err != noErr) {
    fprintf(stderr, "minihost: %s: decode failed: error %d\n", imagePath, err);
    status = 1;
  } else if (!gImage.haveRect || !e.haveObjectDimensions(object)) {
    fprintf(stderr, "minihost: %s: no size reported\n", imagePath);
    status = 1;
  } else {
    /* The frame queries never throw: a code comes back, and the output is written only on 0. */
    SInt16 frames = 0;
    QelPluginFrameInfo first;
    memset(&first, 0, sizeof first);
    if (e.countObjectFrames(object, &frames) != noErr || frames < 1 ||
        e.getObjectFrameInfo(object, 0, &first) != noErr) {
      fprintf(stderr, "minihost: %s: no frame\n", imagePath);
      status = 1;
    } else {
      status = DrawAndWrite(&e, object, outPath);
    }
    if (status == 0)
      printf("%s: %d x %d, %d frame%s, frame 0 at depth %d %s a mask, decoded and drawn\n", imagePath,
             gImage.rect.right - gImage.rect.left, gImage.rect.bottom - gImage.rect.top, frames, frames == 1 ? "" : "s",
             first.depth, first.hasMask ? "with" : "without");
  }
  e.freeObject(object);
  return status;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: minihost BUNDLE IMAGE OUT.ppm\n");
    return 2;
  }
  gImage.file = fopen(argv[2], "rb");
  if (gImage.file == NULL || fseek(gImage.file, 0, SEEK_END) != 0) {
    fprintf(stderr, "minihost: cannot open %s\n", argv[2]);
    return 1;
  }
  const long size = ftell(gImage.file);
  if (size < 0 || size > 0x7FFFFFFF) {
    fprintf(stderr, "minihost: %s: cannot serve a file of this size\n", argv[2]);
    fclose(gImage.file);
    return 1;
  }
  gImage.size = (SInt32)size;
  rewind(gImage.file);

  CFBundleRef bundle = QelBundleCreateFromPath(argv[1]);
  int status = 1;
  if (bundle == NULL) {
    fprintf(stderr, "minihost: %s\n", QelBundleLastError());
  } else if (!CFBundleLoadExecutable(bundle)) {
    fprintf(stderr, "minihost: %s\n", QelBundleLastError());
  } else {
    status = Run(bundle, argv[2], argv[3]);
    CFBundleUnloadExecutable(bundle);
  }
  if (bundle != NULL) CFRelease(bundle);
  fclose(gImage.file);

  /* Every object freed, every world disposed, every CF value released. */
  const SInt32 blocks = QelLiveBlockCount(), worlds = QelLiveGWorldCount(), cf = QelLiveCFObjectCount();
  printf("live: blocks %d, worlds %d, CF objects %d\n", blocks, worlds, cf);
  if (blocks != 0 || worlds != 0 || cf != 0) {
    fprintf(stderr, "minihost: something was not freed\n");
    status = 1;
  }
  return status;
}
