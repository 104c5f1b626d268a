/* threads: eight images decoded and drawn on eight threads at once, each object on its own
 * thread, and every result held against the same image decoded alone beforehand.
 *
 *   threads BUNDLE IMAGE...     (up to eight images; fewer are repeated to make eight)
 *
 * The rules it follows: one object is used by one thread at a time; the host callbacks of a
 * decode come on the thread that called QelPluginDecodeObject, so a thread-local pointer
 * finds the callback's data; the callback table is one for the process, so every thread
 * passes the same one; the current port is per thread, so each thread draws into its own
 * window port. Prints one line per image; exit status 0 when every threaded result equals
 * the lone one and nothing is left alive, else 1.
 *
 * Build against an installed tree with CMake: find_package(Qel) and link Qel::platform. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qel/QelPluginHost.h>
#include <qelplatform/CoreFoundation.h>
#include <qelplatform/QelPlatformHost.h>

enum { kThreads = 8 };

typedef struct Job {
  const char* path;
  int fd; /* read with pread: the threads share no file offset */
  SInt32 size;
  Boolean haveRect;
  Rect rect;
  OSErr result;
  UInt32 checksum; /* of the window's pixels after drawing */
} Job;

typedef struct Api {
  CFBundleRef bundle;
  QelPluginMakeNewObjectProc makeNewObject;
  QelPluginDecodeObjectProc decodeObject;
  QelPluginDisplayObjectProc displayObject;
  QelPluginFreeObjectProc freeObject;
} Api;

static Api gApi;
static _Thread_local Job* tJob; /* the job this thread decodes: callbacks come on its thread */

static OSErr GotRect(QelPluginRef object, const Rect* rect) {
  (void)object;
  tJob->haveRect = true;
  tJob->rect = *rect;
  return noErr;
}

static OSErr RenderingDone(QelPluginRef object, OSErr error) {
  (void)object, (void)error;
  return noErr;
}

static OSErr DecodedChunk(QelPluginRef object, SInt16 a, SInt16 b) {
  (void)object, (void)a, (void)b;
  return noErr;
}

static OSErr GetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize,
                     unsigned char* dataComplete) {
  (void)object;
  Job* job = tJob;
  *dataSize = job->size;
  *dataComplete = 1;
  if (buffer == NULL || *count == 0 || offset < 0) {
    *count = 0;
    return noErr;
  }
  const SInt32 asked = *count;
  const SInt32 there = offset >= job->size ? 0 : job->size - offset;
  const SInt32 wanted = asked < there ? asked : there;
  const ssize_t got = wanted > 0 ? pread(job->fd, buffer, (size_t)wanted, offset) : 0;
  *count = got > 0 ? (SInt32)got : 0;
  if (got != wanted) return ioErr;
  return wanted < asked ? kQelErrDataEnded : noErr;
}

static OSErr GetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes) {
  (void)object;
  *bytes = tJob->size;
  return noErr;
}

static const PluginHostCalls sCalls = {GotRect, RenderingDone, DecodedChunk, GetData, GetEstimatedObjectBytes};

/* A checksum of the window's pixels: enough to tell two drawings apart. */
static UInt32 Checksum(CGrafPtr window, SInt16 width, SInt16 height) {
  PixMapHandle pixels = GetPortPixMap(window);
  LockPixels(pixels);
  const UInt8* base = (const UInt8*)GetPixBaseAddr(pixels);
  const SInt32 rowBytes = GetPixRowBytes(pixels);
  UInt32 sum = 2166136261u; /* FNV-1a */
  for (SInt16 y = 0; y < height; ++y)
    for (SInt32 i = 0; i < width * 4; ++i) sum = (sum ^ base[(size_t)y * (size_t)rowBytes + (size_t)i]) * 16777619u;
  UnlockPixels(pixels);
  return sum;
}

