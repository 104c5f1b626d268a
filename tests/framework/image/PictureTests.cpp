// Picture recording and export: the bytes the platform records for a copy (opcodes, header,
// packing, alignment), what is and is not recorded, and GetData's picture of a frame: its
// first word, its failures, and a mask left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <qelplatform/MacMemory.h>

#include "ImageTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Be16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& out, uint32_t v) {
  Be16(out, v >> 16);
  Be16(out, v & 0xFFFF);
}
void BeRect(Bytes& out, const Rect& r) {
  for (SInt16 v : {r.top, r.left, r.bottom, r.right}) Be16(out, static_cast<uint16_t>(v));
}
void Append(Bytes& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

Bytes HandleBytes(Handle h) {
  const auto* p = reinterpret_cast<const uint8_t*>(*h);
  return Bytes(p, p + GetHandleSize(h));
}

// What every picture of ours begins with, from the frame on (the size word left out).
Bytes Opening(const Rect& frame) {
  Bytes b;
  BeRect(b, frame);
  Append(b, {0x00, 0x11, 0x02, 0xFF});              // version 2
  Append(b, {0x0C, 0x00, 0xFF, 0xFE, 0x00, 0x00});  // extended version 2 header
  Be32(b, 0x00480000);                              // 72 dpi
  Be32(b, 0x00480000);
  BeRect(b, frame);
  Be32(b, 0);
  Append(b, {0x00, 0x01, 0x00, 0x0A});  // clip region: 10 bytes, a rectangle
  BeRect(b, frame);
  return b;
}

// The pixel map part of a DirectBitsRect record of a 16-bit map.
Bytes Direct16Header(const Rect& bounds, uint16_t rowBytes) {
  Bytes b;
  Append(b, {0x00, 0x9A});
  Be32(b, 0x000000FF);
  Be16(b, 0x8000 | rowBytes);
  BeRect(b, bounds);
  Be16(b, 0);  // version
  Be16(b, 3);  // packed by pixel
  Be32(b, 0);  // pack size
  Be32(b, 0x00480000);
  Be32(b, 0x00480000);
  Be16(b, 16);  // RGB direct
  Be16(b, 16);  // pixel size
  Be16(b, 3);   // components
  Be16(b, 5);   // bits each
  Be32(b, 0);
  Be32(b, 0);
  Be32(b, 0);
  BeRect(b, bounds);  // source
  BeRect(b, bounds);  // destination
  Be16(b, 64);        // mode
  return b;
}

// Records, in a picture framed by `frame`, one copy from `source` into `world`, which is the
// current port while it is recorded; returns the picture (null when it could not be opened).
PicHandle RecordCopy(const BitMap* source, GWorldPtr world, const Rect& frame, const Rect& sourceRect,
                     const Rect& destRect) {
  CGrafPtr port;
  GDHandle device;
  GetGWorld(&port, &device);
  SetGWorld(world, nullptr);
  PicHandle pic = OpenPicture(&frame);
  if (pic != nullptr) {
    CopyBits(source, reinterpret_cast<const BitMap*>(*GetGWorldPixMap(world)), &sourceRect, &destRect, ditherCopy,
             nullptr);
    ClosePicture();
  }
  SetGWorld(port, device);
  return pic;
}

// Records one copy of the whole world onto itself, as GetData does, and returns the picture.
PicHandle RecordSelfCopy(GWorldPtr world) {
  PixMapHandle pm = GetGWorldPixMap(world);
  const Rect bounds = (*pm)->bounds;
  return RecordCopy(reinterpret_cast<const BitMap*>(*pm), world, bounds, bounds, bounds);
}

GWorldPtr World16(const Rect& bounds, const std::vector<uint16_t>& pixels) {
  GWorldPtr world = nullptr;
  EXPECT_EQ(NewGWorld(&world, 16, &bounds, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(world);
  const int w = bounds.right - bounds.left;
  for (size_t i = 0; i < pixels.size(); ++i)
    SetPixel16(pm, bounds.left + static_cast<int>(i) % w, bounds.top + static_cast<int>(i) / w, pixels[i]);
  return world;
}

uint16_t NativeSizeWord(Handle h) {
  uint16_t word;
  std::memcpy(&word, *h, 2);
  return word;
}

const uint16_t kR = 0x7C00, kG = 0x03E0, kB = 0x001F, kW = 0x7FFF, kK = 0x0000, kGrey = 0x4210;

}  // namespace

// Rows under 8 bytes are stored as they are.
TEST(PictureRecording, TinyDirectPictureByteForByte) {
  const Rect bounds = {0, 0, 2, 3};
  GWorldPtr world = World16(bounds, {kR, kG, kB, kW, kK, kGrey});
  PicHandle pic = RecordSelfCopy(world);
  ASSERT_NE(pic, nullptr);
  Handle h = reinterpret_cast<Handle>(pic);

  Bytes expected = Opening(bounds);
  const Bytes record = Direct16Header(bounds, 6);
  expected.insert(expected.end(), record.begin(), record.end());
  Append(expected, {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x7F, 0xFF, 0x00, 0x00, 0x42, 0x10});
  Append(expected, {0x00, 0xFF});

  const Bytes got = HandleBytes(h);
  ASSERT_EQ(got.size(), expected.size() + 2);
  EXPECT_EQ(NativeSizeWord(h), got.size()) << "the size word is kept in this machine's order";
  EXPECT_EQ(Bytes(got.begin() + 2, got.end()), expected);
  KillPicture(pic);
  DisposeGWorld(world);
}

// Longer rows are packed a pixel at a time, with a byte count, and padded to an even length
// so that the end opcode stays word-aligned; rows over 250 bytes give a word count.
TEST(PictureRecording, PackedRowsCountsAndAlignment) {
  {
    const Rect bounds = {0, 0, 1, 5};
    GWorldPtr world = World16(bounds, {kR, kR, kR, kG, kB});
    PicHandle pic = RecordSelfCopy(world);
    ASSERT_NE(pic, nullptr);
    const Bytes got = HandleBytes(reinterpret_cast<Handle>(pic));
    const size_t data = 2 + Opening(bounds).size() + Direct16Header(bounds, 10).size();
    const Bytes tail(got.begin() + static_cast<long>(data), got.end());
    // count 8; a run of three reds; two literal pixels; a pad byte; the end opcode.
    EXPECT_EQ(tail, (Bytes{0x08, 0xFE, 0x7C, 0x00, 0x01, 0x03, 0xE0, 0x00, 0x1F, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(got.size() % 2, 0u);
    KillPicture(pic);
    DisposeGWorld(world);
  }
  {
    const Rect bounds = {0, 0, 1, 126};  // 252 bytes a row
    GWorldPtr world = World16(bounds, std::vector<uint16_t>(126, kB));
    PicHandle pic = RecordSelfCopy(world);
    ASSERT_NE(pic, nullptr);
    const Bytes got = HandleBytes(reinterpret_cast<Handle>(pic));
    const size_t data = 2 + Opening(bounds).size() + Direct16Header(bounds, 252).size();
    const Bytes tail(got.begin() + static_cast<long>(data), got.end());
    EXPECT_EQ(tail, (Bytes{0x00, 0x03, 0x83, 0x00, 0x1F, 0x00, 0x00, 0xFF}));
    KillPicture(pic);
    DisposeGWorld(world);
  }
}

// An indexed source gives PackBitsRect with its colour table and its indices.
TEST(PictureRecording, IndexedSourceCarriesItsColorTable) {
  const Rect bounds = {0, 0, 1, 3};
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorld(&world, 8, &bounds, nullptr, nullptr, 0), noErr);
  PixMapHandle pm = GetGWorldPixMap(world);
  auto* row = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm));
  row[0] = 0;
  row[1] = 5;
  row[2] = 255;
  PicHandle pic = RecordSelfCopy(world);
  ASSERT_NE(pic, nullptr);
  const Bytes got = HandleBytes(reinterpret_cast<Handle>(pic));
  const size_t at = 2 + Opening(bounds).size();
  ASSERT_GT(got.size(), at + 2 + 46 + 8 + 256 * 8 + 18 + 4);
  EXPECT_EQ(got[at], 0x00);
  EXPECT_EQ(got[at + 1], 0x98);
  EXPECT_EQ(got[at + 2], 0x80);  // a pixel map, 4 bytes a row
  EXPECT_EQ(got[at + 3], 0x04);
  EXPECT_EQ(got[at + 2 + 28], 0x00);  // pixel size 8
  EXPECT_EQ(got[at + 2 + 29], 0x08);
  const size_t table = at + 2 + 46;
  EXPECT_EQ(got[table + 6], 0x00);  // 256 entries
  EXPECT_EQ(got[table + 7], 0xFF);
  const CTabHandle ct = (*pm)->pmTable;
  const ColorSpec* entries = reinterpret_cast<const ColorSpec*>(reinterpret_cast<const char*>(*ct) + 8);
  const size_t entry5 = table + 8 + 5 * 8;
  EXPECT_EQ(got[entry5 + 1], 5);
  EXPECT_EQ(got[entry5 + 2] << 8 | got[entry5 + 3], entries[5].rgb.red);
  EXPECT_EQ(got[entry5 + 6] << 8 | got[entry5 + 7], entries[5].rgb.blue);
  const size_t data = table + 8 + 256 * 8 + 18;
  EXPECT_EQ(Bytes(got.begin() + static_cast<long>(data), got.end()), (Bytes{0, 5, 255, 0, 0x00, 0xFF}));
  KillPicture(pic);
  DisposeGWorld(world);
}

// A pixel map of an indexed depth without a table of its own is drawn through the standard
// table of its depth; the picture of the copy must carry those same colours.
TEST(PictureRecording, IndexedSourceWithoutTableCarriesTheStandardColors) {
  struct Case {
    SInt16 depth;
    uint8_t firstByte;  // the first pixel's index in the high bits
    int index;
  };
  for (const Case& c : {Case{8, 5, 5}, Case{4, 0x60, 6}, Case{2, 0x40, 1}}) {
    SCOPED_TRACE(c.depth);
    uint8_t pixels[4] = {c.firstByte, 0, 0, 0};
    PixMap source{};
    source.baseAddr = reinterpret_cast<Ptr>(pixels);
    source.rowBytes = static_cast<SInt16>(0x8000 | 4);
    source.bounds = Rect{0, 0, 1, 1};
    source.pixelSize = c.depth;
    source.cmpCount = 1;
    source.cmpSize = c.depth;
    const Rect bounds = {0, 0, 1, 1};
    GWorldPtr world = World16(bounds, {kK});
    PicHandle pic = RecordCopy(reinterpret_cast<const BitMap*>(&source), world, bounds, bounds, bounds);
    ASSERT_NE(pic, nullptr);
    PixMapHandle pm = GetGWorldPixMap(world);

    CTabHandle standard = GetCTable(c.depth);
    ASSERT_NE(standard, nullptr);
    const RGBColor want = reinterpret_cast<const ColorSpec*>(reinterpret_cast<const char*>(*standard) + 8)[c.index].rgb;
    const uint16_t drawn = Pixel16At(pm, 0, 0);
    EXPECT_EQ(drawn, static_cast<uint16_t>((want.red >> 11) << 10 | (want.green >> 11) << 5 | (want.blue >> 11)))
        << "the copy draws the standard colour";
    const Bytes got = HandleBytes(reinterpret_cast<Handle>(pic));
    const size_t table = 2 + Opening(bounds).size() + 2 + 46;
    ASSERT_GT(got.size(), table + 8 + (static_cast<size_t>(c.index) + 1) * 8);
    EXPECT_EQ(got[table + 7], (1 << c.depth) - 1);
    const size_t entry = table + 8 + static_cast<size_t>(c.index) * 8;
    EXPECT_EQ(got[entry + 2] << 8 | got[entry + 3], want.red);
    EXPECT_EQ(got[entry + 4] << 8 | got[entry + 5], want.green);
    EXPECT_EQ(got[entry + 6] << 8 | got[entry + 7], want.blue);
    DisposeCTable(standard);
    KillPicture(pic);
    DisposeGWorld(world);
  }
}

// A table that gives fewer colours than the depth has values (none at all, here) draws the
// missing ones black; the picture carries a colour for every value, the ones the copy drew,
// and reads nothing beyond the table's own entries.
TEST(PictureRecording, ShortColorTableIsRecordedAsDrawn) {
  Handle tableHandle = NewHandleClear(8);
  ASSERT_NE(tableHandle, nullptr);
  auto* table = reinterpret_cast<ColorTable*>(*tableHandle);
  table->ctSize = -1;                   // no entries
  uint8_t pixels[4] = {0x40, 0, 0, 0};  // the first 2-bit pixel is value 1
  PixMap source{};
  source.baseAddr = reinterpret_cast<Ptr>(pixels);
  source.rowBytes = static_cast<SInt16>(0x8000 | 4);
  source.bounds = Rect{0, 0, 1, 1};
  source.pixelSize = 2;
  source.cmpCount = 1;
  source.cmpSize = 2;
  source.pmTable = reinterpret_cast<CTabHandle>(tableHandle);
  const Rect bounds = {0, 0, 1, 1};
  GWorldPtr world = World16(bounds, {kW});
  PicHandle pic = RecordCopy(reinterpret_cast<const BitMap*>(&source), world, bounds, bounds, bounds);
  ASSERT_NE(pic, nullptr);
  PixMapHandle pm = GetGWorldPixMap(world);
  EXPECT_EQ(Pixel16At(pm, 0, 0), kK) << "a value beyond the table draws black";
  const Bytes got = HandleBytes(reinterpret_cast<Handle>(pic));
  const size_t at = 2 + Opening(bounds).size() + 2 + 46;
  ASSERT_GT(got.size(), at + 8 + 4 * 8);
  EXPECT_EQ(got[at + 6] << 8 | got[at + 7], 3) << "four values, four colours";
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const size_t entry = at + 8 + i * 8;
    EXPECT_EQ(got[entry + 1], i);
    EXPECT_EQ(Bytes(got.begin() + static_cast<long>(entry) + 2, got.begin() + static_cast<long>(entry) + 8),
              Bytes(6, 0));
  }
  KillPicture(pic);
  DisposeGWorld(world);
  DisposeHandle(tableHandle);
}

TEST(PictureRecording, OnlyCopiesIntoTheRecordingPortAreRecorded) {
  const Rect bounds = {0, 0, 2, 2};
  GWorldPtr recorded = World16(bounds, {kR, kG, kB, kW});
  GWorldPtr other = World16(bounds, {kK, kK, kK, kK});
  CGrafPtr port;
  GDHandle device;
  GetGWorld(&port, &device);
  SetGWorld(recorded, nullptr);
  PicHandle pic = OpenPicture(&bounds);
  ASSERT_NE(pic, nullptr);
  const Size empty = GetHandleSize(reinterpret_cast<Handle>(pic));
  const BitMap* rec = reinterpret_cast<const BitMap*>(*GetGWorldPixMap(recorded));
  const BitMap* oth = reinterpret_cast<const BitMap*>(*GetGWorldPixMap(other));
  CopyBits(rec, oth, &bounds, &bounds, ditherCopy, nullptr);  // into another world: not recorded
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(pic)), empty);
  EXPECT_EQ(Pixel16At(GetGWorldPixMap(other), 0, 0), kR) << "the copy itself still happens";
  CopyBits(oth, rec, &bounds, &bounds, ditherCopy, nullptr);
  const Size one = GetHandleSize(reinterpret_cast<Handle>(pic));
  EXPECT_GT(one, empty);
  ClosePicture();
  CopyBits(oth, rec, &bounds, &bounds, ditherCopy, nullptr);  // closed: not recorded
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(pic)), one);
  SetGWorld(port, device);
  KillPicture(pic);
  DisposeGWorld(recorded);
  DisposeGWorld(other);
}

