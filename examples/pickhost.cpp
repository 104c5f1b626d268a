// pickhost: a C++ host that loads every bundle of a folder with QelBundleSet (the host kit) and
// decodes each image with the bundle whose data check accepts it, as qelhost does.
//
//   pickhost BUNDLE_FOLDER IMAGE...
//
// For each image it prints the bundle that took it, the image's size, the number of frames
// and the outcome of the decode, or that no bundle accepts it. The host declares an sRGB
// screen (display gamma 2.2), so that colours come out as other viewers show them. Exit
// status 0 when every image decoded, 1 otherwise.
//
/* Build against an installed tree (C++17 or later):
 *   c++ -std=c++17 pickhost.cpp $(pkg-config --cflags --libs qelhostkit) \
 *       -Wl,-rpath,$(pkg-config --variable=libdir qelhostkit) -o pickhost
 * or in CMake: target_link_libraries(pickhost PRIVATE Qel::hostkit). */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <qel/QelHostKit.h>
#include <qelplatform/QelPlatformHost.h>

namespace {

// The image the object decodes. The callback table serves every object, so the callbacks find
// it through this pointer, set while the one decode of the moment runs on this thread.
struct TImage {
  std::vector<unsigned char> bytes;
  Rect rect = {0, 0, 0, 0};
};
thread_local TImage* tImage = nullptr;

OSErr GotRect(QelPluginRef, const Rect* rect) {
  tImage->rect = *rect;
  return noErr;
}

OSErr RenderingDone(QelPluginRef, OSErr) { return noErr; }

OSErr DecodedChunk(QelPluginRef, SInt16, SInt16) { return noErr; }

// Every byte is there from the start: the data are complete, and a read past the end brings
// what there is and 1207.
OSErr GetData(QelPluginRef, void* buffer, SInt32 offset, SInt32* count, SInt32* dataSize, unsigned char* dataComplete) {
  const SInt32 size = static_cast<SInt32>(tImage->bytes.size());
  *dataSize = size;
  *dataComplete = 1;
  if (buffer == nullptr || *count == 0 || offset < 0) {
    *count = 0;
    return noErr;
  }
  const SInt32 there = offset >= size ? 0 : size - offset;
  const SInt32 asked = *count;
  *count = asked < there ? asked : there;
  if (*count > 0) std::copy_n(tImage->bytes.begin() + offset, *count, static_cast<unsigned char*>(buffer));
  return *count < asked ? OSErr{kQelErrDataEnded} : OSErr{noErr};
}

OSErr GetEstimatedObjectBytes(QelPluginRef, SInt32* bytes) {
  *bytes = static_cast<SInt32>(tImage->bytes.size());
  return noErr;
}

const PluginHostCalls sCalls = {GotRect, RenderingDone, DecodedChunk, GetData, GetEstimatedObjectBytes};

bool Show(const QelBundleSet& bundles, const std::string& path) {
  TImage image;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "pickhost: %s: cannot open it\n", path.c_str());
    return false;
  }
  image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const SInt32 shown = image.bytes.size() < size_t(kQelPickBytes) ? SInt32(image.bytes.size()) : kQelPickBytes;
  const QelLoadedBundle* bundle = bundles.Pick(image.bytes.data(), shown, path);
  if (bundle == nullptr) {
    std::fprintf(stderr, "pickhost: %s: no bundle accepts its data\n", path.c_str());
    return false;
  }
  const QelEntryPoints& api = bundle->EntryPoints();
  tImage = &image;
  QelPluginRef object = nullptr;
  OSErr outcome = api.MakeNewObject(bundle->Bundle(), &sCalls, 0, 0, path.c_str(), "", &object);
  SInt16 frames = 0;
  if (outcome == noErr) {
    outcome = api.DecodeObject(object);
    api.CountObjectFrames(object, &frames);
    api.FreeObject(object);
  }
  tImage = nullptr;
  std::printf("%s: %s, %d x %d, %d frame%s, outcome %d\n", path.c_str(), bundle->Name().c_str(),
              image.rect.right - image.rect.left, image.rect.bottom - image.rect.top, frames, frames == 1 ? "" : "s",
              outcome);
  return outcome == noErr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pickhost BUNDLE_FOLDER IMAGE...\n");
    return 1;
  }
  QelSetDisplayGamma(2.2);  // an sRGB screen
  bool allDecoded = true;
  {
    QelBundleSet bundles;
    bundles.AddFolder(argv[1]);
    for (const std::string& refusal : bundles.Refusals())
      std::fprintf(stderr, "pickhost: left out: %s\n", refusal.c_str());
    if (bundles.Count() == 0) {
      std::fprintf(stderr, "pickhost: no bundle in %s\n", argv[1]);
      return 1;
    }
    for (int i = 2; i < argc; ++i) allDecoded = Show(bundles, argv[i]) && allDecoded;
  }  // the bundles are unloaded here, every object freed before
  return allDecoded ? 0 : 1;
}
