/*
 * Builds hostile GIF and animated PNG files in memory and runs them through the plug-ins that
 * decode them. Small writers put together GIF blocks and LZW codes, while the PNG cases are
 * described as a TApng or as raw chunks and written from those. The table pairs each builder with
 * its bundle, the expected error code and frame count, and for some a GWorld byte limit.
 * DecodeAnimated makes, decodes, measures and frees one object and compares the live counts from
 * before and after; judging the outcome is left to its caller.
 */
#include "AnimatedHostileFiles.h"

#include <algorithm>
#include <stdexcept>

#include <qelplatform/QelPlatformHost.h>
#include <qelplatform/QuickDraw.h>

#include "ApngBuilder.h"
#include "ApngFiles.h"
#include "PluginBundle.h"
#include "ReliabilityHarness.h"
#include "TestHost.h"

namespace {

// ---- GIF files, byte by byte ----

void Put16(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

// Writes LZW codes of a growing width, least significant bit first.
class TCodeWriter {
 public:
  void Put(unsigned code, int width) {
    // Fewer than 8 bits are pending on entry, so there is ample room. A code must have no bits
    // above its width, or they would run into the next one. Codes 4, 1 and 5 at 3 bits make 4 + (1
    // << 3) + (5 << 6) = 0x14C: byte 0x4C goes out at once, and Finish gives the remaining bit as
    // 0x01.
    fBits |= static_cast<uint64_t>(code) << fCount;
    fCount += width;
    while (fCount >= 8) {
      fBytes.push_back(static_cast<uint8_t>(fBits & 0xFF));
      fBits >>= 8;
      fCount -= 8;
    }
  }
  std::vector<uint8_t> Finish() {
    if (fCount > 0) fBytes.push_back(static_cast<uint8_t>(fBits & 0xFF));
    fBits = 0;
    fCount = 0;
    return std::move(fBytes);
  }

 private:
  uint64_t fBits = 0;
  int fCount = 0;
  std::vector<uint8_t> fBytes;
};

// The LZW stream of `count` pixels of index `value` for a minimum code size, as a GIF encoder
// writes it: a clear code first, the table cleared whenever it is full, the end code last.
// Every string in the table is a run of the one index, so the run of length L has a code of
// its own once made, and the table needs no search.
std::vector<uint8_t> LzwRun(size_t count, uint8_t value, int minCodeSize) {
  // For a minimum size of 2, clear is 4, end is 5 and the first free code is 6. Six pixels of
  // index 1 become 4, 1, 6, 7, 5: runs of 1, 2 and 3 pixels between clear and end, since writing a
  // run makes the code for the next length.
  const unsigned clear = 1u << minCodeSize, end = clear + 1;
  TCodeWriter out;
  int width = minCodeSize + 1;
  out.Put(clear, width);
  if (count == 0) {
    out.Put(end, width);
    return out.Finish();
  }
  unsigned next = end + 1;
  std::vector<unsigned> codeOfLength = {0, value};  // codeOfLength[L]: the run of L indices
  size_t length = 1;                                // of the string being matched
  for (size_t i = 1; i < count; ++i) {
    if (length + 1 < codeOfLength.size()) {
      ++length;
      continue;
    }
    out.Put(codeOfLength[length], width);
    if (next < 4096) {
      codeOfLength.push_back(next++);
      // This table is one entry ahead of a decoder's, which cannot complete an entry before it
      // reads the next code. So the width grows only when next passes 1 << width: with 3 bits,
      // once code 8 has been made and next is 9.
      if (next > (1u << width) && width < 12) ++width;
    } else {
      out.Put(clear, width);
      codeOfLength = {0, value};
      next = end + 1;
      width = minCodeSize + 1;
    }
    length = 1;
  }
  out.Put(codeOfLength[length], width);
  out.Put(end, width);
  return out.Finish();
}

// The bytes in sub-blocks of at most 255, and the terminator.
void PutSubBlocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  // 600 bytes become blocks of 255, 255 and 90; no bytes at all leave just the terminator.
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

// A GIF89a header: screen, a global table of 2^bits entries (grey ramp), a looping extension.
std::vector<uint8_t> GifHead(unsigned width, unsigned height, int bits = 2, bool loop = true) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, width);
  Put16(out, height);
  // The high bit announces the global table and the low three bits hold bits - 1, so bits must be
  // 1 to 8. With 2 the greys are 0, 85, 170 and 255.
  out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
  out.push_back(0);
  out.push_back(0);
  for (int i = 0; i < 1 << bits; ++i)
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<uint8_t>(i * 255 / ((1 << bits) - 1)));
  if (loop) {
    const uint8_t netscape[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), std::begin(netscape), std::end(netscape));
  }
  return out;
}

