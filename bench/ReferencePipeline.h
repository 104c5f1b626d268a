// The floor of what libpng costs the plug-in: libpng's progressive reader fed 4096-byte
// pieces straight from memory, with exactly the transformations the plug-in chooses (gamma,
// interlace handling, expand, filler, strip 16, grey to RGB, inverted alpha), each finished
// row packed into a plain 16-bit image (and a 16-bit mask for files with an alpha channel)
// the way the plug-in's row writers pack it. Nothing else: no host, no cache, no platform.
#ifndef QELBENCH_REFERENCEPIPELINE_H
#define QELBENCH_REFERENCEPIPELINE_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qelbench {

// A decoded frame in the plug-in's own layout: rows of width × 2 bytes, high byte first,
// x RRRRR GGGGG BBBBB; the mask holds v << 10 | v << 5 | v with v the inverted alpha >> 3.
struct Frame16 {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t rowBytes = 0;
  std::unique_ptr<uint8_t[]> image;
  std::unique_ptr<uint8_t[]> mask;  // null for files without an alpha channel
};

// How much of the pipeline runs: the stages let the bench tell what each part costs.
enum class PipelineStage {
  kBare,               // libpng alone: no transformations, rows dropped
  kTransformsNoGamma,  // the transformations except gamma, rows dropped
  kTransforms,         // every transformation, rows dropped
  kPacked,             // the whole reference: every transformation, rows packed into the frame
  // A measured proposal, for palette images that are not interlaced: libpng hands over the
  // indices, its gamma already applied to the palette, and a table of 256 finished pixels
  // packs each row in one pass. Other images decode as kPacked. The output is the same.
  kPaletteTable
};

// Decodes a whole PNG file; false when libpng stopped with an error (the rows decoded until
// then stay in the frame). The frame's buffers are allocated by every call, uncleared; the
// stages before kPacked allocate none.
bool ReferenceDecode(const uint8_t* data, size_t size, Frame16& frame, PipelineStage stage = PipelineStage::kPacked);

}  // namespace qelbench

#endif
