/*
 * Times how fast the plug-in draws decoded frames into 32-bit window ports, beside pixman
 * compositing the same pixels and a memcpy of the destination's size. Both runs follow one path:
 * decode each picture without and with an alpha ramp, expand it into the work cases, prepare a
 * port, a pixman target and copy buffers for each case, draw once untimed, check that picture
 * where a check applies, then time the contenders together and record a verdict. The contenders'
 * order (plug-in, pixman, memcpy) is what gives the speed-up indices and table columns their
 * meaning. Problems are gathered while the frames run and written as notes after the rows. The
 * first run compares 16-bit frames with a reference decode, and the second takes its 32-bit frames
 * from the JPEG and WebP bundles themselves.
 */
#include "DisplayBench.h"

#include "JpegBench.h"
#include "PeerDecoders.h"
#include "ReferencePipeline.h"
#include "SrgbDisplay.h"

#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include <pixman.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qelbench {

namespace {

// Shared by the plug-in, pixman and memcpy loops, so all of them cut the picture at the same rows.
// A height that is no multiple of 16 ends in a shorter band: 500 rows give 31 full bands and one
// of 4.
constexpr int kBandRows = 16;
// The floors are ratios of speeds, so 2.0 asks the plug-in to finish in half of pixman's time.
constexpr double kScaledOrMaskedFloor = 2.0;  // plug-in / pixman for scaled and masked work
constexpr double kCopyFloor = 1.0;            // plug-in / pixman for the 1:1 copy
constexpr double kMemcpyFloor = 0.5;          // plug-in / memcpy for the 1:1 unmasked copy

// kWhole is one draw of the full destination. kBands covers the same area in successive strips and
// occurs only at the frame's own size.
enum class Work { kWhole, kBands };

// Whether a case scales is not stored: the runs derive it by comparing this destination size with
// the frame's size.
struct TWorkCase {
  std::string label;
  uint32_t width, height;  // destination size
  bool masked;
  Work work;
};

// A window port of the host, 32 bits deep, disposed of with the owner.
class WindowPort {
 public:
  // The sides are narrowed to SInt16, so they must stay within 32767; doubling 3840 x 2160 gives
  // 7680 x 4320, which fits. Failure does not throw, so callers test both Result() and Port()
  // before drawing.
  WindowPort(uint32_t width, uint32_t height) {
    Point origin = {0, 0};
    fResult = QelNewWindowPort(SInt16(width), SInt16(height), 32, origin, &fPort);
  }
  ~WindowPort() {
    if (fPort) QelDisposeWindowPort(fPort);
  }
  // A copy would dispose of the same port a second time.
  WindowPort(const WindowPort&) = delete;
  WindowPort& operator=(const WindowPort&) = delete;
  CGrafPtr Port() const { return fPort; }
  OSErr Result() const { return fResult; }

 private:
  CGrafPtr fPort = nullptr;
  OSErr fResult = 0;
};

// Nearest-sample scaling of a pixman image of srcW x srcH onto dstW x dstH, sampling the pixels
// QuickDraw's copy samples: source column floor(x * srcW / dstW) for destination column x (and
// so for rows). pixman samples at pixel centres, floor((x + 1/2) * srcW / dstW); the
// translation by 1/2 of a source step (less pixman's rounding unit, which its nearest filter
// takes off) makes both sides read the same pixels, so they do the same work and their
// pictures can be compared pixel for pixel.
void SetNearestScale(pixman_image_t* image, uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH) {
  // Worked through for 3840 onto 1280: the step is 3.0, or 196608 in 16.16 fixed point, and the
  // translation is 1 - 98304 = -98303. Column 1 is sampled at 1.5 * 196608 - 98303 = 196609; less
  // pixman's rounding unit that is 196608, exactly source column 3, as floor(1 * 3840 / 1280)
  // asks.
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(double(srcW) / dstW),
                              pixman_double_to_fixed(double(srcH) / dstH));
  // The scale initialiser sets the whole matrix, so the translations have to be written after it.
  transform.matrix[0][2] = pixman_fixed_e - transform.matrix[0][0] / 2;
  transform.matrix[1][2] = pixman_fixed_e - transform.matrix[1][1] / 2;
  // pixman keeps its own copy of the matrix, so the local one may go out of scope.
  pixman_image_set_transform(image, &transform);
  pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

// Drops the reference that creation gave. The pixel memory is not freed with it, because these
// images are created over buffers that the vectors own.
struct PixmanImageDeleter {
  void operator()(pixman_image_t* image) const {
    if (image) pixman_image_unref(image);
  }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// A frame as pixman holds it: x1r5g5b5 in the machine's byte order, and the alpha as a8.
struct PixmanFrame {
  uint32_t width = 0, height = 0;
  // The vectors are declared before the images that point into them, so the images are destroyed
  // first. Resizing a vector after its image exists would leave pixman with a dangling pointer.
  std::vector<uint16_t> pixels;
  std::vector<uint8_t> alpha;
  int alphaStride = 0;
  PixmanImage source, mask;

