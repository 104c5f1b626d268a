// A generated PNG file far larger than its frame, for the memory section: a 6000 x 4000 RGB
// image whose image data are stored without compression, after private ancillary chunks
// that pad the file to 132 MiB. A host that holds the file peaks at the file's size above the
// frame's; one that reads it on demand needs only the frame.
#ifndef QELBENCH_LARGEPNG_H
#define QELBENCH_LARGEPNG_H

#include <cstdint>
#include <string>

namespace qelbench {

struct LargePng {
  uint32_t width = 6000;
  uint32_t height = 4000;
  uint64_t fileBytes = uint64_t(132) << 20;
};

// Writes the file at path; false (and nothing left behind) when it cannot be written.
bool WriteLargePng(const std::string& path, const LargePng& large);

}  // namespace qelbench

#endif
