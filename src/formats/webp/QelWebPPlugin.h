// QelWebPPlugin: the WebP image plug-in. Recognises RIFF/WEBP data by its first 12 bytes and
// decodes still and animated WebP, incrementally, through libwebp into frames of the image
// layer.
//
// Contract:
// - CanHandleData ignores both strings and answers whether the 12 bytes at the data source's
//   read offset are "RIFF", a size, "WEBP"; the read offset does not move.
// - Render runs DecodeWebP (WebPDecoder.h) once; its codes are thrown as the framework's decode
//   driver expects.
// - The object adds no state: everything a decode makes is released before Render returns,
//   except what it hands to the image layer (frames, looping).
#pragma once

#include "image/QelImagePlugin.h"

class QelWebPPlugin : public QelImagePlugin {
 public:
  explicit QelWebPPlugin(CFBundleRef bundle);
  ~QelWebPPlugin() override;

  Boolean CanHandleData(const char* text1, const char* text2) override;
  void Render() override;
};