// A copy that draws nothing (an empty or inverted destination, a mode that is not a copy)
// leaves the picture as it was: a reader must not draw what the port never showed.
TEST(PictureRecording, CopiesThatDrawNothingAreNotRecorded) {
  struct Case {
    const char* what;
    Rect dst;
    SInt16 mode;
  };
  const Rect bounds = {0, 0, 2, 2};
  for (const Case& c :
       {Case{"empty destination", {0, 0, 0, 2}, ditherCopy}, Case{"inverted destination", {2, 2, 0, 0}, srcCopy},
        Case{"destination inverted across", {0, 2, 2, -30000}, ditherCopy}, Case{"not a copy mode", {0, 0, 2, 2}, 1}}) {
    SCOPED_TRACE(c.what);
    GWorldPtr recorded = World16(bounds, {kK, kK, kK, kK});
    GWorldPtr other = World16(bounds, {kR, kG, kB, kW});
    CGrafPtr port;
    GDHandle device;
    GetGWorld(&port, &device);
    SetGWorld(recorded, nullptr);
    PicHandle pic = OpenPicture(&bounds);
    ASSERT_NE(pic, nullptr);
    const Size empty = GetHandleSize(reinterpret_cast<Handle>(pic));
    CopyBits(reinterpret_cast<const BitMap*>(*GetGWorldPixMap(other)),
             reinterpret_cast<const BitMap*>(*GetGWorldPixMap(recorded)), &bounds, &c.dst, c.mode, nullptr);
    ClosePicture();
    SetGWorld(port, device);
    EXPECT_EQ(Pixel16At(GetGWorldPixMap(recorded), 0, 0), kK) << "nothing is drawn";
    EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(pic)), empty) << "so nothing is recorded";
    KillPicture(pic);
    DisposeGWorld(recorded);
    DisposeGWorld(other);
  }
}