// The extension applies to the image that follows, so it goes right before that image's
// descriptor. Delay is in hundredths of a second; the disposal method starts at bit 2, so 3 gives
// 0x0C.
void PutControl(std::vector<uint8_t>& out, unsigned delay, int disposal = 0) {
  const uint8_t control[] = {0x21,
                             0xF9,
                             4,
                             static_cast<uint8_t>(disposal << 2),
                             static_cast<uint8_t>(delay & 0xFF),
                             static_cast<uint8_t>(delay >> 8),
                             0,
                             0};
  out.insert(out.end(), std::begin(control), std::end(control));
}

// There is no local colour table, so the image uses the global one. The caller must go on with the
// minimum code size and the sub-blocks.
void PutDescriptor(std::vector<uint8_t>& out, unsigned left, unsigned top, unsigned width, unsigned height,
                   bool interlaced = false) {
  out.push_back(0x2C);
  Put16(out, left);
  Put16(out, top);
  Put16(out, width);
  Put16(out, height);
  out.push_back(interlaced ? 0x40 : 0);
}

// One image of index `value` everywhere, with its LZW data.
void PutImage(std::vector<uint8_t>& out, unsigned left, unsigned top, unsigned width, unsigned height,
              uint8_t value = 1, int minCodeSize = 2, bool interlaced = false) {
  PutDescriptor(out, left, top, width, height, interlaced);
  out.push_back(static_cast<uint8_t>(minCodeSize));
  PutSubBlocks(out, LzwRun(static_cast<size_t>(width) * height, value, minCodeSize));
}

std::vector<uint8_t> Trailer(std::vector<uint8_t> out) {
  out.push_back(0x3B);
  return out;
}

std::vector<uint8_t> GifFrames(unsigned screenW, unsigned screenH, unsigned frameW, unsigned frameH, int count,
                               unsigned delay = 1) {
  std::vector<uint8_t> out = GifHead(screenW, screenH);
  for (int k = 0; k < count; ++k) {
    // Disposal methods 0, 1 and 2 take turns; restoring to previous (3) has a case of its own. The
    // index stays inside GifHead's four colours.
    PutControl(out, delay, k % 3);
    PutImage(out, 0, 0, frameW, frameH, static_cast<uint8_t>(k % 4));
  }
  return Trailer(out);
}

// An image whose LZW data are the given codes, each of the width that the table's growth
// gives it (the writer follows the decoder's table as the codes would build it).
std::vector<uint8_t> GifCodes(unsigned width, unsigned height, const std::function<void(TCodeWriter&)>& codes,
                              int minCodeSize = 2) {
  // The callback has to write the clear and end codes itself and choose the widths; nothing is
  // checked, so a case can also leave codes out.
  std::vector<uint8_t> out = GifHead(width, height, 2, false);
  PutDescriptor(out, 0, 0, width, height);
  out.push_back(static_cast<uint8_t>(minCodeSize));
  TCodeWriter writer;
  codes(writer);
  PutSubBlocks(out, writer.Finish());
  return Trailer(out);
}

// ---- Animated PNG files ----

// A frame of the image whose pixels follow a smooth pattern, so that large frames compress to
// a small file, as a bomb's do.
TApngFrame ApngFrame(const TPngFixture& image, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0,
                     uint8_t dispose = 0) {
  TApngFrame frame = MakeFrame(image, 0, w, h, x, y, dispose, 0);
  // The value changes only every 64 pixels and by channel: at (130, 70) channel 2 gets 2 + 1 + 2 =
  // 5.
  frame.sample = [](uint32_t fx, uint32_t fy, int c) { return static_cast<uint16_t>((fx / 64 + fy / 64 + c) & 0xFF); };
  return frame;
}

TApng ApngOf(uint32_t width, uint32_t height) {
  TApng apng;
  apng.image = CaseImage(6, 8, false, false);
  apng.image.width = width;
  apng.image.height = height;
  apng.image.sample = ApngFrame(apng.image, width, height).sample;
  return apng;
}

