// QelGifPlugin: the GIF image plug-in. Recognises GIF87a and GIF89a data by their signature and
// decodes them progressively, through giflib, into frames of the image layer.
//
// Contract:
// - CanHandleData ignores both strings and answers whether the 6 bytes at the data source's
//   read offset are "GIF87a" or "GIF89a"; the read offset does not move.
// - Render runs DecodeGif (GifDecoder.h) once; its codes are thrown as the framework's
//   decode driver expects.
// - The object adds no state: everything a decode makes is released before Render returns,
//   except what it hands to the image layer (frames, comment, looping).
#pragma once

#include "image/QelImagePlugin.h"

class QelGifPlugin : public QelImagePlugin {
 public:
  explicit QelGifPlugin(CFBundleRef bundle);
  ~QelGifPlugin() override;

  Boolean CanHandleData(const char* text1, const char* text2) override;
  void Render() override;
};
