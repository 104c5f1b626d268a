// The zlib interface libpng reads through, over Intel ISA-L's inflater (libisal).
//
// Contract: the PNG bundle links libpng statically, and libpng's calls to inflateInit2_,
// inflate, inflateReset, inflateReset2, inflateValidate, inflateEnd, crc32 and adler32 bind to
// the definitions of this folder, hidden inside the bundle: the host's own zlib, or another
// libpng in the process, never sees them. They keep zlib 1.2's documented behaviour for a
// zlib-wrapped (or raw, negative window bits) deflate stream:
// - next_in/avail_in/total_in and next_out/avail_out/total_out move exactly by what was
//   consumed and produced; input that ISA-L has read ahead while it still holds output is not
//   reported as consumed, so a caller that stops when avail_in reaches 0 never stops early;
//   bytes read past the end of the stream are handed back;
// - Z_OK, Z_STREAM_END (after the 4-byte Adler-32 trailer), Z_BUF_ERROR (no progress was
//   possible, or Z_FINISH before the end), Z_DATA_ERROR (with zlib's msg text for the header
//   and trailer checks, a short text for a damaged deflate stream), Z_NEED_DICT (a preset
//   dictionary, which is refused), Z_MEM_ERROR, Z_STREAM_ERROR and Z_VERSION_ERROR;
// - the window size of the zlib header is checked against the one asked for (0: the
//   header's); the Adler-32 check is made unless inflateValidate(strm, 0) turned it off;
//   inflateReset keeps the window and check settings, inflateReset2 sets both anew;
// - the stream's state (about 117 KiB: ISA-L's and a 32 KiB output stage) is taken in one
//   block through strm->zalloc, so that the caller's allocator and its limits apply;
// - output of a call that ends in Z_DATA_ERROR is not passed on (ISA-L may have written part
//   of the failing match), nor is output ISA-L had decoded ahead into its own buffers;
// - a small stream (its header asks for a window of 16 KiB or less) offered whole in the body's
//   first call, with less than 4096 bytes of output space, is decoded by WholeInflate.h's
//   decoder instead of ISA-L, with the same results; any stream that decoder does not finish
//   goes to ISA-L untouched.
// A gzip wrapper (window bits above 15) and every deflate (writing) entry point fail with
// Z_STREAM_ERROR: the bundle only reads.
//
// Built with Z_PREFIX (zlib.h's own renaming, z_inflate ...) the same code defines prefixed
// names, so that a test can hold it against the real zlib in one program.
#pragma once

#include <zlib.h>
