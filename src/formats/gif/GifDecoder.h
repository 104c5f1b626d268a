// The GIF decoder: giflib's reader driven record by record over the plug-in object's data
// source, each image of the file becoming a frame of the image layer.
//
// Contract of DecodeGif (runs inside Render; throws bare codes, returns when the file decoded):
// - The logical screen is the image rectangle (SetDisplayRect). Each image is a frame of depth
//   8 at its own size, placed at its image position, with its colour table (local, else global)
//   padded to 256 entries with black, so that no index lies outside the table. An image with
//   no table at all shows black, as ImageMagick shows it (the format leaves the choice open).
//   A graphic control extension's transparent index adds a 1-bit mask (0 at that index);
//   its delay (hundredths), disposal (0 and 1: none, 2: to background, 3: to previous) and
//   user-input flag go to the frame it precedes.
// - Every frame is made by the frame writer (image/QelFrameWriter.h) as soon as its descriptor
//   is read, and its rows are written as they are decoded; rows of an interlaced image are
//   written at their final place, in the order of the four passes. Frame 0 is in the image
//   from the start and its rows are reported (in image rows) as they come; a later frame is
//   made aside and joins the image once its last row has arrived, so an image cut short adds
//   nothing.
// - More than one frame makes an animation (SetLooping): the NETSCAPE2.0 loop count n gives
//   n + 1 passes as browsers play it, 0 endless (the framework's 65,536 passes); without the
//   extension the frames play once. A single image is a still image.
// - Comment extensions are joined (by a line break) into the object's comment, which keeps
//   its first 255 characters.
// - The image data are decoded by TGifLzwReader (GifLzw.h) from the sub-blocks giflib reads.
// - Outcomes: 1207 when the data end before the trailer (the frames and rows decoded so far
//   stay); 1202 for damaged data (an LZW code the table does not hold, an end code or the
//   data's terminator before the image's last pixel, an unknown record, an image outside the
//   logical screen or of no size), for a logical screen wider or higher than 32767 or empty
//   (before any frame), and for a file with no image at all; -108 when a buffer cannot be
//   had, and for a frame beyond kMaxFrameCount or one whose buffers would take the frames'
//   total past kMaxFrameBufferBytes (the frames' budget, which the frame writer holds, the
//   first frame included); a host failure during a read passes out unchanged. The image
//   layer converts codes for images without frames (1208, 1206).
// - Nothing is thrown through giflib: its input function catches everything.
#pragma once

#include <qelplatform/MacTypes.h>

class QelGifPlugin;

constexpr SInt32 kGifSignatureSize = 6;
// The largest width or height a 16-bit rectangle can hold.
constexpr SInt32 kGifMaxSide = 32767;

// Whether the 6 bytes are "GIF87a" or "GIF89a".
bool IsGifSignature(const char* bytes);

void DecodeGif(QelGifPlugin& plugin);
