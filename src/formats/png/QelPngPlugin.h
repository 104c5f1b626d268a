// QelPngPlugin: the PNG image plug-in. Recognises PNG data by its signature and decodes it
// progressively, through libpng's push reader, into frame 0 of the image layer.
//
// Contract:
// - CanHandleData ignores both strings and answers IsPngImage: whether the 8 bytes at the data
//   source's read offset are the PNG signature; the read offset does not move.
// - Render runs MakeImageFromPngData once and throws its code when that is not 0. The image is
//   stored at 16 bits per pixel, with a 16-bit mask only when the file's own colour type has
//   an alpha channel. Rows are written and reported as libpng completes them.
// - Outcomes: 0 when libpng reached the end of the image; 1207 when the data ended before that
//   (the frame keeps the rows that arrived); 1202 for damaged data, for an image wider or
//   higher than 32767 pixels (no frame is made then) and for a frame whose rows are too long
//   for the pixel writers' 16-bit row distance, and at a non-image critical chunk larger than
//   64 KiB; the frame writer's code when the frame cannot be made (-108 without memory, or
//   for a frame beyond the platform's world limit); -108 when libpng is refused memory (its
//   blocks come from NewPtr); a host failure during a read passes out unchanged.
// - Ancillary chunks larger than 64 KiB are dropped as they stream past, never handed to
//   libpng (PngChunkFilter.h): none of them changes the image.
// - The object adds no state: everything a decode makes is released before Render returns.
#pragma once

#include "image/QelImagePlugin.h"

class QelPngPlugin : public QelImagePlugin {
 public:
  explicit QelPngPlugin(CFBundleRef bundle);
  ~QelPngPlugin() override;

  Boolean CanHandleData(const char* text1, const char* text2) override;
  void Render() override;
};
