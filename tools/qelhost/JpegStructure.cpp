/*
 * Walks a JPEG's markers through the byte feed, collects what its segments say into one record,
 * and prints that record. ReadJpegStructure drives the walk: it finds each marker, loads the
 * segment's body, passes it to MarkerName and AddRun for the marker list, then to ReadSegment for
 * the fields. Scan data has no length, so there the walk searches byte by byte for the next
 * marker. A walk that ends early still returns what it gathered, with the reason in `problem`.
 * PrintJpegStructure works from the finished record alone and derives colour space, subsampling
 * and coding only then.
 */
#include "JpegStructure.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ByteFeed.h"
#include "jpeg/JpegExif.h"

namespace {

// C4, C8 and CC lie inside the SOF range but are DHT, JPG and DAC, so their bodies must not be
// read as frame headers.
bool IsFrameMarker(int code) { return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC; }

// The body matters only for APPn names; for other codes an empty vector gives the same result.
std::string MarkerName(int code, const std::vector<uint8_t>& data) {
  static const char* const sFrames[16] = {"SOF0", "SOF1", "SOF2",  "SOF3",  "DHT", "SOF5",  "SOF6",  "SOF7",
                                          "JPG",  "SOF9", "SOF10", "SOF11", "DAC", "SOF13", "SOF14", "SOF15"};
  if (code >= 0xC0 && code <= 0xCF) return sFrames[code - 0xC0];
  if (code >= 0xD0 && code <= 0xD7) return "RST";
  if (code >= 0xE0 && code <= 0xEF) {
    std::string name = "APP" + std::to_string(code - 0xE0);
    // The identifier up to its zero byte, when it is short and printable.
    std::string id;
    // At most 12 characters are taken, and the next line accepts them only if a zero byte follows
    // directly. "Exif" and a zero gives "APP1 (Exif)"; a longer text is cut, fails that test and
    // leaves plain "APP1".
    for (size_t i = 0; i < data.size() && i < 12 && data[i] >= 0x20 && data[i] < 0x7F; ++i) id += char(data[i]);
    if (!id.empty() && id.size() < data.size() && data[id.size()] == 0) name += " (" + id + ")";
    return name;
  }
  switch (code) {
    case 0xD8: return "SOI";
    case 0xD9: return "EOI";
    case 0xDA: return "SOS";
    case 0xDB: return "DQT";
    case 0xDC: return "DNL";
    case 0xDD: return "DRI";
    case 0xFE: return "COM";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "FF%02X", code);
      return text;
    }
  }
}

// Only neighbours are merged, so the list keeps the file's order: DQT, DQT, SOF0, DQT becomes DQT
// x2, SOF0, DQT.
void AddRun(TJpegStructure& s, const std::string& name) {
  if (!s.markers.empty() && s.markers.back().name == name)
    ++s.markers.back().count;
  else
    s.markers.push_back({name, 1});
}

// `d` is the body without its two length bytes. Each branch tests the size before it indexes, so a
// segment that is too short leaves the fields as they were. Only the first usable frame header
// counts.
void ReadSegment(TJpegStructure& s, int code, const std::vector<uint8_t>& d) {
  if (IsFrameMarker(code) && !s.haveFrame && d.size() >= 6) {
    s.haveFrame = true;
    s.sof = code;
    s.precision = d[0];
    // Values are big-endian and height comes before width: 04 38 gives 1080.
    s.height = uint32_t(d[1]) << 8 | d[2];
    s.width = uint32_t(d[3]) << 8 | d[4];
    // Each component takes three bytes: id, sampling factors, table number. The factors share a
    // byte, so 0x22 gives h 2 and v 2. The loop also stops at the body's end, whatever count d[5]
    // claims.
    for (size_t i = 0; i < d[5] && 6 + 3 * i + 2 < d.size(); ++i)
      s.components.push_back({d[6 + 3 * i], d[7 + 3 * i] >> 4, d[7 + 3 * i] & 15});
  } else if (code == 0xDD && d.size() >= 2) {
    s.restartInterval = d[0] << 8 | d[1];
  } else if (code == 0xE0 && d.size() >= 5 && std::string(d.begin(), d.begin() + 5) == std::string("JFIF\0", 5)) {
    s.jfif = true;
  } else if (code == 0xE1 && s.orientation == 1) {
    // APP1 segments are tried until one yields something other than 1; later ones cannot overwrite
    // that.
    s.orientation = ExifOrientation(d.data(), d.size());
  } else if (code == 0xEE && d.size() >= 12 && std::string(d.begin(), d.begin() + 5) == "Adobe") {
    s.adobe = true;
    // The transform follows the five letters and six bytes of version and flags, which is why the
    // branch asks for 12 bytes.
    s.adobeTransform = d[11];
  }
}