std::vector<uint8_t> ApngFrames(uint32_t width, uint32_t height, uint32_t frameW, uint32_t frameH, int count) {
  TApng apng = ApngOf(width, height);
  // The first frame covers the whole image whatever frameW and frameH are; they apply from the
  // second on. A count below 2 gives just this frame.
  apng.frames.push_back(ApngFrame(apng.image, width, height));
  for (int k = 1; k < count; ++k)
    apng.frames.push_back(ApngFrame(apng.image, frameW, frameH, 0, 0, static_cast<uint8_t>(k % 3)));
  return MakeApng(apng);
}

// An APNG whose chunk `type` (the n-th of it) has its 32-bit field at `at` set to `value`.
std::vector<uint8_t> ApngEdited(const std::string& type, int nth, size_t at, uint32_t value) {
  // The unedited file is an 8 x 8 image with a full first frame and a 4 x 4 second one at (2, 2).
  // `nth` counts from 0 and drops only on chunks of the type, so ("fcTL", 1, 4, 0) passes over the
  // first frame's control and sets the second one's width to 0. With too few such chunks no field
  // is changed.
  TApng apng = ApngOf(8, 8);
  apng.frames = {ApngFrame(apng.image, 8, 8), ApngFrame(apng.image, 4, 4, 2, 2)};
  std::vector<TRawChunk> chunks = ApngChunks(apng);
  for (TRawChunk& chunk : chunks)
    if (chunk.type == type && nth-- == 0) PutBig32At(chunk.data, at, value);
  return WriteChunks(chunks);
}

}  // namespace

