// Fuzz target for QelPluginCanHandleData of the PNG bundle over bytes in memory: the first
// input byte picks the two strings a host might pass, the rest are the data, given to the
// plug-in in a block of exactly their length so that the sanitizer sees any read past it.
//
// The answer must be true exactly when the data begin with the eight PNG signature bytes,
// whatever the strings say; the data must come back unchanged; nothing may be left behind.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PngBundle.h"

namespace {

using qel::fuzz::PngBundle;
using qel::fuzz::TLiveCounts;

const std::string kLong(300, 'p');
const char* const kTexts[] = {"", "image/png", "png", "PNG", "image/jpeg", "txt", kLong.c_str()};
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PngBundle& png = PngBundle::Get();
  const uint8_t pick = size > 0 ? data[0] : 0;
  const char* text1 = kTexts[(pick & 7) % 7];
  const char* text2 = kTexts[(pick >> 4) % 7];
  std::vector<uint8_t> bytes(size > 0 ? data + 1 : data, data + size);
  bytes.shrink_to_fit();
  const std::vector<uint8_t> original = bytes;

  const TLiveCounts before = TLiveCounts::Now();
  const Boolean answer = png.CanHandleData(png.fBundle, bytes.empty() ? nullptr : bytes.data(),
                                           static_cast<SInt32>(bytes.size()), text1, text2);
  before.CheckSameAs("QelPluginCanHandleData");

  const bool isPng = bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
  QEL_FUZZ_CHECK(answer == (isPng ? 1 : 0), "QelPluginCanHandleData answered %d for %zu bytes (%s signature)", answer,
                 bytes.size(), isPng ? "with the" : "without the");
  QEL_FUZZ_CHECK(bytes == original, "QelPluginCanHandleData changed the data");
  return 0;
}