  // Copies the frame into pixman's layout once, so the conversion stays out of the timings.
  // Without a mask in the frame, mask stays null and alpha empty.
  explicit PixmanFrame(const Frame16& frame) : width(frame.width), height(frame.height) {
    // The stride is in bytes while the vector counts 16-bit units, hence stride / 2 below. A width
    // of 5 needs 10 bytes, is padded to 12 and takes 6 units a row.
    int stride = int((width * 2 + 3) & ~3u);  // pixman wants rows a multiple of 4 bytes apart
    pixels.resize(size_t(stride / 2) * height);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = frame.image.get() + y * frame.rowBytes + 2 * x;
        // The frame stores the high byte first. Building the value by shifts gives the native
        // order on either kind of machine: bytes 7C 00 become 0x7C00, full red.
        pixels[size_t(y) * (stride / 2) + x] = uint16_t(p[0] << 8 | p[1]);
      }
    source.reset(pixman_image_create_bits(PIXMAN_x1r5g5b5, int(width), int(height),
                                          reinterpret_cast<uint32_t*>(pixels.data()), stride));
    if (frame.mask) {
      alphaStride = int((width + 3) & ~3u);
      alpha.resize(size_t(alphaStride) * height);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          // The mask is read with the image's rowBytes and two bytes per pixel, so both must share
          // one layout.
          const uint8_t* m = frame.mask.get() + y * frame.rowBytes + 2 * x;
          uint32_t v = m[1] & 0x1F;  // the inverted alpha's five bits
          // Widens five bits to eight by repeating the top bits, then inverts, because the mask
          // counts transparency and pixman wants opacity. Level 0 gives 255, level 31 gives 0, and
          // level 16 gives 255 - 132 = 123.
          alpha[size_t(y) * alphaStride + x] = uint8_t(255 - (v << 3 | v >> 2));
        }
      mask.reset(pixman_image_create_bits(PIXMAN_a8, int(width), int(height), reinterpret_cast<uint32_t*>(alpha.data()),
                                          alphaStride));
    }
  }

  // Nearest-sample scaling onto a destination of the given size, or none for 1:1.
  void SetScale(uint32_t dstWidth, uint32_t dstHeight) {
    // Source and mask need the same transform, or the alpha would slide against the colours. It
    // stays on the images until it is replaced, so a caller going back to 1:1 has to clear it.
    for (pixman_image_t* image : {source.get(), mask.get()})
      if (image) SetNearestScale(image, width, height, dstWidth, dstHeight);
  }
};

// A destination as pixman holds it: a8r8g8b8, white to start with.
struct PixmanTarget {
  // Declared before the image, which points into it and must be destroyed first.
  std::vector<uint32_t> pixels;
  PixmanImage image;
  PixmanTarget(uint32_t width, uint32_t height) : pixels(size_t(width) * height, 0xFFFFFFFFu) {
    image.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, int(width), int(height), pixels.data(), int(width * 4)));
  }
};

// Expects c in 0 to 31. Repeating the top three bits maps the ends exactly: 0 gives 0, 16 gives
// 132 and 31 gives 255.
uint8_t Expand5(uint32_t c) { return uint8_t(c << 3 | c >> 2); }

// How far the port's pixels are from the frame drawn 1:1 over white: for an unmasked frame
// the number of pixels that differ from the 5-to-8-bit expansion; for a masked one the largest
// channel difference from the exact blend by the mask's level.
std::string CheckOneToOne(CGrafPtr port, const Frame16& frame) {
  // An empty string means the picture passes. The masked comparison holds only for a port that was
  // white and has been drawn into once, since the blend is worked out against 255 and a second
  // masked draw would blend over the first.
  PixMapHandle pixMap = GetPortPixMap(port);
  // The loops step four bytes per pixel, so the depth has to be settled before any pixel is read.
  if (!pixMap || (*pixMap)->pixelSize != 32) return "the port is not 32 bits deep";
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  SInt32 rowBytes = GetPixRowBytes(pixMap);
  uint64_t differing = 0;
  double worst = 0;
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint8_t* p = frame.image.get() + y * frame.rowBytes + 2 * x;
      uint32_t v = uint32_t(p[0] << 8 | p[1]);
      // The top bit of the 16-bit pixel is left out; red, green and blue are five bits each below
      // it.
      uint8_t rgb[3] = {Expand5(v >> 10 & 31), Expand5(v >> 5 & 31), Expand5(v & 31)};
      const uint8_t* d = base + size_t(y) * size_t(rowBytes) + 4 * x;
      if (!frame.mask) {
        // Byte 0 of a port pixel is unused and not compared; red, green and blue follow at 1 to 3.
        if (d[1] != rgb[0] || d[2] != rgb[1] || d[3] != rgb[2]) ++differing;
        continue;
      }
      const uint8_t* m = frame.mask.get() + y * frame.rowBytes + 2 * x;
      double level = (m[1] & 31) / 31.0;  // 0: the source, 1: the white destination
      // With mask value 16 the level is 16 / 31, about 0.516, so a source channel of 132 should
      // come out near 132 * 0.484 + 255 * 0.516 = 195.5.
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(d[1 + c] - (rgb[c] * (1 - level) + 255 * level)));
    }
  }
  // Unmasked pixels must match exactly, so a single one off is reported. A masked draw may be up
  // to and including 12 levels off.
  if (!frame.mask) return differing ? std::to_string(differing) + " pixels differ from the frame" : "";
  return worst > 12 ? "masked draw is up to " + Fixed(worst, 0) + " levels off the exact blend" : "";
}