const char* ColourSpace(const TJpegStructure& s) {
  const size_t n = s.components.size();
  if (n == 1) return "greyscale";
  if (n == 3) {
    // An Adobe marker with transform 0 outranks JFIF; component ids are consulted only when
    // neither marker is present.
    if (s.adobe && s.adobeTransform == 0) return "RGB";
    if (!s.adobe && !s.jfif && s.components[0].id == 'R' && s.components[1].id == 'G' && s.components[2].id == 'B')
      return "RGB";
    return "YCbCr";
  }
  if (n == 4)
    return s.adobe && s.adobeTransform == 2 ? "YCCK (Adobe, inverted)" : s.adobe ? "CMYK (Adobe, inverted)" : "CMYK";
  return "unknown";
}

std::string Subsampling(const TJpegStructure& s) {
  std::string factors;
  for (const TJpegComponent& c : s.components)
    factors += (factors.empty() ? "" : ", ") + std::to_string(c.h) + "x" + std::to_string(c.v);
  if (s.components.size() < 3) return factors;
  const TJpegComponent& y = s.components[0];
  const TJpegComponent& cb = s.components[1];
  // A ratio is named only if both chroma components agree and divide the luma factors evenly. The
  // zero tests must stay ahead of the remainders, which would otherwise divide by zero.
  if (cb.h != s.components[2].h || cb.v != s.components[2].v || cb.h == 0 || cb.v == 0 || y.h % cb.h || y.v % cb.v)
    return factors;
  // Factors 2x2, 1x1, 1x1 give h 2 and v 2, shown as "4:2:0 (2x2, 1x1, 1x1)". A ratio without a
  // name shows the factors alone.
  const int h = y.h / cb.h, v = y.v / cb.v;
  const char* name = h == 1 && v == 1   ? "4:4:4"
                     : h == 2 && v == 1 ? "4:2:2"
                     : h == 2 && v == 2 ? "4:2:0"
                     : h == 1 && v == 2 ? "4:4:0"
                     : h == 4 && v == 1 ? "4:1:1"
                     : h == 4 && v == 2 ? "4:1:0"
                                        : "";
  return *name ? std::string(name) + " (" + factors + ")" : factors;
}

// Reads the coding from the bits of the frame code: 0xCA has low bits 2 and is above 0xC8, so
// "progressive, arithmetic"; 0xC5 has low bits 1 and bit 2 set, so "extended sequential, Huffman,
// differential".
std::string Coding(int sof) {
  const bool arithmetic = sof >= 0xC8;
  const int kind = sof & 3;  // 0 baseline/extended, 1 extended, 2 progressive, 3 lossless
  std::string text = sof == 0xC0 ? "baseline"
                     : kind == 2 ? "progressive"
                     : kind == 3 ? "lossless"
                                 : "extended sequential";
  text += arithmetic ? ", arithmetic" : ", Huffman";
  if ((sof & 4) != 0) text += ", differential";
  return text;
}

const char* OrientationName(int o) {
  static const char* const sNames[9] = {"",
                                        "1 (as stored)",
                                        "2 (mirrored left to right)",
                                        "3 (turned 180 degrees)",
                                        "4 (mirrored top to bottom)",
                                        "5 (mirrored along the main diagonal)",
                                        "6 (turned 90 degrees clockwise to show)",
                                        "7 (mirrored along the other diagonal)",
                                        "8 (turned 90 degrees anticlockwise to show)"};
  // Values outside 1 to 8 are shown as 1, which also keeps the index inside the table.
  return o >= 1 && o <= 8 ? sNames[o] : sNames[1];
}

}  // namespace

