// Animated PNG: the acTL, fcTL and fdAT chunks, followed beside libpng.
//
// The chunk filter hands the animation every acTL, fcTL and fdAT chunk (of any size, streamed
// in pieces) and a copy of the IHDR; libpng never sees the animation chunks. Each frame after
// the image data is decoded by a fresh libpng push reader fed a stream made for it: the
// signature, the IHDR with the frame's size, gAMA, PLTE and tRNS chunks holding what the
// image's reader made of its header (its gamma, from gAMA, sRGB or iCCP, its palette and its
// transparency), the frame's fdAT data as IDAT chunks, and an end chunk. Its rows go through
// the same callbacks and row writers as the still image, into worlds of the frame's size.
//
// Contract:
// - Frames. With a valid acTL before the image data, every fcTL makes a frame: depth 16, a
//   16-bit mask when the frame's pixels can be transparent (alpha, or tRNS), positioned at its
//   offsets, its delay in hundredths of a second (delay_num / delay_den, a den of 0 meaning
//   100, rounded to the nearest; 0 stays 0), its dispose_op mapped to kDisposeNone,
//   kDisposeToBackground or kDisposeToPrevious (PREVIOUS on the first frame acts as
//   BACKGROUND). A frame joins the object's frame list once all its data have decoded.
// - The default image is frame 0 when an fcTL precedes the image data; otherwise it is
//   decoded as frame 0 but, once the decode has ended, frame 0 holds the first animation
//   frame instead and the default image is gone.
// - Composition. The framework composes an animation over white. The first animation frame
//   becomes a world of the whole image, white where the frame does not reach or is
//   transparent, without a mask: it needs nothing under it, and each pass starts afresh on it.
//   A frame with blend_op SOURCE that can be transparent is decoded with its mask and, once
//   whole, flattened over white through it and kept without a mask (it replaces its region);
//   with OVER it is drawn through its mask.
// - Looping. Once the decode has ended, SetImageLooping(1, num_plays). The framework counts
//   passes in 16 bits: num_plays 1 to 65535 stop after that many passes; 0 (for ever) and
//   values above 65535 become 0, which the counter reaches only after 65,536 passes.
// - Broken animations (no acTL before the image data, a second acTL, num_frames 0 or not the
//   fcTL count, a missing or repeated fcTL, fdAT before its fcTL, sequence numbers not 0, 1,
//   2, ... across fcTL and fdAT, a region outside the image or a default-image frame that is
//   not the whole image, a dispose_op or blend_op out of range, a short acTL, fcTL or fdAT, a
//   bad checksum, a frame that does not decode) leave the still default image: no looping,
//   the worlds of frames already added disposed of (their slots stay, empty), frame 0 as a
//   still image decodes it. The decode's outcome is the still image's.
// - Data that end early keep the frames that completed (the decode reports 1207); cut before
//   the first animation frame has completed, the still default image shows, also with 1207.
// - Limits (image/FrameLimits.h): at most kMaxFrameCount frames, and at most
//   kMaxFrameBufferBytes in the frames' buffers together (image and mask, the default image
//   included). Past either, the decode keeps the frames it has, animates them, and ends with
//   memFullErr (-108). Memory refused for frame 0's composed world leaves the still default
//   image, and the decode ends with memFullErr.
// - Nothing here throws, and no libpng error path leaves the animation's functions.
#pragma once

#include <png.h>

#include <cstddef>

#include <qel/QelDecoderServices.h>

struct TPngAnimation;

// Makes and frees the animation state of one decode of `plugin`; null when no memory.
TPngAnimation* NewPngAnimation(QelPluginRef plugin);
void DisposePngAnimation(TPngAnimation* animation);

// Whether a chunk of this type (4 bytes) belongs to the animation; if so, it begins: its body
// (data and checksum) follows through PngAnimationChunkData.
bool PngAnimationTakesChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type);
// Called by the chunk filter for every other well-formed chunk header, the first included;
// answers whether it wants the chunk's body (data and checksum) through PngAnimationChunkData.
Boolean PngAnimationSawChunk(TPngAnimation* animation, png_uint_32 length, const UInt8* type);
// Bytes of the current animation chunk's body, or of a header chunk it asked for; `last` on
// the piece that ends the chunk. Answers 0, or the code that ends the decode (a limit).
OSErr PngAnimationChunkData(TPngAnimation* animation, const UInt8* data, size_t count, bool last);
// Called by the image's info callback before it chooses any transformation: the gamma,
// palette and transparency libpng made of the header chunks, given to every frame's reader. A
// null animation ignores it.
void PngAnimationTakeImageHeader(TPngAnimation* animation, png_structp png, png_infop info);
// Whether frame 0 belongs to a running animation (it then gets a mask also for tRNS). A null
// animation answers false.
Boolean PngAnimationFrameZeroTransparent(const TPngAnimation* animation);
// Once the data have ended: sets the frames and looping up, or falls back to the still image.
// `decoded` is the decode's code so far and `imageComplete` whether every pixel of the
// default image arrived. Answers the code the decode ends with.
OSErr PngAnimationFinish(TPngAnimation* animation, OSErr decoded, bool imageComplete);