std::string FrameLabel(const CorpusImage& image) {
  return image.name + " " + std::to_string(image.width) + "x" + std::to_string(image.height);
}

// Gives four unmasked cases, then the same four masked. Within each group the bands come straight
// after the doubled size, so state left by scaling has to be undone before them.
std::vector<TWorkCase> WorkCases(uint32_t width, uint32_t height) {
  uint32_t downW = 1280, downH = 720;
  // The fixed target is used only if it shrinks both sides; otherwise the frame is halved. 3840 x
  // 2160 goes to 1280 x 720, while 768 x 512 goes to 384 x 256.
  if (width <= downW || height <= downH) {
    downW = width / 2;
    downH = height / 2;
  }
  std::string down = "down to " + std::to_string(downW) + "x" + std::to_string(downH);
  std::string up = "up x2 to " + std::to_string(width * 2) + "x" + std::to_string(height * 2);
  std::string bands = "bands of " + std::to_string(kBandRows) + " rows";
  std::vector<TWorkCase> cases;
  for (bool masked : {false, true}) {
    std::string m = masked ? ", mask" : "";
    cases.push_back({"1:1" + m, width, height, masked, Work::kWhole});
    cases.push_back({down + m, downW, downH, masked, Work::kWhole});
    cases.push_back({up + m, width * 2, height * 2, masked, Work::kWhole});
    cases.push_back({bands + m, width, height, masked, Work::kBands});
  }
  return cases;
}

}  // namespace

// The result points into the corpus, so the corpus must outlive it and must not be resized
// meanwhile.
std::vector<const CorpusImage*> DisplayFrames(const std::vector<CorpusImage>& corpus) {
  std::vector<const CorpusImage*> frames;
  for (const CorpusImage& image : corpus)
    if (image.name.rfind("kodim", 0) == 0) {
      frames.push_back(&image);
      break;
    }
  for (const CorpusImage& image : corpus)
    if (image.width == 3840 && image.height == 2160) frames.push_back(&image);
  return frames;
}

