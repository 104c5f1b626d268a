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

namespace {

// Progressive draws of 16-row bands, as the display sections time them: the per-draw cost of a
// band shows.
std::function<void()> DrawInBands(const PluginBundle& b, QelPluginRef ref, CGrafPtr port, const Rect& hostRect,
                                  uint32_t height) {
  b.SetObjectDisplayFlags(ref, kDisplayProgressive);
  return [&b, ref, port, hostRect, height] {
    SetPort(port);
    for (uint32_t top = 0; top < height; top += 16) {
      b.InvalImageRow(ref, SInt16(top));
      b.InvalImageRow(ref, SInt16(std::min<uint32_t>(top + 16, height) - 1));
      b.DisplayObject(ref, &hostRect, 0);
    }
  };
}

// What a band of a progressive 32-bit draw costs beside its pixels: the plug-in's whole and
// band draws, the platform's copy of the same frame into the same port whole and in the same
// bands (CopyBits, no plug-in), and the plug-in's band draws beside the port (every step but
// the pixels), measured together in the same rounds. Prints the medians per frame.
int MeasureBandParts(const PluginBundle& b, QelPluginRef ref, CGrafPtr port, const Rect& hostRect) {
  GWorldPtr world = b.GetFrameGWorld(ref, 0);
  PixMapHandle frame = world ? GetGWorldPixMap(world) : nullptr;
  if (!frame) return 1;
  PixMapHandle portMap = GetPortPixMap(port);
  const Rect bounds = (*frame)->bounds;
  const SInt16 height = bounds.bottom;
  const Rect beside = {hostRect.top, hostRect.right, hostRect.bottom, SInt16(2 * hostRect.right)};
  auto copy = [frame, portMap, port](const Rect& rect) {
    SetPort(port);
    ForeColor(blackColor);
    BackColor(whiteColor);
    CopyBits(reinterpret_cast<const BitMap*>(*frame), reinterpret_cast<const BitMap*>(*portMap), &rect, &rect,
             ditherCopy, nullptr);
  };
  std::function<void()> plugInBands = DrawInBands(b, ref, port, hostRect, uint32_t(height));
  std::function<void()> bandsBeside = DrawInBands(b, ref, port, beside, uint32_t(height));
  const std::vector<Contender> contenders = {
      {"plug-in whole",
       [&] {
         b.SetObjectDisplayFlags(ref, 0);
         SetPort(port);
         b.DisplayObject(ref, &hostRect, 0);
       }},
      {"plug-in bands",
       [&] {
         b.SetObjectDisplayFlags(ref, kDisplayProgressive);
         plugInBands();
       }},
      {"copy whole", [&] { copy(bounds); }},
      {"copy bands",
       [&] {
         for (SInt16 top = 0; top < height; top = SInt16(top + 16)) {
           Rect band = bounds;
           band.top = top;
           band.bottom = SInt16(std::min<int>(top + 16, height));
           copy(band);
         }
       }},
      {"plug-in bands beside the port",
       [&] {
         b.SetObjectDisplayFlags(ref, kDisplayProgressive);
         bandsBeside();
       }},
  };
  TimingOptions timing;
  timing.rounds = 41;
  timing.minRunSeconds = 0.02;
  const Measurement m = MeasureTogether(contenders, timing);
  for (std::size_t i = 0; i < contenders.size(); ++i)
    std::printf("%-30s %8.2f us per frame\n", contenders[i].name.c_str(), m.seconds[i] * 1e6);
  std::printf("bands beyond the whole draw: plug-in %.2f us, copy alone %.2f us (%d bands)\n",
              (m.seconds[1] - m.seconds[0]) * 1e6, (m.seconds[3] - m.seconds[2]) * 1e6, (height + 15) / 16);
  return 0;
}

}  // namespace

int RepeatForProfile(const std::string& what, const CorpusImage& image, const PluginBundle* bundle,
                     const std::string& jpegBundlePath, double seconds) {
  const uint8_t* data = image.bytes.data();
  size_t size = image.bytes.size();
  // The 32-bit draws and the JPEG decodes go through the JPEG bundle, with the display
  // declared sRGB, as the 32-bit display and JPEG sections do.
  const bool jpegFrame = what == "display32" || what == "display32-bands" || what == "display32-parts";
  std::unique_ptr<PluginBundle> jpeg;
  std::unique_ptr<StSrgbDisplay> srgb;
  if (jpegFrame || what.rfind("jpeg-", 0) == 0) {
    jpeg = std::make_unique<PluginBundle>(jpegBundlePath);
    bundle = jpeg.get();
    srgb = std::make_unique<StSrgbDisplay>();
  }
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
  } else if (what == "display" || what == "display-mask" || what == "display-bands" || jpegFrame) {
    int jpegWidth = 0, jpegHeight = 0;
    if (jpegFrame)
      file = EncodeJpeg(image, false, jpegWidth, jpegHeight);
    else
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
    if (what == "display32-parts") {
      const int status = MeasureBandParts(b, ref, port, hostRect);
      QelDisposeWindowPort(port);
      return status;
    }
    if (what == "display-bands" || what == "display32-bands") {
      call = DrawInBands(b, ref, port, hostRect, uint32_t(image.height));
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
      // One handle for every call, as the JPEG section keeps it.
      std::shared_ptr<void> tj(tjInitDecompress(), tjDestroy);
      call = [&file, tj, width, height, rgba = std::vector<uint8_t>(size_t(width) * height * 4)]() mutable {
        tjDecompress2(tj.get(), file.data(), file.size(), rgba.data(), width, 0, height, TJPF_RGBA, 0);
      };
    }
  } else {
    std::fprintf(stderr,
                 "qelbench: --repeat takes plug-in, reference, display, display-mask, display-bands, display32, "
                 "display32-bands, display32-parts, jpeg-plug-in or jpeg-turbo\n");
    return 2;
  }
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
