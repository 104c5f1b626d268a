// The JPEG decoder: libjpeg-turbo's decompressor over the plug-in object's data source, the
// image becoming one frame of depth 32, upright by its Exif orientation.
//
// Contract of DecodeJpeg (runs inside Render; throws bare codes, returns when the file decoded):
// - The image rectangle (SetDisplayRect) is the oriented size: width and height exchanged
//   for Exif orientations 5 to 8. Frame 0 is added white at depth 32 once the header has been
//   read; every pixel is what libjpeg-turbo's default decode gives (accurate integer IDCT,
//   fancy upsampling): greyscale, YCbCr and RGB data as RGB, Adobe CMYK and YCCK (stored
//   inverted, as Photoshop writes them) as R = C·K/255 and likewise G and B.
// - A file of one scan (baseline, or sequential with interleaved components) fills in top
//   down, row bands reported (InvalImageRow) as they are decoded. A file of several scans
//   (progressive) is decoded in libjpeg's buffered-image mode: while the data come slower
//   than the decoder uses them (TJpegThrottle), each completed scan may be shown as a whole
//   image, the first as soon as it is complete; the last pass shows the exact image. Data
//   all at hand get the last pass only.
// - COM segments are joined by a line break into the object's comment (first 255
//   characters). The first APP1 Exif block gives the orientation.
// - Outcomes: 1207 when the data end before the image is complete (the rows, or the last
//   pass, decoded so far stay); 1202 for damaged data libjpeg cannot read past (warnings,
//   such as extraneous bytes before a marker, do not end the decode), data of 12 bits, a
//   colour space it cannot turn into RGB, a side over 32767 once oriented, and more than
//   kJpegMaxScans scans; -108 when the frame and the decode's buffers would pass the frames'
//   budget or the platform's world limit (before anything large is allocated), when memory
//   is refused, or when libjpeg passes its own memory limit; a host failure passes out
//   unchanged. The image layer converts codes for images without frames (1208, 1206).
#pragma once

#include <qelplatform/MacTypes.h>

class QelJpegPlugin;

constexpr SInt32 kJpegSignatureSize = 3;
constexpr int kJpegMaxScans = 1000;

// Whether the bytes begin FF D8 FF: a start-of-image marker followed by another marker.
bool IsJpegSignature(const UInt8* bytes);

void DecodeJpeg(QelJpegPlugin& plugin);