// Runs without a plug-in too: a null or unloaded bundle leaves pixman and memcpy timed, with zeros
// in the plug-in's columns. That works because the pixman frames come from the reference decode
// and not from the plug-in.
void RunDisplayBench(const std::vector<const CorpusImage*>& frames, const PluginBundle* bundle,
                     const TimingOptions& timing, ReportTable& table, TargetTally& tally) {
  bool havePlugin = bundle && bundle->Loaded();
  table.Section(
      "DISPLAY: destination megapixels per second (median) into a 32-bit port; x = plug-in speed / other speed",
      {"frame", "work", "plug-in", "pixman", "memcpy", "x pixman", "x memcpy", "target", "result"});
  std::vector<std::string> checks;

  for (const CorpusImage* image : frames) {
    std::fprintf(stderr, "qelbench: display %s\n", image->name.c_str());
    // The same picture without and with an alpha channel; the second gets a deep mask.
    std::vector<uint8_t> files[2] = {image->bytes, ReencodeWithAlphaRamp(image->bytes.data(), image->bytes.size())};
    Frame16 reference[2];
    std::unique_ptr<PixmanFrame> pixman[2];
    std::unique_ptr<MemoryObject> objects[2];
    for (int m = 0; m < 2; ++m) {
      if (files[m].empty() || !ReferenceDecode(files[m].data(), files[m].size(), reference[m])) {
        checks.push_back(image->name + (m ? " (RGBA re-encoding)" : "") + ": cannot be decoded");
        continue;
      }
      pixman[m] = std::make_unique<PixmanFrame>(reference[m]);
      if (havePlugin) {
        objects[m] = std::make_unique<MemoryObject>(*bundle, files[m].data(), files[m].size());
        // Decode is tried only on an object that was created without an error; otherwise the
        // creation's own error is reported.
        OSErr result = objects[m]->MakeResult() ? objects[m]->MakeResult() : objects[m]->Decode();
        if (result) {
          checks.push_back(image->name + ": plug-in decode returned " + std::to_string(result));
          // Dropping only the object keeps the picture in the run: its cases are still timed for
          // pixman and memcpy.
          objects[m].reset();
        }
      }
    }
    // The work cases use both variants, so a picture with only one of them is left out whole.
    if (!pixman[0] || !pixman[1]) continue;

    for (const TWorkCase& work : WorkCases(image->width, image->height)) {
      int m = work.masked ? 1 : 0;
      PixmanFrame& source = *pixman[m];
      MemoryObject* object = objects[m].get();
      uint32_t w = work.width, h = work.height;
      bool scaled = w != image->width || h != image->height;
      if (scaled)
        source.SetScale(w, h);
      else {
        // The same pixman images serve all cases of a frame. Without this reset the band case,
        // which follows the doubled size, would still sample at half steps.
        pixman_image_set_transform(source.source.get(), nullptr);
        if (source.mask) pixman_image_set_transform(source.mask.get(), nullptr);
      }
      PixmanTarget target(w, h);
      // Filling both buffers here touches their pages before the clock runs, so memcpy is not
      // charged for first-time page faults.
      std::vector<uint8_t> copyFrom(size_t(w) * h * 4, 0x5A), copyTo(size_t(w) * h * 4, 0xA5);
      std::unique_ptr<WindowPort> port;
      if (object) {
        port = std::make_unique<WindowPort>(w, h);
        if (port->Result() || !port->Port()) {
          checks.push_back(FrameLabel(*image) + " " + work.label + ": QelNewWindowPort returned " +
                           std::to_string(port->Result()));
          port.reset();
        }
      }
      // A Rect is top, left, bottom, right, so the height comes before the width.
      Rect hostRect = {0, 0, SInt16(h), SInt16(w)};
      UInt32 flags = scaled ? kDisplayScale : 0;
      if (work.work == Work::kBands) flags |= kDisplayProgressive;
      // SRC simply overwrites the target, which is all an unmasked copy needs. OVER blends the
      // opaque source through the alpha mask onto what the target holds.
      pixman_op_t op = work.masked ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
      pixman_image_t* pixmanMask = work.masked ? source.mask.get() : nullptr;
      size_t rowBytes = size_t(w) * 4;

      std::vector<Contender> contenders;
      if (object && port) {
        CGrafPtr p = port->Port();
        QelPluginRef ref = object->Ref();
        const PluginBundle& b = *bundle;
        // The flags are set once for the case and the timed calls rely on them. The object is
        // shared between cases, so each case has to set its own.
        b.SetObjectDisplayFlags(ref, flags);
        SetPort(p);
        // This untimed draw goes into a new port, which is the state the check below needs. The
        // check must come before timing, because repeated masked draws would keep blending over
        // the picture.
        b.DisplayObject(ref, &hostRect, 0);
        if (work.work == Work::kWhole && !scaled) {
          std::string problem = CheckOneToOne(p, reference[m]);
          if (!problem.empty()) checks.push_back(FrameLabel(*image) + " " + work.label + ": " + problem);
        }
        if (work.work == Work::kWhole) {
          // The port is selected inside the timed call, so the draw does not depend on which port
          // was current before it.
          contenders.push_back({"plug-in", [&b, ref, p, hostRect] {
                                  SetPort(p);
                                  b.DisplayObject(ref, &hostRect, 0);
                                }});
        } else {
          contenders.push_back({"plug-in", [&b, ref, p, hostRect, h] {
                                  SetPort(p);
                                  // Each band is announced by its first and last row and then
                                  // drawn with the full hostRect. For 500 rows the last band
                                  // starts at 496, and the min keeps its end at row 499 instead of
                                  // 511.
                                  for (uint32_t top = 0; top < h; top += kBandRows) {
                                    b.InvalImageRow(ref, SInt16(top));
                                    b.InvalImageRow(ref, SInt16(std::min<uint32_t>(top + kBandRows, h) - 1));
                                    b.DisplayObject(ref, &hostRect, 0);
                                  }
                                }});
        }
      }
      if (work.work == Work::kWhole) {
        // Capturing by reference is enough here, as the contenders are run and dropped within this
        // pass of the loop, while target, the buffers and op still exist.
        contenders.push_back({"pixman", [&] {
                                pixman_image_composite32(op, source.source.get(), pixmanMask, target.image.get(), 0, 0,
                                                         0, 0, 0, 0, int(w), int(h));
                              }});
        contenders.push_back({"memcpy", [&] { std::memcpy(copyTo.data(), copyFrom.data(), copyTo.size()); }});
      } else {
        contenders.push_back({"pixman", [&] {
                                for (uint32_t top = 0; top < h; top += kBandRows) {
                                  int rows = int(std::min<uint32_t>(kBandRows, h - top));
                                  // top is given for source, mask and target alike, so each strip
                                  // lands where the whole draw would put it.
                                  pixman_image_composite32(op, source.source.get(), pixmanMask, target.image.get(), 0,
                                                           int(top), 0, int(top), 0, int(top), int(w), rows);
                                }
                              }});
        contenders.push_back({"memcpy", [&] {
                                for (uint32_t top = 0; top < h; top += kBandRows) {
                                  size_t rows = std::min<uint32_t>(kBandRows, h - top);
                                  std::memcpy(copyTo.data() + top * rowBytes, copyFrom.data() + top * rowBytes,
                                              rows * rowBytes);
                                }
                              }});
      }
      bool measured = object && port;
      Measurement measurement = MeasureTogether(contenders, timing);
      std::vector<double> seconds = measurement.seconds;
      // Without the plug-in, pixman is contender 0. The inserted zero moves the times back to the
      // columns plug-in, pixman, memcpy; the speed-ups index the untouched measurement and are
      // read only when the plug-in took part.
      if (!measured) seconds.insert(seconds.begin(), 0.0);

      double pixels = double(w) * h;
      // Zero seconds marks a contender that did not run and gives 0 instead of a division by zero.
      // As an example, 1280 x 720 in 0.5 ms is 921600 / 0.0005 / 1e6, about 1843 megapixels per
      // second.
      auto mps = [pixels](double s) { return s > 0 ? pixels / s / 1e6 : 0; };
      double vsPixman = measured ? measurement.Speedup(0, 1) : 0;
      double vsMemcpy = measured ? measurement.Speedup(0, 2) : 0;
      std::string what = "display " + FrameLabel(*image) + " " + work.label;
      std::string goal, result;
      // This test comes first so that masked bands and masked 1:1 draws get the higher floor too;
      // only unmasked work at the frame's size reaches the branches below.
      if (work.masked || scaled) {
        goal = ">= " + Fixed(kScaledOrMaskedFloor, 1) + " x pixman";
        result = tally.Record(Verdict(vsPixman, kScaledOrMaskedFloor), what);
      } else if (work.work == Work::kWhole) {
        goal = ">= " + Fixed(kCopyFloor, 1) + " x pixman, >= " + Fixed(kMemcpyFloor, 1) + " x memcpy";
        // Two verdicts are recorded for this one row, so it counts twice in the tally.
        result = tally.Record(Verdict(vsPixman, kCopyFloor), what + " vs pixman") + ", " +
                 tally.Record(Verdict(vsMemcpy, kMemcpyFloor), what + " vs memcpy");
      } else {
        goal = ">= " + Fixed(kCopyFloor, 1) + " x pixman";
        result = tally.Record(Verdict(vsPixman, kCopyFloor), what);
      }
      table.Row({FrameLabel(*image), work.label, Fixed(mps(seconds[0]), 0), Fixed(mps(seconds[1]), 0),
                 Fixed(mps(seconds[2]), 0), Fixed(vsPixman, 3), Fixed(vsMemcpy, 3), goal, result});
    }
  }
  if (!havePlugin) table.Note("plug-in: n/a (" + (bundle ? bundle->Error() : std::string("no bundle")) + ")");
  for (const std::string& check : checks) table.Note("check: " + check);
  // The success note needs both a loaded plug-in and an empty list, since without a plug-in no
  // draw was checked at all.
  if (havePlugin && checks.empty())
    table.Note("check: every 1:1 draw shows the frame (masked ones within 12 levels of the exact blend)");
}