// A scaled copy of a source rectangle that reaches beyond the source is recorded onto the
// destination pixels the copy itself drew, not a rectangle a column or row short or long.
TEST(PictureRecording, ClippedScaledCopyIsRecordedWhereItWasDrawn) {
  struct Case {
    const char* what;
    Rect srcBounds, srcRect, dstRect;
  };
  for (const Case& c : {Case{"right edge", {0, 0, 2, 2}, {0, 0, 2, 3}, {0, 0, 5, 10}},
                        Case{"left edge", {0, 1, 2, 3}, {0, 0, 2, 3}, {0, 0, 5, 10}},
                        Case{"bottom edge", {0, 0, 2, 4}, {0, 0, 3, 4}, {0, 0, 10, 7}},
                        Case{"shrunk", {0, 0, 5, 5}, {0, 0, 7, 7}, {0, 0, 3, 3}},
                        Case{"both sides", {3, 3, 6, 6}, {0, 0, 9, 9}, {2, 2, 13, 13}}}) {
    SCOPED_TRACE(c.what);
    const int sw = c.srcBounds.right - c.srcBounds.left, sh = c.srcBounds.bottom - c.srcBounds.top;
    GWorldPtr source = World16(c.srcBounds, std::vector<uint16_t>(static_cast<size_t>(sw * sh), kR));
    const Rect portBounds = {0, 0, 16, 16};
    GWorldPtr recorded = World16(portBounds, std::vector<uint16_t>(256, kK));
    PicHandle pic = RecordCopy(reinterpret_cast<const BitMap*>(*GetGWorldPixMap(source)), recorded, portBounds,
                               c.srcRect, c.dstRect);
    ASSERT_NE(pic, nullptr);
    PixMapHandle pm = GetGWorldPixMap(recorded);

    Rect drawn = {16, 16, 0, 0};
    for (int v = 0; v < 16; ++v) {
      for (int h = 0; h < 16; ++h) {
        if (Pixel16At(pm, h, v) != kR) continue;
        drawn.top = std::min<SInt16>(drawn.top, static_cast<SInt16>(v));
        drawn.left = std::min<SInt16>(drawn.left, static_cast<SInt16>(h));
        drawn.bottom = std::max<SInt16>(drawn.bottom, static_cast<SInt16>(v + 1));
        drawn.right = std::max<SInt16>(drawn.right, static_cast<SInt16>(h + 1));
      }
    }
    const Bytes got = HandleBytes(reinterpret_cast<Handle>(pic));
    const size_t dstAt = 2 + Opening(portBounds).size() + 52 + 8;
    ASSERT_GT(got.size(), dstAt + 8);
    ASSERT_EQ(got[dstAt - 59], 0x9A) << "one direct record";
    auto at = [&](size_t i) { return static_cast<SInt16>(got[dstAt + 2 * i] << 8 | got[dstAt + 2 * i + 1]); };
    EXPECT_EQ(at(0), drawn.top);
    EXPECT_EQ(at(1), drawn.left);
    EXPECT_EQ(at(2), drawn.bottom);
    EXPECT_EQ(at(3), drawn.right);
    KillPicture(pic);
    DisposeGWorld(recorded);
    DisposeGWorld(source);
  }
}

