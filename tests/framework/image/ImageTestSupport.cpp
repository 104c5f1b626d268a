/*
 * Converts test colours to and from the forms that pixel maps store, and reads and writes single
 * pixels in those maps. Pixel access goes through the map's base address, row bytes and bounds, so
 * coordinates are those of the map and not offsets from its first byte. A Window saves the current
 * port, makes its own current and puts the saved one back when destroyed, so nested windows must
 * end in reverse order of creation.
 */
#include "ImageTestSupport.h"

#include <iomanip>

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

std::ostream& operator<<(std::ostream& os, const LiveCounts& c) {
  return os << "{blocks " << c.blocks << ", worlds " << c.worlds << "}";
}

RGBColor ToRGBColor(Rgb c) {
  // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and full intensity
  // stays full.
  return {static_cast<UInt16>(c.r * 257), static_cast<UInt16>(c.g * 257), static_cast<UInt16>(c.b * 257)};
}

// For (200, 40, 90) the channels become 25, 5 and 11, giving 25600 + 160 + 11 = 25771.
uint16_t Pixel16(Rgb c) { return static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)); }

Rgb FromPixel16(uint16_t pixel) {
  // Copying the top bits into the low ones spans the full range: 31 gives 255, and 25 gives 200 +
  // 6 = 206.
  auto widen = [](unsigned c5) { return static_cast<uint8_t>(c5 << 3 | c5 >> 2); };
  return {widen((pixel >> 10) & 31), widen((pixel >> 5) & 31), widen(pixel & 31)};
}

Rgb Through16(Rgb c) { return FromPixel16(Pixel16(c)); }

namespace {

uint8_t* PixelAddress(PixMapHandle pixMap, int h, int v, int bytesPerPixel) {
  const PixMap& pm = **pixMap;
  auto* base = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pixMap));
  // Bounds need not start at 0, so the origin is subtracted before scaling by row and pixel size.
  return base + static_cast<size_t>(v - pm.bounds.top) * static_cast<size_t>(GetPixRowBytes(pixMap)) +
         static_cast<size_t>(h - pm.bounds.left) * static_cast<size_t>(bytesPerPixel);
}

}  // namespace

uint16_t Pixel16At(PixMapHandle pixMap, int h, int v) {
  const uint8_t* p = PixelAddress(pixMap, h, v, 2);
  // Pixels are stored high byte first whatever the machine's own byte order, hence the assembly by
  // bytes.
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void SetPixel16(PixMapHandle pixMap, int h, int v, uint16_t pixel) {
  uint8_t* p = PixelAddress(pixMap, h, v, 2);
  p[0] = static_cast<uint8_t>(pixel >> 8);
  p[1] = static_cast<uint8_t>(pixel);
}

Rgb PixelAt(PixMapHandle pixMap, int h, int v) {
  const int depth = (*pixMap)->pixelSize;
  if (depth == 16) return FromPixel16(Pixel16At(pixMap, h, v));
  if (depth <= 8) {
    const PixMap& pm = **pixMap;
    const auto* row = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixMap)) +
                      static_cast<size_t>(v - pm.bounds.top) * static_cast<size_t>(GetPixRowBytes(pixMap));
    const size_t bit = static_cast<size_t>(h - pm.bounds.left) * static_cast<size_t>(depth);
    // The leftmost pixel sits in the highest bits. At depth 4, h 1 starts at bit 4, so the shift
    // is 8 - 4 - 4 = 0 and the low half is taken.
    const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    // The colour entries follow the table's 8-byte header of seed, flags and size.
    const ColorSpec* entries = reinterpret_cast<const ColorSpec*>(reinterpret_cast<const char*>(*pm.pmTable) + 8);
    const RGBColor& c = entries[index].rgb;
    auto narrow = [](unsigned c16) { return static_cast<uint8_t>((c16 + 128) / 257); };
    return {narrow(c.red), narrow(c.green), narrow(c.blue)};
  }
  const uint8_t* p = PixelAddress(pixMap, h, v, 4);
  return {p[1], p[2], p[3]};
}

void Fill16(GWorldPtr world, const Rect& area, uint16_t pixel) {
  PixMapHandle pm = GetGWorldPixMap(world);
  for (int v = area.top; v < area.bottom; ++v)
    for (int h = area.left; h < area.right; ++h) SetPixel16(pm, h, v, pixel);
}

Window::Window(SInt16 width, SInt16 height, Rgb fill, SInt16 depth, Point screen) : fWidth(width), fHeight(height) {
  GetGWorld(&fSavedPort, &fSavedDevice);
  if (QelNewWindowPort(width, height, depth, screen, &fPort) != noErr) fPort = nullptr;
  MakeCurrent();
  Fill(fill);
}

Window::~Window() {
  // The saved port comes back first, so the window's port is no longer current when it is disposed
  // of.
  SetGWorld(fSavedPort, fSavedDevice);
  if (fPort != nullptr) QelDisposeWindowPort(fPort);
}

void Window::MakeCurrent() { SetGWorld(fPort, nullptr); }

// Erasing paints with the current port's back colour, so both port and colour are switched for the
// call and then restored; a test can refill a window while drawing elsewhere.
void Window::Fill(Rgb color) {
  CGrafPtr port;
  GDHandle device;
  GetGWorld(&port, &device);
  SetGWorld(fPort, nullptr);
  RGBColor back;
  GetBackColor(&back);
  const RGBColor c = ToRGBColor(color);
  RGBBackColor(&c);
  const Rect all = {0, 0, fHeight, fWidth};
  EraseRect(&all);
  RGBBackColor(&back);
  SetGWorld(port, device);
}

bool Window::OnlyChangedInside(const Rect& area, Rgb fill) const {
  for (int v = 0; v < fHeight; ++v)
    for (int h = 0; h < fWidth; ++h) {
      // Bottom and right are exclusive: a pixel at h == area.right counts as outside and must keep
      // the fill.
      const bool inside = v >= area.top && v < area.bottom && h >= area.left && h < area.right;
      if (!inside && !(At(h, v) == fill)) return false;
    }
  return true;
}