namespace {

// A 32-bit frame of the plug-in (0xFF R G B, high byte first) as pixman's x8r8g8b8, with its
// 8-bit mask (grey levels: 0 shows the frame, 255 keeps what is under it) as an a8 alpha.
struct PixmanFrame32 {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> alpha;
  PixmanImage source, mask;

  // Copies the pixels out, so pixman reads memory of its own. The mask is walked with the frame's
  // width and height and one byte per pixel, so it must be 8 bits deep and at least as large as
  // the frame.
  PixmanFrame32(PixMapHandle pixMap, PixMapHandle maskMap) {
    const PixMap& map = **pixMap;
    width = uint32_t(map.bounds.right - map.bounds.left);
    height = uint32_t(map.bounds.bottom - map.bounds.top);
    pixels.resize(size_t(width) * height);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = base + size_t(y) * size_t(GetPixRowBytes(pixMap)) + 4 * x;
        // The four bytes are joined by shifts into a native value, as x8r8g8b8 expects, and the
        // unused top byte is set to 0xFF.
        pixels[size_t(y) * width + x] = 0xFF000000u | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      }
    source.reset(pixman_image_create_bits(PIXMAN_x8r8g8b8, int(width), int(height), pixels.data(), int(width * 4)));
    if (maskMap) {
      const int stride = int((width + 3) & ~3u);
      alpha.resize(size_t(stride) * height);
      // The levels are inverted on the way in: 0, which shows the frame, becomes alpha 255, and
      // 255 becomes 0.
      const uint8_t* levels = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(maskMap));
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          alpha[size_t(y) * stride + x] = uint8_t(255 - levels[size_t(y) * size_t(GetPixRowBytes(maskMap)) + x]);
      mask.reset(pixman_image_create_bits(PIXMAN_a8, int(width), int(height), reinterpret_cast<uint32_t*>(alpha.data()),
                                          stride));
    }
  }
  void SetScale(uint32_t dstWidth, uint32_t dstHeight) {
    for (pixman_image_t* image : {source.get(), mask.get()})
      if (image) SetNearestScale(image, width, height, dstWidth, dstHeight);
  }
  // Clears what an earlier SetScale left behind; the bands need this because they run right after
  // the doubled size.
  void SetUnscaled() {
    for (pixman_image_t* image : {source.get(), mask.get()})
      if (image) pixman_image_set_transform(image, nullptr);
  }
};