TJpegStructure ReadJpegStructure(TByteFeed& feed) {
  TJpegStructure s;
  // The input is read as far as the walk goes, up to EOI: an input that goes on after the
  // image (a pipe that never ends) is not read to its end.
  feed.Fill(3);
  uint8_t head[3];
  if (feed.Read(0, head, 3) != 3 || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return s;
  s.isJpeg = true;
  AddRun(s, "SOI");
  // Offset 2 is the FF already checked above, so the walk starts on a marker.
  int64_t offset = 2;
  // The walk reads byte by byte through the scans' data: it is served from a window of the
  // input, read 64 KiB at a time, not with a read of the input for every byte.
  std::vector<uint8_t> window(64 * 1024);
  int64_t windowStart = 0, windowBytes = 0;
  auto byteAt = [&](int64_t at) {
    if (at < windowStart || at >= windowStart + windowBytes) {
      // What has arrived, waiting only for the byte asked: a writer that pauses after the
      // image is not waited for.
      feed.FillSome(at, at + static_cast<int64_t>(window.size()));
      windowStart = at;
      // A failed read counts as no bytes, so the lookup below returns -1, the sign for the end of
      // the data.
      windowBytes = std::max<int64_t>(0, feed.Read(at, window.data(), static_cast<int64_t>(window.size())));
    }
    return at < windowStart + windowBytes ? int(window[static_cast<size_t>(at - windowStart)]) : -1;
  };
  bool inScan = false;
  while (byteAt(offset) >= 0) {
    const int b = byteAt(offset);
    if (b != 0xFF) {
      if (!inScan) {
        // Only the first byte of a stray run is noted, because inScan is set with it. The note
        // survives if EOI is reached.
        s.problem = "bytes outside a segment at byte " + std::to_string(offset);
        inScan = true;  // read on to the next marker, as decoders do
      }
      ++offset;
      continue;
    }
    // Fill bytes advance `offset` to the last FF: for FF FF D9 it moves on by one, so adding 2
    // later lands just after D9.
    int code = byteAt(offset + 1);
    while (code == 0xFF) code = byteAt(++offset + 1);  // fill bytes
    if (code < 0) break;
    // Inside a scan, FF 00 stands for a data byte FF, and the restart markers carry no length.
    // Taking either for a segment would read scan data as a length.
    if (inScan && (code == 0x00 || (code >= 0xD0 && code <= 0xD7))) {
      if (code != 0x00) AddRun(s, "RST");
      offset += 2;
      continue;
    }
    inScan = false;
    offset += 2;
    if (code == 0xD9) {
      AddRun(s, "EOI");
      return s;
    }
    const int hi = byteAt(offset), lo = byteAt(offset + 1);
    if (hi < 0 || lo < 0) break;
    const int64_t length = hi << 8 | lo;
    // The length counts its own two bytes: 00 43 means 67, a body of 65. Anything below 2 would
    // make the size of `data` wrap to a huge number.
    if (length < 2) {
      s.problem = "a damaged segment length at byte " + std::to_string(offset);
      return s;
    }
    std::vector<uint8_t> data(static_cast<size_t>(length - 2));
    feed.Fill(offset + length);
    if (feed.Read(offset + 2, data.data(), length - 2) != length - 2) {
      // The body is incomplete, so the marker is listed without an identifier and its fields are
      // not read.
      AddRun(s, MarkerName(code, {}));
      s.problem = "the data end inside a segment";
      return s;
    }
    AddRun(s, MarkerName(code, data));
    ReadSegment(s, code, data);
    offset += length;
    // Scan data starts right after the SOS header, so the flag is set once `offset` has passed
    // that header.
    if (code == 0xDA) inScan = true;
  }
  s.problem = "the data end before EOI";
  return s;
}

void PrintJpegStructure(const TJpegStructure& s) {
  if (!s.isJpeg) return;
  if (s.haveFrame) {
    std::printf("components: %zu, %d bits\n", s.components.size(), s.precision);
    std::printf("colour space: %s%s\n", ColourSpace(s), s.jfif ? ", JFIF" : "");
    std::printf("subsampling: %s\n", Subsampling(s).c_str());
    std::printf("coding: %s\n", Coding(s.sof).c_str());
  }
  std::printf("orientation: %s\n", OrientationName(s.orientation));
  if (s.restartInterval > 0)
    std::printf("restart interval: %d MCUs\n", s.restartInterval);
  else
    std::printf("restart interval: none\n");
  std::printf("markers:");
  for (size_t i = 0; i < s.markers.size(); ++i) {
    std::printf("%s %s", i == 0 ? "" : ",", s.markers[i].name.c_str());
    if (s.markers[i].count > 1) std::printf(" x%lld", static_cast<long long>(s.markers[i].count));
  }
  // The problem closes the marker list, as in "SOI, DQT x2, (the data end before EOI)".
  if (!s.problem.empty()) std::printf("%s (%s)", s.markers.empty() ? "" : ",", s.problem.c_str());
  std::printf("\n");
}