/* Decodes one job's image with an object of its own and draws it into a window of its own. */
static void* RunJob(void* argument) {
  Job* job = argument;
  tJob = job;
  const UInt32 unknown = QEL_FOURCC('?', '?', '?', '?');
  QelPluginRef object = NULL;
  job->result = gApi.makeNewObject(gApi.bundle, &sCalls, unknown, unknown, job->path, "", &object);
  if (job->result != noErr) return NULL;
  job->result = gApi.decodeObject(object);
  if (job->result == noErr && job->haveRect) {
    const SInt16 width = (SInt16)(job->rect.right - job->rect.left);
    const SInt16 height = (SInt16)(job->rect.bottom - job->rect.top);
    const Point corner = {0, 0};
    CGrafPtr window = NULL;
    job->result = QelNewWindowPort(width, height, 32, corner, &window);
    if (job->result == noErr) {
      SetPort((GrafPtr)window); /* this thread's current port */
      Rect hostRect;
      SetRect(&hostRect, 0, 0, width, height);
      job->result = gApi.displayObject(object, &hostRect, 0);
      job->checksum = Checksum(window, width, height);
      SetPort(NULL);
      QelDisposeWindowPort(window);
    }
  }
  gApi.freeObject(object);
  tJob = NULL;
  return NULL;
}

static void* Lookup(const char* name) {
  CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
  void* pointer = key != NULL ? CFBundleGetFunctionPointerForName(gApi.bundle, key) : NULL;
  if (key != NULL) CFRelease(key);
  return pointer;
}

static Boolean OpenJob(Job* job, const char* path) {
  memset(job, 0, sizeof *job);
  job->path = path;
  job->fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (job->fd < 0 || fstat(job->fd, &info) != 0 || info.st_size > 0x7FFFFFFF) {
    fprintf(stderr, "threads: cannot open %s\n", path);
    if (job->fd >= 0) close(job->fd);
    job->fd = -1;
    return false;
  }
  job->size = (SInt32)info.st_size;
  return true;
}

static int RunAll(int count, char** paths) {
  Job alone[kThreads], together[kThreads];
  int opened = 0;
  for (; opened < kThreads; ++opened) {
    const char* path = paths[opened % count];
    if (!OpenJob(&alone[opened], path)) break;
    if (!OpenJob(&together[opened], path)) {
      close(alone[opened].fd);
      break;
    }
  }
  int status = opened == kThreads ? 0 : 1;
  if (status == 0) {
    for (int i = 0; i < kThreads; ++i) RunJob(&alone[i]); /* one at a time, on this thread */
    pthread_t threads[kThreads];
    int started = 0;
    for (; started < kThreads; ++started)
      if (pthread_create(&threads[started], NULL, RunJob, &together[started]) != 0) break;
    for (int i = 0; i < started; ++i) pthread_join(threads[i], NULL);
    if (started != kThreads) status = 1;
    for (int i = 0; i < started; ++i) {
      const Boolean same =
          alone[i].result == noErr && together[i].result == noErr && alone[i].checksum == together[i].checksum;
      printf("thread %d: %s: %d x %d, result %d, %s\n", i, together[i].path,
             together[i].rect.right - together[i].rect.left, together[i].rect.bottom - together[i].rect.top,
             together[i].result, same ? "same as alone" : "DIFFERENT from alone");
      if (!same) status = 1;
    }
  }
  for (int i = 0; i < opened; ++i) {
    close(alone[i].fd);
    close(together[i].fd);
  }
  return status;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 2 + kThreads) {
    fprintf(stderr, "usage: threads BUNDLE IMAGE... (one to eight images)\n");
    return 2;
  }
  gApi.bundle = QelBundleCreateFromPath(argv[1]);
  int status = 1;
  if (gApi.bundle == NULL || !CFBundleLoadExecutable(gApi.bundle)) {
    fprintf(stderr, "threads: %s\n", QelBundleLastError());
  } else {
    gApi.makeNewObject = (QelPluginMakeNewObjectProc)Lookup("QelPluginMakeNewObject");
    gApi.decodeObject = (QelPluginDecodeObjectProc)Lookup("QelPluginDecodeObject");
    gApi.displayObject = (QelPluginDisplayObjectProc)Lookup("QelPluginDisplayObject");
    gApi.freeObject = (QelPluginFreeObjectProc)Lookup("QelPluginFreeObject");
    if (gApi.makeNewObject && gApi.decodeObject && gApi.displayObject && gApi.freeObject)
      status = RunAll(argc - 2, argv + 2);
    else
      fprintf(stderr, "threads: the bundle lacks an entry point\n");
    CFBundleUnloadExecutable(gApi.bundle);
  }
  if (gApi.bundle != NULL) CFRelease(gApi.bundle);

  const SInt32 blocks = QelLiveBlockCount(), worlds = QelLiveGWorldCount(), cf = QelLiveCFObjectCount();
  printf("live: blocks %d, worlds %d, CF objects %d\n", blocks, worlds, cf);
  if (blocks != 0 || worlds != 0 || cf != 0) status = 1;
  return status;
}
