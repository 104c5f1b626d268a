// QelJpegPlugin: the JPEG image plug-in. Recognises JPEG data by their signature and decodes
// them progressively, through libjpeg-turbo, into a frame of the image layer.
//
// Contract:
// - CanHandleData ignores both strings and answers whether the 3 bytes at the data source's
//   read offset are FF D8 FF; the read offset does not move.
// - Render runs DecodeJpeg (JpegDecoder.h) once; its codes are thrown as the framework's
//   decode driver expects.
// - The object adds no state: everything a decode makes is released before Render returns,
//   except what it hands to the image layer (the frame, the comment).
#pragma once

#include "image/QelImagePlugin.h"

class QelJpegPlugin : public QelImagePlugin {
 public:
  explicit QelJpegPlugin(CFBundleRef bundle);
  ~QelJpegPlugin() override;

  Boolean CanHandleData(const char* text1, const char* text2) override;
  void Render() override;
};