TEST(PictureRecording, RefusalsLeaveNothingBehind) {
  StAllocationFailureOff off;
  const Rect bounds = {0, 0, 2, 2};
  GWorldPtr world = World16(bounds, {kR, kG, kB, kW});
  const LiveCounts before;
  QelFailAllocationAfter(1);
  EXPECT_EQ(RecordSelfCopy(world), nullptr) << "OpenPicture is a counted allocation";
  EXPECT_EQ(LiveCounts(), before);
  QelClearAllocationFailure();

  CGrafPtr port;
  GDHandle device;
  GetGWorld(&port, &device);
  SetGWorld(nullptr, nullptr);
  EXPECT_EQ(OpenPicture(&bounds), nullptr) << "no current port";
  SetGWorld(port, device);
  KillPicture(nullptr);
  EXPECT_EQ(LiveCounts(), before);
  DisposeGWorld(world);
}

// ---- GetData ----

namespace {

// An image of one 16-bit frame with the given pixels, optionally with a mask.
void MakeFrame(TestImage& image, const Rect& bounds, const std::vector<uint16_t>& pixels, UInt16 maskDepth = 0) {
  SInt16 index;
  ASSERT_EQ(image.AddNewFrame(bounds, 16, nullptr, maskDepth, index), noErr);
  PixMapHandle pm = GetGWorldPixMap(image.GetFrameGWorld(index));
  const int w = bounds.right - bounds.left;
  for (size_t i = 0; i < pixels.size(); ++i)
    SetPixel16(pm, static_cast<int>(i) % w, static_cast<int>(i) / w, pixels[i]);
}

}  // namespace