std::vector<TAnimatedHostileFile> AnimatedHostileFiles() {
  const SInt64 k64MiB = SInt64{64} << 20;
  return {
      // GIF screens and frames of extreme sizes.
      {"GIF screen 0 x 0, a 1 x 1 frame", "QelGif", [] { return GifFrames(0, 0, 1, 1, 1); }, 1206, 0},
      {"GIF screen 1 x 1", "QelGif", [] { return GifFrames(1, 1, 1, 1, 1); }, 0, 1},
      {"GIF screen 65535 x 65535, a 1 x 1 frame", "QelGif", [] { return GifFrames(65535, 65535, 1, 1, 1); }, 1206, 0},
      {"GIF screen 32767 x 1, frame as wide", "QelGif", [] { return GifFrames(32767, 1, 32767, 1, 1); }, 0, 1},
      {"GIF screen 1 x 32767, frame as high", "QelGif", [] { return GifFrames(1, 32767, 1, 32767, 1); }, 0, 1},
      {"GIF frame 65535 x 65535 on a 1 x 1 screen", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(1, 1);
         // The descriptor is written by hand because PutImage would encode all 65535 x 65535
         // pixels; only 4096 come with it.
         PutDescriptor(out, 0, 0, 65535, 65535);
         out.push_back(2);
         PutSubBlocks(out, LzwRun(4096, 1, 2));
         return Trailer(out);
       },
       -108, 0},  // the image grows to hold its first frame (32767 a side), past the budget
      {"GIF frame at 65535, 65535 on a 16 x 16 screen", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(16, 16);
         PutImage(out, 65535, 65535, 1, 1);
         return Trailer(out);
       },
       0, 1},  // wholly outside the image: an empty frame
      {"GIF 8192 x 8192 screen, a 1 x 1 frame, under a host limit of 64 MiB", "QelGif",
       [] { return GifFrames(8192, 8192, 1, 1, 1); }, 0, 1, k64MiB},
      {"GIF 16384 x 8192 frame (128 MiB) under a host limit of 64 MiB", "QelGif",
       [] { return GifFrames(16384, 8192, 16384, 8192, 1); }, -108, 0, k64MiB},
      // Frame bombs.
      {"GIF 32768 frames of 1 x 1", "QelGif", [] { return GifFrames(1, 1, 1, 1, 32768); }, -108, 32767},
      {"GIF 2000 frames of 256 x 256", "QelGif", [] { return GifFrames(256, 256, 256, 256, 2000); }, 0, 2000},
      {"GIF 100 frames of 4096 x 4096 (1.6 GB of frames) under a host limit of 64 MiB", "QelGif",
       [] { return GifFrames(4096, 4096, 4096, 4096, 100); }, -108, 30, k64MiB},
      // Showing a frame that restores to previous saves its area at 32 bits: 512 MiB here,
      // beside 384 MiB of frames and composition that the budget holds.
      {"GIF 16384 x 8192: a frame, then one as large restoring to previous", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(16384, 8192);
         PutControl(out, 1, 0);
         PutImage(out, 0, 0, 16384, 8192, 1);
         PutControl(out, 1, 3);
         PutImage(out, 0, 0, 16384, 8192, 2);
         return Trailer(out);
       },
       -108, 1},
      {"GIF 10000 frames of 1 x 1 with no delay", "QelGif", [] { return GifFrames(1, 1, 1, 1, 10000, 0); }, 0, 10000},
      // LZW abuse.
      {"GIF LZW: 100000 clear codes, then the pixel", "QelGif",
       [] {
         return GifCodes(1, 1, [](TCodeWriter& w) {
           for (int i = 0; i < 100000; ++i) w.Put(4, 3);
           w.Put(1, 3);
           w.Put(5, 3);
         });
       },
       0, 1},
      {"GIF LZW: a code beyond the table", "QelGif",
       [] {
         return GifCodes(4, 4, [](TCodeWriter& w) {
           w.Put(4, 3);
           w.Put(1, 3);
           // The first code after a clear adds no entry. Code 6 would still be valid here, as the
           // string being made at that moment; 7 is one further.
           w.Put(7, 3);  // the next free code is 6: 7 is not in the table yet
           w.Put(5, 3);
         });
       },
       1202, 1},
      {"GIF LZW: the table filled to 4095 and never cleared", "QelGif",
       [] {
         return GifCodes(256, 128, [](TCodeWriter& w) {
           w.Put(4, 3);
           unsigned next = 6;
           int width = 3;
           // Each code is a single index, so 256 x 128 codes fill the frame exactly. The width
           // follows the same rule as in LzwRun: three of these codes at 3 bits, then 4, and so on
           // up to 12, where it stays once the table is full.
           for (int i = 0; i < 256 * 128; ++i) {
             w.Put(static_cast<unsigned>(i % 4), width);
             if (next < 4096) {
               ++next;
               if (next > (1u << width) && width < 12) ++width;
             }
           }
           w.Put(5, width);
         });
       },
       0, 1},
      {"GIF LZW: minimum code size 0", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(4, 4);
         PutImage(out, 0, 0, 4, 4, 0, 0);
         return Trailer(out);
       },
       0, 1},
      {"GIF LZW: minimum code size 12", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(4, 4);
         // Clear is 4096 here and next starts at 4098, so LzwRun finds the table full at once and
         // writes a clear after each pixel but the last, at 13 bits throughout.
         PutImage(out, 0, 0, 4, 4, 1, 12);
         return Trailer(out);
       },
       1206, 0},
      {"GIF LZW: 1 MiB of codes for a 1 x 1 frame", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(1, 1);
         PutDescriptor(out, 0, 0, 1, 1);
         out.push_back(2);
         PutSubBlocks(out, LzwRun(size_t{1} << 20, 1, 2));
         return Trailer(out);
       },
       0, 1},
      {"GIF LZW: the data end after the clear code", "QelGif",
       [] {
         // The stream is the single byte 0x04 with no end code; the sub-block terminator and the
         // trailer are still written, so only the LZW data stop short.
         std::vector<uint8_t> out = GifCodes(16, 16, [](TCodeWriter& w) { w.Put(4, 3); });
         return out;
       },
       0, 1},  // what was decoded (nothing) shows, the rest transparent
      {"GIF application extension of 16 MiB in 255-byte sub-blocks", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(4, 4);
         out.push_back(0x21);
         out.push_back(0xFF);
         PutSubBlocks(out, std::vector<uint8_t>(size_t{16} << 20, 'x'));
         PutImage(out, 0, 0, 4, 4);
         return Trailer(out);
       },
       0, 1},
      {"GIF 100000 comment extensions", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(4, 4);
         for (int i = 0; i < 100000; ++i) {
           const uint8_t comment[] = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};
           out.insert(out.end(), std::begin(comment), std::end(comment));
         }
         PutImage(out, 0, 0, 4, 4);
         return Trailer(out);
       },
       0, 1},
      {"GIF interlaced frames of heights 1 to 4", "QelGif",
       [] {
         std::vector<uint8_t> out = GifHead(8, 4);
         // Interlacing takes rows from 0 by 8, from 4 by 8, from 2 by 4 and from 1 by 2. At these
         // heights the second pass is always empty, and a height of 1 has only the first.
         for (unsigned h = 1; h <= 4; ++h) {
           PutControl(out, 1);
           PutImage(out, 0, 0, 8, h, 2, 2, true);
         }
         return Trailer(out);
       },
       0, 4},
      // Animated PNG.
      {"APNG 32768 frames of 1 x 1", "QelPng", [] { return ApngFrames(1, 1, 1, 1, 32768); }, -108, 32767},
      {"APNG 500 frames of 256 x 256", "QelPng", [] { return ApngFrames(256, 256, 256, 256, 500); }, 0, 500},
      {"APNG 32767 x 1 image, 20 frames as wide", "QelPng", [] { return ApngFrames(32767, 1, 32767, 1, 20); }, 0, 20},
      {"APNG acTL promising 2^31 - 1 frames, 2 given", "QelPng", [] { return ApngEdited("acTL", 0, 0, 0x7FFFFFFF); }, 0,
       2},
      {"APNG frame 32767 x 32767 on an 8 x 8 image", "QelPng", [] { return ApngEdited("fcTL", 1, 4, 32767); }, 0, 1},
      {"APNG frame at 2^31 - 1 on an 8 x 8 image", "QelPng", [] { return ApngEdited("fcTL", 1, 12, 0x7FFFFFFF); }, 0,
       1},
      {"APNG frame of width 0", "QelPng", [] { return ApngEdited("fcTL", 1, 4, 0); }, 0, 1},
      {"APNG sequence numbers out of order", "QelPng", [] { return ApngEdited("fdAT", 0, 0, 77); }, 0, 1},
      {"APNG 4096 x 4096 frames under a host limit of 64 MiB", "QelPng",
       [] { return ApngFrames(4096, 4096, 4096, 4096, 3); }, 0, 3, k64MiB},
  };
}

