/*
 * Walks a PNG's chunk list through a byte feed and prints what it found. ReadPngStructure checks
 * the signature, then steps from chunk header to chunk header, adding each chunk to a run and
 * taking fields from the first IHDR and gAMA of the right length. A walk that breaks off leaves
 * its reason in the result's problem text. PrintPngStructure turns the result into lines;
 * PrintChunkRuns, which it calls for the list, takes plain runs so that WebP's lists can be
 * printed the same way.
 */
#include "PngStructure.h"

#include <algorithm>
#include <cstdio>

#include "ByteFeed.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t* p) {
  // Each byte is widened to 32 bits before its shift, since a byte of 0x80 or more shifted by 24
  // would overflow a signed int. Bytes 00 00 00 0D give 13.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool IsChunkType(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (!((p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= 'a' && p[i] <= 'z'))) return false;
  return true;
}

const char* ColourTypeName(int type) {
  switch (type) {
    case 0: return "grey";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "grey with alpha";
    case 6: return "RGB with alpha";
    default: return "not a PNG colour type";
  }
}

}  // namespace

TPngStructure ReadPngStructure(TByteFeed& feed) {
  TPngStructure structure;
  // Only as far as the walk goes: a pipe may go on for ever after IEND (or after data that are
  // no PNG at all), and nothing past the last chunk walked is read.
  feed.Fill(8);
  uint8_t head[8];
  if (feed.Read(0, head, 8) != 8 || std::equal(head, head + 8, kSignature) == false) return structure;
  structure.isPng = true;

  int64_t offset = 8;
  for (;;) {
    uint8_t chunk[8];
    feed.Fill(offset + 8);
    const int64_t got = feed.Read(offset, chunk, 8);
    // The check at the end of each round keeps offset within the data, so no bytes here means a
    // stop between two chunks, and one to seven bytes a cut header.
    if (got == 0 && offset == feed.Available()) {
      structure.problem = "the data end before IEND";
      break;
    }
    if (got != 8) {
      structure.problem = "the data end inside a chunk header";
      break;
    }
    const uint32_t length = BigEndian32(chunk);
    // PNG limits a length to 31 bits and a type to four letters. Past a header that breaks this
    // the next chunk cannot be located, so the walk ends.
    if (length > 0x7FFFFFFFu || !IsChunkType(chunk + 4)) {
      structure.problem = "a damaged chunk header at byte " + std::to_string(offset);
      break;
    }
    const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
    // IDAT chunks of 8192, 8192 and 100 bytes in a row become one run with count 3 and 16484
    // bytes.
    if (!structure.chunks.empty() && structure.chunks.back().type == type) {
      ++structure.chunks.back().count;
      structure.chunks.back().bytes += length;
    } else {
      structure.chunks.push_back({type, 1, length});
    }
    const int64_t data = offset + 8;
    // The data of these two are read just below, before the Fill that ends the round.
    if (type == "IHDR" || type == "gAMA") feed.Fill(data + length);
    if (type == "IHDR" && length == 13 && !structure.haveHeader) {
      uint8_t h[13];
      if (feed.Read(data, h, 13) == 13) {
        structure.haveHeader = true;
        structure.width = BigEndian32(h);
        structure.height = BigEndian32(h + 4);
        structure.bitDepth = h[8];
        structure.colourType = h[9];
        structure.interlace = h[12];
      }
    } else if (type == "gAMA" && length == 4 && !structure.haveGamma) {
      uint8_t g[4];
      if (feed.Read(data, g, 4) == 4) {
        structure.haveGamma = true;
        structure.gamma = BigEndian32(g);
      }
    } else if (type == "sRGB") {
      structure.sRGB = true;
    }
    // An IHDR at byte 8 with 13 data bytes puts the next header at 16 + 13 + 4 = 33.
    offset = data + int64_t{length} + 4;  // the data and the CRC
    // Leaving before the Fill avoids waiting on a pipe for anything after IEND's header.
    if (type == "IEND") break;
    feed.Fill(offset);
    if (offset > feed.Available()) {
      structure.problem = "the data end inside the " + type + " chunk";
      break;
    }
  }
  return structure;
}

void PrintPngStructure(const TPngStructure& s) {
  if (!s.isPng) return;
  if (s.haveHeader) {
    std::printf("bit depth: %d\n", s.bitDepth);
    std::printf("colour type: %d (%s)\n", s.colourType, ColourTypeName(s.colourType));
    std::printf("interlace: %s\n", s.interlace == 0 ? "none" : s.interlace == 1 ? "Adam7" : "unknown method");
  } else {
    std::printf("header: missing or damaged\n");
  }
  // A gAMA value of 45455 prints as 0.45455.
  if (s.haveGamma)
    std::printf("gamma: %.5f (gAMA %u)%s\n", s.gamma / 100000.0, s.gamma, s.sRGB ? ", sRGB" : "");
  else
    std::printf("gamma: %s\n", s.sRGB ? "sRGB" : "not stated");
  PrintChunkRuns("chunks", s.chunks, s.problem);
}

void PrintChunkRuns(const char* label, const std::vector<TPngChunkRun>& chunks, const std::string& problem) {
  std::printf("%s:", label);
  for (size_t i = 0; i < chunks.size(); ++i) {
    const TPngChunkRun& run = chunks[i];
    std::printf("%s %s", i == 0 ? "" : ",", run.type.c_str());
    if (run.count == 1)
      std::printf(" %lld", static_cast<long long>(run.bytes));
    else
      std::printf(" x %lld (%lld bytes)", static_cast<long long>(run.count), static_cast<long long>(run.bytes));
  }
  // The reason follows the last run after a comma, or the label directly when there are no chunks.
  if (!problem.empty()) std::printf("%s (%s)", chunks.empty() ? "" : ",", problem.c_str());
  std::printf("\n");
}