TEST(PictureExport, GetDataGivesAStandardPictureOfTheFrame) {
  TestImage image;
  const Rect bounds = {0, 0, 2, 3};
  MakeFrame(image, bounds, {kR, kG, kB, kW, kK, kGrey});
  UInt32 type = 0;
  Handle data = nullptr;
  image.GetData(type, &data);
  EXPECT_EQ(type, QEL_FOURCC('P', 'I', 'C', 'T'));
  ASSERT_NE(data, nullptr);
  const Bytes got = HandleBytes(data);
  ASSERT_EQ(got.size(), 136u);
  EXPECT_EQ(got[0], 0x00) << "after the exchange the size word is high byte first";
  EXPECT_EQ(got[1], 0x88);
  Bytes expected = Opening(bounds);
  const Bytes record = Direct16Header(bounds, 6);
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(Bytes(got.begin() + 2, got.begin() + 2 + static_cast<long>(expected.size())), expected);
  DisposeHandle(data);
}

TEST(PictureExport, MaskIsNotPartOfThePicture) {
  const Rect bounds = {0, 0, 2, 3};
  const std::vector<uint16_t> pixels = {kR, kG, kB, kW, kK, kGrey};
  TestImage plain, masked;
  MakeFrame(plain, bounds, pixels);
  MakeFrame(masked, bounds, pixels, 16);  // the new mask hides every pixel
  ASSERT_EQ(Pixel16At(GetGWorldPixMap(masked.GetFrameMaskGWorld(0)), 0, 0), 0x7FFF);
  UInt32 type;
  Handle a = nullptr, b = nullptr;
  plain.GetData(type, &a);
  masked.GetData(type, &b);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(HandleBytes(a), HandleBytes(b));
  DisposeHandle(a);
  DisposeHandle(b);
}

