// The GIF decoder: giflib's reader driven record by record over the plug-in object's data
// source, each image of the file becoming a frame of the image layer.
//
// Contract of DecodeGif (runs inside Render; throws bare codes, returns when the file decoded):
// - The image rectangle (SetDisplayRect, reported once the first image's descriptor is read,
//   or when the decode ends before any) is the logical screen grown to hold the first image
//   (the union of the two, as Chromium takes it), at most 32767 a side. Each image is a frame
//   of depth 8 of its part inside that rectangle (a later image reaching past it is clipped),
//   placed at its image position, with its colour table (local, else global) padded to 256
//   entries with black, so that no index lies outside the table. An image with no table at
//   all shows black, as ImageMagick shows it (the format leaves the choice open). An image of
//   no width or height, or wholly outside the rectangle, is an empty frame (AddEmptyFrame: no
//   pixels), still shown for its delay.
//   A graphic control extension's transparent index adds a 1-bit mask (0 at that index);
//   its delay, disposal (0 and 1: none, 2: to background, 3 and 4: to previous, as Chromium,
//   Firefox and Wuffs read 4) and user-input flag go to the frame it precedes. Delays are
//   kept as browsers play them (BrowserDelayTicks of the hundredths: 10 ms or less, and an
//   image without control extension, play as 100 ms).
// - Every frame is made by the frame writer (image/QelFrameWriter.h) as soon as its descriptor
//   is read, and its rows are written as they are decoded; rows of an interlaced image are
//   written at their final place, in the order of the four passes. Frame 0 is in the image
//   from the start and its rows are reported (in image rows) as they come; a later frame is
//   made aside and joins the image once its data have ended.
// - Image data that end before the image's last pixel keep every pixel decoded, the last row
//   in part, and the rest of the frame is transparent (a frame without a transparent index
//   then gets a 1-bit mask, opaque over the decoded pixels), as browsers show it. An end code
//   or the data's terminator come early: the decode goes on with the next record. The file
//   ends inside the data (the bytes of a last sub-block cut short are decoded too): the frame
//   keeps what came (a later frame only if a pixel came) and the decode ends with 1207.
// - More than one frame makes an animation (SetLooping): the NETSCAPE2.0 loop count n gives
//   n + 1 passes as browsers play it, 0 endless (the framework's 65,536 passes); without the
//   extension the frames play once. A single image is a still image.
// - Comment extensions are joined (by a line break) into the object's comment, which keeps
//   its first 255 characters.
// - The image data are decoded by TGifLzwReader (GifLzw.h) from the sub-blocks giflib reads.
// - Outcomes: 1207 when the data end before the trailer (the frames and pixels decoded so far
//   stay); 1202 for damaged data (an LZW code the table does not hold, an unknown record),
//   for a logical screen wider or higher than 32767 or empty (before any frame, the screen
//   not reported), and for a file with no image at all; -108 when a buffer cannot be had, and
//   for a frame beyond kMaxFrameCount or one that would take the frames' budget past its
//   figure (image/FrameLimits.h, held by the frame writer, the first frame included); a host
//   failure during a read passes out unchanged. The image layer converts codes for images
//   without frames (1208, 1206).
// - Nothing is thrown through giflib: its input function catches everything.
#pragma once

#include <qelplatform/MacTypes.h>

class QelGifPlugin;

constexpr SInt32 kGifSignatureSize = 6;

// Whether the 6 bytes are "GIF87a" or "GIF89a".
bool IsGifSignature(const char* bytes);

void DecodeGif(QelGifPlugin& plugin);