TAnimatedOutcome DecodeAnimated(const TAnimatedHostileFile& file, const std::vector<uint8_t>& data) {
  // Loaded on the first call and kept for the process. Choosing the bundle before the counts are
  // taken keeps its loading out of them.
  static PluginBundle sGif(BuiltBundlePath("QelGif"));
  PluginBundle& bundle = std::string(file.bundle) == "QelGif" ? sGif : PngBundle();
  const SInt64 limit = QelGetGWorldByteLimit();
  if (file.gworldByteLimit > 0) QelSetGWorldByteLimit(file.gworldByteLimit);
  const TAllCounts before = AllLiveCounts();
  TAnimatedOutcome outcome;
  {
    // The host lives in this inner block so that it is gone before the counts are compared.
    TestHost host(data);
    QelPluginRef object = nullptr;
    outcome.made = bundle.MakeNewObject(bundle.bundle, TestHost::Calls(), 0, 0, "", "", &object);
    if (outcome.made == noErr) {
      host.Attach(object);
      outcome.decoded = bundle.DecodeObject(object);
      outcome.renderingDone = host.renderingDone;
      outcome.gotRects = host.gotRects;
      SInt16 count = 0;
      // Asked also after a failed decode: the frame bombs expect an error together with the frames
      // decoded until then.
      bundle.CountObjectFrames(object, &count);
      outcome.frames = count;
      // The last rectangle the host got stands for the image. With none, the empty one makes a
      // frame of any size count as outside.
      const Rect screen = host.gotRects.empty() ? Rect{0, 0, 0, 0} : host.gotRects.back();
      for (SInt16 k = 0; k < count; ++k) {
        QelPluginFrameInfo info{};
        if (bundle.GetObjectFrameInfo(object, k, &info) != noErr) continue;
        const Rect& r = info.bounds;
        if (r.top < screen.top || r.left < screen.left || r.bottom > screen.bottom || r.right > screen.right)
          outcome.framesInside = false;
        const int64_t pixels = int64_t{r.bottom - r.top} * (r.right - r.left);
        // A 256 x 256 frame at depth 8 counts 65536 bytes, and 131072 more with a mask. Padding of
        // rows is not counted.
        outcome.frameBytes += pixels * info.depth / 8 + (info.hasMask ? pixels * 2 : 0);
      }
      bundle.FreeObject(object);
    }
  }
  outcome.leftNothing = AllLiveCounts() == before;
  // The limit is not part of the host object, so it would otherwise carry over to the next file.
  QelSetGWorldByteLimit(limit);
  return outcome;
}