TEST(PictureExport, GetDataWithoutAPictureToGive) {
  StAllocationFailureOff off;
  TestImage image;
  UInt32 type = 0;
  Handle data = reinterpret_cast<Handle>(&type);  // a value that must stay
  image.GetData(type, &data);                     // no frame
  EXPECT_EQ(type, QEL_FOURCC('P', 'I', 'C', 'T'));
  EXPECT_EQ(data, reinterpret_cast<Handle>(&type));

  MakeFrame(image, {0, 0, 4, 4}, {});
  const LiveCounts before;
  type = 0;
  image.GetData(type, nullptr);  // only the type
  EXPECT_EQ(type, QEL_FOURCC('P', 'I', 'C', 'T'));
  EXPECT_EQ(LiveCounts(), before);

  image.fCurFrame = 1;  // beyond the list
  OSErr thrown = noErr;
  try {
    image.GetData(type, &data);
  } catch (OSErr e) {
    thrown = e;
  }
  EXPECT_EQ(thrown, paramErr);
  image.fCurFrame = 0;

  // The picture cannot be opened, or cannot grow to hold the copy: no picture, nothing left.
  for (SInt32 n : {1, 2}) {
    data = reinterpret_cast<Handle>(&type);
    QelFailAllocationAfter(n);
    image.GetData(type, &data);
    QelClearAllocationFailure();
    EXPECT_EQ(data, nullptr) << "allocation " << n;
    EXPECT_EQ(LiveCounts(), before) << "allocation " << n;
  }

  image.SetFrameGWorld(0, nullptr);
  data = reinterpret_cast<Handle>(&type);
  image.GetData(type, &data);
  EXPECT_EQ(data, nullptr) << "a frame without a world gives no picture";
}
