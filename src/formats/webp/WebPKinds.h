// The two decodes DecodeWebP chooses between once the first chunk is known. Each takes the
// bytes read so far in `head` (which it may keep growing), the walk that has seen them, and
// reads the rest of the file through `input`; each keeps to DecodeWebP's contract
// (WebPDecoder.h).
#pragma once

#include "webp/WebPChunks.h"
#include "webp/WebPInput.h"

class QelImagePlugin;

void DecodeWebPStill(QelImagePlugin& plugin, TWebPInput& input, TWebPChunkWalk& walk, StWebPBlock& head);
void DecodeWebPAnimation(QelImagePlugin& plugin, TWebPInput& input, TWebPChunkWalk& walk, StWebPBlock& file);

// Reads up to `count` more bytes onto the end of `block`, shows them to the walk, and answers
// how many came (0 once the data have ended).
SInt32 ReadMore(TWebPInput& input, TWebPChunkWalk& walk, StWebPBlock& block, SInt32 count);

// The code that a libwebp status other than success ends the decode with.
OSErr WebPStatusCode(int status);
