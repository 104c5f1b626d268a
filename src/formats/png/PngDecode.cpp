// The PNG decode: the signature test and the push-reader loop that feeds libpng from the
// plug-in object's data source, 4096 bytes at a time, through the chunk filter.
//
// libpng reports errors by a longjmp to the recovery point set in FeedPng. So FeedPng and the
// loop it runs keep only plain locals, everything libpng owns is held by TPngReader in the
// caller's frame (which no jump leaves), and the decode record is a plain struct.
#include <csetjmp>

#include "png/PngAnimation.h"
#include "png/PngChunkFilter.h"
#include "png/PngDecoder.h"

namespace {

// Owns what one decode makes: libpng's read, info and end-info structures and the read buffer.
class TPngReader {
 public:
  TPngReader() = default;
  ~TPngReader() {
    if (fPng != nullptr) png_destroy_read_struct(&fPng, &fInfo, &fEndInfo);
    if (fBuffer != nullptr) DisposePtr(fBuffer);
  }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  png_infop fEndInfo = nullptr;
  Ptr fBuffer = nullptr;
};

// Reads the data in chunks and pushes each into libpng through the chunk filter; libpng calls
// the callbacks from inside png_process_data. The first chunk shorter than asked (none at all
// included) is the last, unless it is a piece of data still arriving (the host has no more
// yet): that piece is pushed and reading goes on, until libpng has seen the image's end. A
// host failure during a read is thrown from here.
OSErr PushAllData(png_structp png, png_infop info, Ptr buffer, TPngDecode* decode, TPngChunkFilter* filter) {
  for (;;) {
    SInt32 count = kPngChunkSize;
    const OSErr read = ReadArrivedBytes(decode->fPlugin, &count, buffer);
    if (count < 0 || count > kPngChunkSize) return paramErr;  // a delivery the buffer cannot hold
    const OSErr result =
        PushFiltered(filter, png, info, reinterpret_cast<png_bytep>(buffer), static_cast<size_t>(count));
    if (result != noErr) return result;
    if (count >= kPngChunkSize) continue;
    if (read != noErr || count == 0 || decode->fReachedEnd) return noErr;
  }
}

// The recovery point of libpng's error path: a jump back here ends the decode with the code a
// callback stored, -108 when libpng's allocator was refused a block, or 1202 for libpng's own
// errors.
OSErr FeedPng(png_structp png, png_infop info, Ptr buffer, TPngDecode* decode, TPngChunkFilter* filter) {
  if (setjmp(png_jmpbuf(png))) {
    if (decode->fFailure != noErr) return decode->fFailure;
    return decode->fOutOfMemory ? OSErr{memFullErr} : OSErr{kQelErrDecodeFailed};
  }
  SkipUnusedChunks(png);  // it allocates: a refusal jumps back here
  IgnoreImageDataChecksum(png);
  png_set_progressive_read_fn(png, decode, PngProgressiveInfoCallback, PngProgressiveRowCallback,
                              PngProgressiveEndCallback);
  return PushAllData(png, info, buffer, decode, filter);
}

OSErr DecodePng(QelPluginRef plugin) {
  // The record outlives the reader: libpng's allocator reaches it until the structures are gone.
  TPngDecode decode = {};
  decode.fPlugin = plugin;
  TPngAnimation animation(plugin);
  decode.fAnimation = &animation;
  TPngChunkFilter filter = NewPngChunkFilter(&animation);
  StPngWriterOwner frameZero(decode.fWriter);  // made by the info callback
  TPngReader reader;
  reader.fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngErrorReporter, PngWarningReporter, &decode,
                                         PngAllocate, PngFree);
  if (reader.fPng == nullptr) return memFullErr;
  reader.fInfo = png_create_info_struct(reader.fPng);
  if (reader.fInfo == nullptr) return memFullErr;
  reader.fEndInfo = png_create_info_struct(reader.fPng);
  if (reader.fEndInfo == nullptr) return memFullErr;
  reader.fBuffer = NewPtr(kPngChunkSize);
  if (reader.fBuffer == nullptr) return memFullErr;

  OSErr result = FeedPng(reader.fPng, reader.fInfo, reader.fBuffer, &decode, &filter);
  // Data that stop before the last row of the last pass has arrived are a failure, although
  // every row that arrived stays in the frame; a complete image without its end chunk is not.
  const bool complete = decode.fReachedEnd || decode.fRowsComplete;
  if (result == noErr && !complete) result = kQelErrDataEnded;
  frameZero.Dispose();  // frame 0's pixels as they were, before the animation takes frame 0 over
  return animation.Finish(result, complete);
}

}  // namespace

extern "C" {

Boolean IsPngImage(QelPluginRef plugin) {
  try {
    UInt8 signature[8] = {};
    ReadBytes(plugin, 8, signature, 0);
    return png_sig_cmp(signature, 0, 8) == 0;
  } catch (...) {
    return false;
  }
}

OSErr MakeImageFromPngData(QelPluginRef plugin) {
  try {
    return DecodePng(plugin);
  } catch (OSErr code) {
    return code;
  } catch (...) {
    return kQelErrDecodeFailed;
  }
}

}  // extern "C"