// Whether the port shows the frame 1:1, pixel for pixel.
std::string CheckOneToOne32(CGrafPtr port, const PixmanFrame32& frame) {
  // Compares with the unscaled pixel copy, whatever transform the pixman image carries. The port's
  // depth is not tested here, so the caller must pass one 32 bits deep.
  PixMapHandle pixMap = GetPortPixMap(port);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap));
  uint64_t differing = 0;
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint8_t* d = base + size_t(y) * size_t(GetPixRowBytes(pixMap)) + 4 * x;
      const uint32_t v = frame.pixels[size_t(y) * frame.width + x];
      if (d[1] != (v >> 16 & 0xFF) || d[2] != (v >> 8 & 0xFF) || d[3] != (v & 0xFF)) ++differing;
    }
  return differing ? std::to_string(differing) + " pixels differ from the frame" : "";
}

// Whether two ports of one size hold the same pixels (their colour bytes).
std::string ComparePorts(CGrafPtr drawn, CGrafPtr expected, uint32_t width, uint32_t height) {
  // Each port is walked with its own row size, as equal widths do not promise equal strides. Both
  // must be 32 bits deep and hold at least width x height pixels.
  PixMapHandle a = GetPortPixMap(drawn), b = GetPortPixMap(expected);
  const uint8_t* baseA = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(a));
  const uint8_t* baseB = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(b));
  uint64_t differing = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* p = baseA + size_t(y) * size_t(GetPixRowBytes(a));
    const uint8_t* q = baseB + size_t(y) * size_t(GetPixRowBytes(b));
    for (uint32_t x = 0; x < width; ++x)
      if (std::memcmp(p + 4 * x + 1, q + 4 * x + 1, 3) != 0) ++differing;
  }
  return differing ? std::to_string(differing) + " pixels differ from the general copy path's" : "";
}

