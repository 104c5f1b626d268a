/*
 * Reads a WebP file's chunks through a byte feed and prints a summary. ReadWebPStructure checks
 * the RIFF header and bounds the walk by the RIFF size and the data at hand; Walk then counts
 * chunks, gathers size, alpha and coding, and calls itself for the chunks inside an animation
 * frame. Both levels fill the same structure, which PrintWebPStructure prints.
 */
#include "WebPStructure.h"

#include <cstdio>
#include <cstring>

#include "ByteFeed.h"

namespace {

uint32_t Little32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t Little24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

void Count(std::vector<TPngChunkRun>& chunks, const std::string& type, int64_t bytes) {
  if (!chunks.empty() && chunks.back().type == type) {
    ++chunks.back().count;
    chunks.back().bytes += bytes;
  } else {
    chunks.push_back({type, 1, bytes});
  }
}

// The first coding is stored as it is; a different one later turns the answer into the mixed form,
// which then stays.
void NoteCoding(TWebPStructure& s, const char* coding) {
  if (s.coding.empty())
    s.coding = coding;
  else if (s.coding != coding)
    s.coding = "lossy and lossless";
}

// The chunks from `offset` to `end`; ANMF chunks are walked into (past their 16 bytes).
void Walk(TByteFeed& feed, TWebPStructure& s, int64_t offset, int64_t end, bool top) {
  while (offset + 8 <= end) {
    uint8_t head[8];
    if (feed.Read(offset, head, 8) != 8) break;
    const std::string type(reinterpret_cast<const char*>(head), 4);
    const uint32_t size = Little32(head + 4);
    const int64_t data = offset + 8;
    // A chunk cut short is counted with the bytes that remain, and this level ends there. For a
    // frame, the outer walk still goes on to the next chunk.
    if (data + size > end) {
      s.problem = "the " + type + " chunk reaches past " + (top ? "the data or the RIFF size" : "its frame");
      Count(top ? s.chunks : s.frameChunks, type, end - data);
      return;
    }
    Count(top ? s.chunks : s.frameChunks, type, size);
    uint8_t first[10] = {};
    // Ten bytes cover all the fields read below; a shorter chunk yields fewer, which the tests on
    // got catch.
    const int64_t got = feed.Read(data, first, size < 10 ? size : 10);
    if (type == "VP8X" && got == 10) {
      s.animation = (first[0] & 0x02) != 0;
      s.alpha = s.alpha || (first[0] & 0x10) != 0;
      // Both sides are stored less one in 24 bits: bytes 7F 07 00 are 1919, a width of 1920.
      s.width = Little24(first + 4) + 1;
      s.height = Little24(first + 7) + 1;
    } else if (type == "VP8 ") {
      NoteCoding(s, "lossy");
      // A width already set, by VP8X or an earlier image, is kept, so a frame does not replace the
      // canvas size. The mask drops the two scaling bits above the 14-bit size.
      if (got == 10 && s.width == 0) {
        s.width = (first[6] | first[7] << 8) & 0x3FFF;
        s.height = (first[8] | first[9] << 8) & 0x3FFF;
      }
    } else if (type == "VP8L") {
      NoteCoding(s, "lossless");
      if (got >= 5) {
        // After the signature byte come 14 bits of width less one, 14 of height less one, then the
        // alpha bit at 28.
        const uint32_t bits = Little32(first + 1);
        if (s.width == 0) {
          s.width = (bits & 0x3FFF) + 1;
          s.height = (bits >> 14 & 0x3FFF) + 1;
        }
        s.alpha = s.alpha || (bits >> 28 & 1) != 0;
      }
    } else if (type == "ALPH") {
      s.alpha = true;
    } else if (type == "ANMF" && size >= 16) {
      Walk(feed, s, data + 16, data + size, false);
    }
    // Chunks are padded to even length: a size of 5 moves on by 6 bytes.
    offset = data + size + (size & 1);
  }
}

}  // namespace

TWebPStructure ReadWebPStructure(TByteFeed& feed) {
  TWebPStructure s;
  // The input is read up to the end its RIFF header gives, not to its own end (a pipe that goes
  // on after the file).
  feed.Fill(12);
  uint8_t head[12];
  if (feed.Read(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
    return s;
  s.isWebP = true;
  // The RIFF size leaves out the first 8 bytes, the tag and the size itself.
  const int64_t riffEnd = 8 + int64_t{Little32(head + 4)};
  feed.Fill(riffEnd);
  const int64_t end = riffEnd < feed.Available() ? riffEnd : feed.Available();
  Walk(feed, s, 12, end, true);
  // A reason found by Walk is more exact and is kept.
  if (s.problem.empty() && end < riffEnd) s.problem = "the data end before the RIFF size";
  return s;
}

void PrintWebPStructure(const TWebPStructure& s) {
  if (!s.isWebP) return;
  std::printf("webp: %s%s%s\n", s.coding.empty() ? "no image data" : s.coding.c_str(), s.alpha ? ", alpha" : "",
              s.animation ? ", animation" : "");
  if (s.width != 0) std::printf("canvas: %u x %u\n", s.width, s.height);
  PrintChunkRuns("chunks", s.chunks, s.problem);
  // A problem inside a frame was already printed with the top-level chunks.
  if (!s.frameChunks.empty()) PrintChunkRuns("frame chunks", s.frameChunks, "");
}
