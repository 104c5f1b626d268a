// The first stages of a PNG decode, timed alone: inflating the image data the way the plug-in
// has libpng do it, and the chunk checksums libpng verifies. Built twice: into the bench over
// the system's zlib, and into the bench's ISA-L library (OverIsal.h) over the bundle's zlib
// interface on ISA-L.
#ifndef QELBENCH_STREAMSTAGES_H
#define QELBENCH_STREAMSTAGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelbench {

// The zlib stream of the image: the IDAT payloads one after the other.
std::vector<uint8_t> ImageDataStream(const std::vector<uint8_t>& file);

// Inflates the stream with the Adler-32 checksum left unchecked, into a small window used
// again and again, so that only the inflater's own work is timed. Returns the bytes produced.
size_t InflateOnly(const uint8_t* stream, size_t size);

// crc32 over every chunk's type and data, all of them XORed.
uint32_t ChunkCrcs(const uint8_t* file, size_t size);

}  // namespace qelbench

#endif