// The image with the alpha ramp of the 16-bit section's masked frames, as lossless WebP (the
// fastest setting: only the decoded frame matters here).
std::vector<uint8_t> EncodeWebPWithAlphaRamp(const CorpusImage& image) {
  // Failure at any step gives an empty vector, which DecodeFrame32 reports as a frame that cannot
  // be encoded.
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  if (!DecodeToRgba(image.bytes.data(), image.bytes.size(), rgba, width, height)) return {};
  // x + y stays below the span, so alpha runs from 255 at the top left to no less than 1. For 768
  // x 512 the last pixel has 1278 * 255 / 1280 = 254, hence alpha 1. The 64-bit type keeps the
  // product from overflowing.
  const uint64_t span = uint64_t(width) + height;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      rgba[(size_t(y) * width + x) * 4 + 3] = uint8_t(255 - (uint64_t(x) + y) * 255 / span);
  WebPConfig config;
  WebPPicture picture;
  // Both initialisers write defaults over their whole structure, so the settings below must come
  // after them.
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return {};
  config.lossless = 1;
  config.method = 0;
  config.quality = 0;
  // Lossless coding works on ARGB samples, and this flag and the size must be in place before the
  // import, which allocates by them.
  picture.use_argb = 1;
  picture.width = int(width);
  picture.height = int(height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  std::vector<uint8_t> file;
  // A failed import skips the encoding and leaves the file empty. The bytes are copied out before
  // the writer's buffer is released, and both releases run on success and failure alike.
  if (WebPPictureImportRGBA(&picture, rgba.data(), int(width * 4)) && WebPEncode(&config, &picture))
    file.assign(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return file;
}

// A decoded 32-bit frame of one bundle: the object, and the frame as pixman holds it.
struct Frame32 {
  // The object has to live as long as its frame is being drawn, because the timed calls use its
  // Ref(); the pixman side holds copies.
  std::unique_ptr<MemoryObject> object;
  std::unique_ptr<PixmanFrame32> pixman;
};

// Fills the frame and returns an empty string, or returns the reason it failed. On failure pixman
// stays null, so the caller must test the string before using the frame.
std::string DecodeFrame32(const PluginBundle& bundle, const std::vector<uint8_t>& file, bool masked, Frame32& frame) {
  if (file.empty()) return "cannot be encoded";
  frame.object = std::make_unique<MemoryObject>(bundle, file.data(), file.size());
  const OSErr result = frame.object->MakeResult() ? frame.object->MakeResult() : frame.object->Decode();
  SInt16 count = 0;
  // Exactly one frame is accepted. A message ending in 0 therefore means the decode itself passed
  // and the frame count was the obstacle.
  if (result || bundle.CountObjectFrames(frame.object->Ref(), &count) || count != 1)
    return "the decode returned " + std::to_string(result);
  GWorldPtr world = bundle.GetFrameGWorld(frame.object->Ref(), 0);
  GWorldPtr maskWorld = bundle.GetFrameMaskGWorld(frame.object->Ref(), 0);
  PixMapHandle pixMap = world ? GetGWorldPixMap(world) : nullptr;
  PixMapHandle maskMap = maskWorld ? GetGWorldPixMap(maskWorld) : nullptr;
  if (!pixMap || (*pixMap)->pixelSize != 32) return "no 32-bit frame";
  // The depth matters because PixmanFrame32 reads the mask one byte per pixel.
  if (masked && (!maskMap || (*maskMap)->pixelSize != 8)) return "no 8-bit mask";
  frame.pixman = std::make_unique<PixmanFrame32>(pixMap, masked ? maskMap : nullptr);
  return "";
}

}  // namespace

// Unlike the 16-bit run, this one has no reference decoder to fall back on: pixman draws the
// frames the bundles decoded, so it needs both bundles.
void RunDisplay32Bench(const std::vector<const CorpusImage*>& frames, const std::string& jpegBundlePath,
                       const std::string& webpBundlePath, const TimingOptions& timing, ReportTable& table,
                       TargetTally& tally) {
  table.Section(
      "DISPLAY, 32-BIT FRAMES (JPEG; WebP with an 8-bit mask): destination megapixels per second (median) into a "
      "32-bit port",
      {"frame", "work", "plug-in", "pixman", "memcpy", "x pixman", "x memcpy", "target", "result"});
  // Declared before the bundles, so it is in place while they load and is destroyed after them.
  const StSrgbDisplay srgb;
  PluginBundle jpeg(jpegBundlePath), webp(webpBundlePath);
  for (const PluginBundle* bundle : {&jpeg, &webp}) {
    if (!bundle->Loaded()) {
      table.Note("32-bit frames not measured: " + bundle->Error());
      // Leaving early still records an entry, so the tally shows that the section was not
      // measured.
      tally.Record("n/a", "display 32-bit");
      return;
    }
  }
  std::vector<std::string> checks;
  for (const CorpusImage* image : frames) {
    std::fprintf(stderr, "qelbench: display 32-bit %s\n", image->name.c_str());
    int width = 0, height = 0;
    Frame32 decoded[2];
    // The braces fix the order, JPEG first. The JPEG encoding supplies width and height, which the
    // work cases below are built from.
    const std::string problems[2] = {DecodeFrame32(jpeg, EncodeJpeg(*image, false, width, height), false, decoded[0]),
                                     DecodeFrame32(webp, EncodeWebPWithAlphaRamp(*image), true, decoded[1])};
    for (int m = 0; m < 2; ++m)
      if (!problems[m].empty()) checks.push_back(image->name + (m ? " (WebP): " : " (JPEG): ") + problems[m]);
    if (!problems[0].empty() || !problems[1].empty()) continue;

    for (const TWorkCase& work : WorkCases(uint32_t(width), uint32_t(height))) {
      const int m = work.masked ? 1 : 0;
      const PluginBundle& b = m ? webp : jpeg;
      PixmanFrame32& source = *decoded[m].pixman;
      const QelPluginRef ref = decoded[m].object->Ref();
      const uint32_t w = work.width, h = work.height;
      const bool scaled = w != uint32_t(width) || h != uint32_t(height);
      if (scaled)
        source.SetScale(w, h);
      else
        source.SetUnscaled();
      PixmanTarget target(w, h);
      std::vector<uint8_t> copyFrom(size_t(w) * h * 4, 0x5A), copyTo(size_t(w) * h * 4, 0xA5);
      WindowPort port(w, h);
      // Without a port the case is dropped whole, so the plug-in is contender 0 in every
      // measurement here and no column has to be shifted.
      if (port.Result() || !port.Port()) {
        checks.push_back(image->name + " " + work.label + ": QelNewWindowPort returned " +
                         std::to_string(port.Result()));
        continue;
      }
      const Rect hostRect = {0, 0, SInt16(h), SInt16(w)};
      UInt32 flags = scaled ? kDisplayScale : 0;
      if (work.work == Work::kBands) flags |= kDisplayProgressive;
      CGrafPtr p = port.Port();
      b.SetObjectDisplayFlags(ref, flags);
      SetPort(p);
      b.DisplayObject(ref, &hostRect, 0);
      // Only the unmasked 1:1 draw can be held against the frame's own pixels. The other whole
      // draws are compared with a second draw through the general copy path, and the bands are
      // timed without a check.
      if (work.work == Work::kWhole && !scaled && !work.masked) {
        const std::string problem = CheckOneToOne32(p, source);
        if (!problem.empty()) checks.push_back(image->name + " " + work.label + ": " + problem);
      } else if (work.work == Work::kWhole) {
        // The same first draw on the general copy path, into a port that starts alike.
        WindowPort general(w, h);
        if (general.Result() || !general.Port()) {
          checks.push_back(image->name + " " + work.label + ": no port for the general path's draw");
        } else {
          // The switch is not tied to a port or object, so it is on for this one draw only. Left
          // on, it would put the timed draws on the general path as well.
          QelForceGeneralCopyPath(true);
          // This leaves the comparison port current, and that port is disposed of at the end of
          // the block; the timed calls select p again for that reason.
          SetPort(general.Port());
          b.DisplayObject(ref, &hostRect, 0);
          QelForceGeneralCopyPath(false);
          const std::string problem = ComparePorts(p, general.Port(), w, h);
          if (!problem.empty()) checks.push_back(image->name + " " + work.label + ": " + problem);
        }
      }
      const size_t rowBytes = size_t(w) * 4;
      const pixman_op_t op = work.masked ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
      pixman_image_t* pixmanMask = work.masked ? source.mask.get() : nullptr;
      std::vector<Contender> contenders;
      if (work.work == Work::kWhole) {
        contenders.push_back({"plug-in", [&b, ref, p, hostRect] {
                                SetPort(p);
                                b.DisplayObject(ref, &hostRect, 0);
                              }});
        contenders.push_back({"pixman", [&] {
                                pixman_image_composite32(op, source.source.get(), pixmanMask, target.image.get(), 0, 0,
                                                         0, 0, 0, 0, int(w), int(h));
                              }});
        contenders.push_back({"memcpy", [&] { std::memcpy(copyTo.data(), copyFrom.data(), copyTo.size()); }});
      } else {
        // As in the 16-bit run, one timed call draws all bands, so its time is comparable with
        // that of a whole draw.
        contenders.push_back({"plug-in", [&b, ref, p, hostRect, h] {
                                SetPort(p);
                                for (uint32_t top = 0; top < h; top += kBandRows) {
                                  b.InvalImageRow(ref, SInt16(top));
                                  b.InvalImageRow(ref, SInt16(std::min<uint32_t>(top + kBandRows, h) - 1));
                                  b.DisplayObject(ref, &hostRect, 0);
                                }
                              }});
        contenders.push_back({"pixman", [&] {
                                for (uint32_t top = 0; top < h; top += kBandRows) {
                                  const int rows = int(std::min<uint32_t>(kBandRows, h - top));
                                  pixman_image_composite32(op, source.source.get(), pixmanMask, target.image.get(), 0,
                                                           int(top), 0, int(top), 0, int(top), int(w), rows);
                                }
                              }});
        contenders.push_back({"memcpy", [&] {
                                for (uint32_t top = 0; top < h; top += kBandRows) {
                                  const size_t rows = std::min<uint32_t>(kBandRows, h - top);
                                  std::memcpy(copyTo.data() + top * rowBytes, copyFrom.data() + top * rowBytes,
                                              rows * rowBytes);
                                }
                              }});
      }
      const Measurement measured = MeasureTogether(contenders, timing);
      const double pixels = double(w) * h;
      auto mps = [pixels](double s) { return s > 0 ? pixels / s / 1e6 : 0; };
      const double vsPixman = measured.Speedup(0, 1), vsMemcpy = measured.Speedup(0, 2);
      // Unmasked bands share the 1:1 floor. The memcpy ratio is printed in this section but has no
      // floor and no verdict.
      const double floor = scaled || work.masked ? kScaledOrMaskedFloor : kCopyFloor;
      const std::string what = "display 32-bit " + FrameLabel(*image) + " " + work.label;
      table.Row({FrameLabel(*image), work.label, Fixed(mps(measured.seconds[0]), 0), Fixed(mps(measured.seconds[1]), 0),
                 Fixed(mps(measured.seconds[2]), 0), Fixed(vsPixman, 3), Fixed(vsMemcpy, 3),
                 ">= " + Fixed(floor, 1) + " x pixman", tally.Record(Verdict(vsPixman, floor), what)});
    }
  }
  for (const std::string& check : checks) table.Note("check: " + check);
  // The list also holds decoding and port failures, so this note appears only if nothing at all
  // went wrong.
  if (checks.empty())
    table.Note(
        "check: every 1:1 draw of a 32-bit frame shows it pixel for pixel; every scaled or masked draw is the general "
        "copy path's, pixel for pixel");
}

}  // namespace qelbench
