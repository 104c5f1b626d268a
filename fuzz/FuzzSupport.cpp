// The shared pieces of the fuzz targets: failing a run, live-object counts, the byte reader.
#include "FuzzSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <qelplatform/QelPlatformHost.h>

namespace qel::fuzz {

// The abort ends the process at once, so no destructor or restoring of global state runs after a
// failed check.
void Fail(const char* file, int line, const char* condition, const char* format, ...) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n  ", file, line, condition);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}

// The environment is read at the first call and the answer kept for the life of the process.
bool Tracing() {
  static const bool sTracing = std::getenv("QEL_FUZZ_TRACE") != nullptr;
  return sTracing;
}

void Trace(const char* format, ...) {
  if (!Tracing()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

TLiveCounts TLiveCounts::Now() {
  TLiveCounts counts;
  counts.fBlocks = QelLiveBlockCount();
  counts.fWorlds = QelLiveGWorldCount();
  counts.fCFObjects = QelLiveCFObjectCount();
  return counts;
}

// Tests for equality, so a count that fell fails the run like one that rose.
void TLiveCounts::CheckSameAs(const char* what) const {
  const TLiveCounts now = Now();
  QEL_FUZZ_CHECK(now.fBlocks == fBlocks && now.fWorlds == fWorlds && now.fCFObjects == fCFObjects,
                 "%s left objects behind: blocks %d -> %d, worlds %d -> %d, CF objects %d -> %d", what,
                 static_cast<int>(fBlocks), static_cast<int>(now.fBlocks), static_cast<int>(fWorlds),
                 static_cast<int>(now.fWorlds), static_cast<int>(fCFObjects), static_cast<int>(now.fCFObjects));
}

// Doesn't move fUsed past fSize, which keeps the subtraction in Left and Rest from wrapping.
uint8_t TByteReader::Byte() {
  if (fUsed >= fSize) return 0;
  return fData[fUsed++];
}

// The first byte is read in its own statement because C++ doesn't fix the order in which the
// operands of | are evaluated. 0x12 then 0x34 gives 0x1234; 0x12 as the last byte gives 0x1200.
uint16_t TByteReader::U16() {
  uint16_t high = Byte();
  return static_cast<uint16_t>(high << 8 | Byte());
}

uint32_t TByteReader::U32() {
  uint32_t high = U16();
  return high << 16 | U16();
}

// Returns a pointer into the caller's buffer, not a copy; a second call reports a count of 0.
const uint8_t* TByteReader::Rest(size_t* count) {
  *count = fSize - fUsed;
  const uint8_t* rest = fData + fUsed;
  fUsed = fSize;
  return rest;
}

}  // namespace qel::fuzz
