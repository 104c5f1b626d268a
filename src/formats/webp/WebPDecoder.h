// The WebP decoder: the file read through the plug-in object's data source and decoded by
// libwebp, a still image incrementally as its bytes arrive, an animation frame by frame as
// each frame's data complete.
//
// Contract of DecodeWebP (runs inside Render; throws bare codes, returns when the file decoded):
// - The first chunk decides the kind: VP8 (lossy), VP8L (lossless), or VP8X whose animation
//   flag makes the file an animation. The canvas is the image rectangle (SetDisplayRect).
// - A still image is one frame of depth 32, with an 8-bit mask (its grey the transparency)
//   when the image has alpha. libwebp's incremental decoder (default fancy upsampling, as
//   dwebp decodes) writes into the frame; each band of rows it completes is finished and
//   reported (InvalImageRow) while the data arrive. A lossless image whose host has every
//   byte at hand (its size query says the data are complete) is read in one go and decoded in
//   one call, from the block that holds its bytes. A file whose VP8X flags announce EXIF
//   data is decoded whole first, into a frame aside: its orientation (WebPOrientation.h) is
//   applied once the EXIF chunk has been read, so its frame and rectangle have the displayed
//   size. Colours pass the frame writer's display correction.
// - An animation is one frame per ANMF, of the frame's size at its offset on the canvas,
//   added once its data are complete: its duration in ticks (BrowserDelayTicks of
//   image/FrameDelays.h: 10 ms or less plays as 100 ms), its disposal (none, or to
//   background), and its blending: an alpha-blended frame with alpha has a mask,
//   one that is not blended is flattened over white (what its transparent pixels show in a
//   composition that starts white). The ANIM background colour is not used. The loop count is
//   the number of passes, 0 endless. A file with one frame is a still image.
// - ICC profiles and XMP data are not applied.
// - Outcomes: 1207 when the data end before the image or the animation is complete (the rows
//   or frames decoded so far stay); 1202 for damaged data (libwebp's verdict, or chunks that
//   do not fit together), for an animation's canvas or frame wider or higher than 32767, or a
//   still's beyond the 16383 its bitstream can have (before its rectangle is told or anything
//   large is made); -108 when a frame would take the frames past kMaxFrameCount or their buffers
//   past FrameBufferBudget() (the frames decoded so far stay), or memory cannot be had; a
//   host failure during a read passes out unchanged.
// - Nothing is thrown through libwebp: it is called, never calls back.
#pragma once

#include <qelplatform/MacTypes.h>

class QelImagePlugin;

constexpr SInt32 kWebPSignatureSize = 12;

// Whether the 12 bytes are "RIFF", any size, "WEBP".
bool IsWebPSignature(const UInt8* bytes);

void DecodeWebP(QelImagePlugin& plugin);
