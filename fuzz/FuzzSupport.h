// What every fuzz target shares: a check that stops the run with a message, the live-object
// counts that must come back to where they were after each input, and a reader that turns
// the input's bytes into settings.
//
// Contract:
// - QEL_FUZZ_CHECK(condition, format, ...) prints where and why on the standard error stream
//   and aborts, so that libFuzzer records the input as a crash and a replay fails.
// - TLiveCounts::Now() reads the platform's counts of blocks, offscreen worlds (ports
//   included) and CF objects; CheckSameAs fails the run when any differs.
// - TByteReader hands out the bytes of a range front to back; once they are used up every
//   read answers 0, so any input, even an empty one, gives a complete set of settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include <qelplatform/MacTypes.h>

namespace qel::fuzz {

[[noreturn]] void Fail(const char* file, int line, const char* condition, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define QEL_FUZZ_CHECK(condition, ...)                                                \
  do {                                                                                \
    if (!(condition)) ::qel::fuzz::Fail(__FILE__, __LINE__, #condition, __VA_ARGS__); \
  } while (0)

// With QEL_FUZZ_TRACE set in the environment, prints a line describing a step, so that a
// failing input can be followed; otherwise does nothing.
bool Tracing();
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct TLiveCounts {
  SInt32 fBlocks = 0;
  SInt32 fWorlds = 0;
  SInt32 fCFObjects = 0;

  static TLiveCounts Now();
  // Fails the run, naming what, when the counts now differ from these.
  void CheckSameAs(const char* what) const;
};

class TByteReader {
 public:
  TByteReader(const uint8_t* data, size_t size) : fData(data), fSize(size) {}

  uint8_t Byte();
  uint16_t U16();
  uint32_t U32();
  int16_t S16() { return static_cast<int16_t>(U16()); }
  int32_t S32() { return static_cast<int32_t>(U32()); }
  bool Bit() { return (Byte() & 1) != 0; }
  // A value in [0, count), count > 0.
  uint32_t Below(uint32_t count) { return count <= 256 ? Byte() % count : U32() % count; }
  template <typename T, size_t N>
  const T& Pick(const T (&table)[N]) {
    return table[Below(static_cast<uint32_t>(N))];
  }

  size_t Left() const { return fSize - fUsed; }
  // The unread bytes, all of them, leaving none.
  const uint8_t* Rest(size_t* count);

 private:
  const uint8_t* fData;
  size_t fSize;
  size_t fUsed = 0;
};

// A small deterministic generator for bulk bytes (pixels, data) seeded from the input, so
// that a short input can still describe large buffers.
class TNoise {
 public:
  explicit TNoise(uint32_t seed) : fState((seed * 2654435761u + 0x9E3779B9u) | 1u) {}
  uint32_t Next() {
    fState ^= fState << 13;
    fState ^= fState >> 17;
    fState ^= fState << 5;
    return fState;
  }

 private:
  uint32_t fState;
};

}  // namespace qel::fuzz
