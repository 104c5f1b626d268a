#include "Repeat.h"

#include "BenchTimer.h"
#include "JpegBench.h"
#include "PeerDecoders.h"
#include "ReferencePipeline.h"
#include "SrgbDisplay.h"

#include <qelplatform/QelPlatformHost.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <turbojpeg.h>

namespace qelbench {

int RepeatForProfile(const std::string& what, const CorpusImage& image, const PluginBundle* bundle, double seconds) {
  const uint8_t* data = image.bytes.data();
  size_t size = image.bytes.size();
  bool needsPlugin = what != "reference";
  if (needsPlugin && !(bundle && bundle->Loaded())) {
    std::fprintf(stderr, "qelbench: %s\n", bundle ? bundle->Error().c_str() : "no bundle");
    return 1;
  }
  std::function<void()> call;
  std::vector<uint8_t> file;
  std::unique_ptr<MemoryObject> object;
  CGrafPtr port = nullptr;
  Rect hostRect = {0, 0, SInt16(image.height), SInt16(image.width)};
  if (what == "plug-in") {
    call = [bundle, data, size] {
      MemoryObject o(*bundle, data, size);
      o.Decode();
    };
  } else if (what == "reference") {
    call = [data, size] {
      Frame16 frame;
      ReferenceDecode(data, size, frame);
    };
  } else if (what == "display" || what == "display-mask" || what == "display-bands") {
    file = what == "display" ? image.bytes : ReencodeWithAlphaRamp(data, size);
    object = std::make_unique<MemoryObject>(*bundle, file.data(), file.size());
    Point origin = {0, 0};
    if (object->MakeResult() || object->Decode() ||
        QelNewWindowPort(SInt16(image.width), SInt16(image.height), 32, origin, &port)) {
      std::fprintf(stderr, "qelbench: cannot decode %s or make its window\n", image.name.c_str());
      return 1;
    }
    const PluginBundle& b = *bundle;
    QelPluginRef ref = object->Ref();
    if (what == "display-bands") {
      // Progressive draws of 16-row bands, as the display section times them: the per-draw
      // cost of a band shows.
      b.SetObjectDisplayFlags(ref, kDisplayProgressive);
      call = [&b, ref, port, hostRect, height = uint32_t(image.height)] {
        SetPort(port);
        for (uint32_t top = 0; top < height; top += 16) {
          b.InvalImageRow(ref, SInt16(top));
          b.InvalImageRow(ref, SInt16(std::min<uint32_t>(top + 16, height) - 1));
          b.DisplayObject(ref, &hostRect, 0);
        }
      };
    } else {
      call = [&b, ref, port, hostRect] {
        SetPort(port);
        b.DisplayObject(ref, &hostRect, 0);
      };
    }
  } else if (what == "jpeg-plug-in" || what == "jpeg-turbo") {
    // The photo as the JPEG section encodes it (quality 90, baseline), decoded by the JPEG
    // bundle or by TurboJPEG into one reused buffer.
    int width = 0, height = 0;
    file = EncodeJpeg(image, false, width, height);
    if (file.empty()) {
      std::fprintf(stderr, "qelbench: cannot encode %s as JPEG\n", image.name.c_str());
      return 1;
    }
    if (what == "jpeg-plug-in") {
      call = [bundle, &file] {
        MemoryObject o(*bundle, file.data(), file.size());
        o.Decode();
      };
    } else {
      call = [&file, width, height, rgba = std::vector<uint8_t>(size_t(width) * height * 4)]() mutable {
        tjhandle tj = tjInitDecompress();
        tjDecompress2(tj, file.data(), file.size(), rgba.data(), width, 0, height, TJPF_RGBA, 0);
        tjDestroy(tj);
      };
    }
  } else {
    std::fprintf(stderr,
                 "qelbench: --repeat takes plug-in, reference, display, display-mask, display-bands, jpeg-plug-in or "
                 "jpeg-turbo\n");
    return 2;
  }
  // The JPEG section times an sRGB display: no colour correction.
  std::unique_ptr<StSrgbDisplay> srgb;
  if (what.rfind("jpeg-", 0) == 0) srgb = std::make_unique<StSrgbDisplay>();
  double start = NowSeconds();
  long calls = 0;
  while (NowSeconds() - start < seconds) {
    call();
    ++calls;
  }
  double each = (NowSeconds() - start) / double(calls);
  std::printf("%s %s: %ld calls, %.3f ms each\n", what.c_str(), image.name.c_str(), calls, each * 1e3);
  if (port) QelDisposeWindowPort(port);
  return 0;
}

}  // namespace qelbench
