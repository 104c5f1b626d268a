// QelPpm: a small third-party decoder bundle over the Qel framework, for binary PPM images
// ("P6": a text header "P6 WIDTH HEIGHT MAXVAL", then the RGB samples row by row, one byte
// each when MAXVAL is below 256, else two, most significant first).
//
// It shows what every decoder does: recognise its data, report the size, add a frame and
// write each row into it through the frame writer (image/QelFrameWriter.h), report each row,
// and throw a code when the data are bad or end early. The framework does the rest (drawing,
// scaling, drag, export, the C boundary).
// Its samples are sRGB content, corrected for the host's display gamma by the frame writer
// (nothing at all on an sRGB screen), as every decoder but PNG's is.
#include <cstdint>
#include <vector>

#include "datasource/QelDataSource.h"
#include "image/QelFrameWriter.h"
#include "image/QelImagePlugin.h"
#include "plugin/QelErrors.h"

namespace {

class QelPpmPlugin : public QelImagePlugin {
 public:
  explicit QelPpmPlugin(CFBundleRef bundle) : QelImagePlugin(bundle) {}

  // "P6" and a white-space byte at the read offset; the offset does not move.
  Boolean CanHandleData(const char*, const char*) override {
    unsigned char head[3] = {};
    SInt32 count = 3;
    fDataSource->ReadAvailableBytes(&count, head, 0);
    return count == 3 && head[0] == 'P' && head[1] == '6' && IsSpace(head[2]);
  }

  // Outcomes: 0; 1207 when the samples end early (the rows before stay), 1208 when the data
  // end inside the header; 1206 for a header that is not a P6 header of a size from 1 x 1 to
  // 32767 x 32767 (thrown as 1202, which ConvertError makes 1206 while no frame exists);
  // -108 when the frame cannot be made, 1206 when its rows are too long for the pixel
  // writers (the frame writer's 1202).
  void Render() override {
    SkipHeaderByte('P');
    SkipHeaderByte('6');
    const SInt32 width = ReadHeaderNumber();
    const SInt32 height = ReadHeaderNumber();
    const SInt32 maxValue = ReadHeaderNumber();
    if (width < 1 || width > 32767 || height < 1 || height > 32767 || maxValue < 1 || maxValue > 65535)
      qel::Throw(kQelErrDecodeFailed);
    // One white-space byte ends the header; the samples follow.
    if (!IsSpace(NextHeaderByte())) qel::Throw(kQelErrDecodeFailed);

    const Rect bounds = {0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    SetDisplayRect(bounds);  // tells the host the size
    TFrameSpec frameSpec;    // one 16-bit frame of the image's size at (0, 0)
    frameSpec.fWidth = bounds.right;
    frameSpec.fHeight = bounds.bottom;
    StFrameWriter frame(*this, frameSpec);  // adds the frame; its pixels stay locked while it lives

    const SInt32 bytesPerSample = maxValue < 256 ? 1 : 2;
    std::vector<UInt8> stored(static_cast<size_t>(width) * 3 * bytesPerSample);
    std::vector<UInt8> samples(static_cast<size_t>(width) * 3);
    for (SInt32 row = 0; row < height; ++row) {
      SInt32 count = static_cast<SInt32>(stored.size());
      fDataSource->ReadAvailableBytes(&count, stored.data(), 1);
      if (count < static_cast<SInt32>(stored.size())) qel::Throw(kQelErrDataEnded);
      for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t value = bytesPerSample == 1 ? stored[i] : (uint32_t{stored[2 * i]} << 8) | stored[2 * i + 1];
        samples[i] =
            static_cast<UInt8>((value * 255 + static_cast<uint32_t>(maxValue) / 2) / static_cast<uint32_t>(maxValue));
      }
      frame.WriteRGBRow(static_cast<SInt16>(row), samples.data(), width, 3);
      frame.ReportRows(static_cast<SInt16>(row), static_cast<SInt16>(row + 1));
    }
  }

 private:
  static bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  // A block read: at the end of the data it brings nothing (a typed read such as ReadUChar
  // would throw 1200 instead), and the end is reported as the data ending: 1207, which
  // ConvertError makes 1208 while no frame exists.
  unsigned char NextHeaderByte() {
    unsigned char c = 0;
    SInt32 count = 1;
    fDataSource->ReadAvailableBytes(&count, &c, 1);
    if (count != 1) qel::Throw(kQelErrDataEnded);
    return c;
  }

  void SkipHeaderByte(unsigned char expected) {
    if (NextHeaderByte() != expected) qel::Throw(kQelErrDecodeFailed);
  }

  // Skips white space and comments (from '#' to the end of the line), then reads a decimal
  // number, leaving the read offset on the byte after it.
  SInt32 ReadHeaderNumber() {
    unsigned char c = NextHeaderByte();
    while (IsSpace(c) || c == '#') {
      if (c == '#')
        while (c != '\n' && c != '\r') c = NextHeaderByte();
      c = NextHeaderByte();
    }
    if (c < '0' || c > '9') qel::Throw(kQelErrDecodeFailed);
    SInt32 value = 0;
    for (;;) {
      value = value * 10 + (c - '0');
      if (value > 65535) qel::Throw(kQelErrDecodeFailed);
      unsigned char next = 0;
      SInt32 count = 1;
      fDataSource->ReadAvailableBytes(&count, &next, 0);
      if (count != 1 || next < '0' || next > '9') return value;
      c = NextHeaderByte();
    }
  }
};

}  // namespace

// The framework's factory: the entry points make every object of this bundle through it.
QelPlugin* MakeNewPlugin(CFBundleRef bundle) { return new QelPpmPlugin(bundle); }
