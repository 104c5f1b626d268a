/* The C services that every plug-in bundle exports for decoders written against a plain C
 * interface (the two PNG services only the PNG bundle). Each takes the plug-in object first (as an opaque pointer) and
 * does what the framework member of the same name does. Pixel writers and utilities take no object. Offsets, counts and
 * sizes are signed 32-bit.
 *
 * Two error styles, marked beside each service:
 * - [returns]: the service reports failure through its result (or has none to report) and
 *   never throws; anyone may call it.
 * - [throws]: the service reports failure by throwing a bare 16-bit code (OSErr). It throws
 *   only to plug-in code: a decoder's Render, CanHandleData or another operation that an entry
 *   point or the decode driver runs, which catch (a decode ends with the code). Call throwing
 *   services only from there. Called from anywhere else (a host, also from inside one of its
 *   callbacks during a decode), a throwing service catches what it would throw and answers
 *   neutrally: null or 0, or nothing done, outputs left as they were; nothing ever ends the
 *   host's process. Hosts read frames through the entry points of QelPluginHost.h
 *   (QelPluginCountObjectFrames, QelPluginGetObjectFrameInfo, ...), which never throw. */
#ifndef QEL_QELDECODERSERVICES_H
#define QEL_QELDECODERSERVICES_H

#include <qel/QelPluginHost.h>

QEL_C_BEGIN

/* ---- Host callbacks (the installed table is shared by every object) [returns] ----
 * Each answers the host's result; with no table installed, getData answers -50 and the
 * others 0. */
QEL_EXPORT OSErr CallPluginHostGotRect(QelPluginRef object, const Rect* rect);
QEL_EXPORT OSErr CallPluginHostRenderingDone(QelPluginRef object, OSErr error);
QEL_EXPORT OSErr CallPluginHostDecodedChunk(QelPluginRef object, SInt16 a, SInt16 b);
QEL_EXPORT OSErr CallPluginHostGetData(QelPluginRef object, void* buffer, SInt32 offset, SInt32* count,
                                       SInt32* dataSize, unsigned char* dataComplete);
QEL_EXPORT OSErr CallPluginHostGetEstimatedObjectBytes(QelPluginRef object, SInt32* bytes);

/* ---- Object services ---- */
/* [throws] -50 for a null object or rectangle; reports the rectangle to the host (gotRect). */
QEL_EXPORT void SetObjectDisplayRect(QelPluginRef object, const Rect* rect);
/* [throws] -50 for a null object; the comment is cut to 255 characters, null kept as "". */
QEL_EXPORT void SetObjectComment(QelPluginRef object, const char* comment);
/* [throws] the code, always (even 0, which ends a Render early as a success). Called from
 * host code there is nothing to end: it returns and does nothing. */
QEL_EXPORT void ThrowWithError(QelPluginRef object, OSErr code);

/* ---- Reading the object's data source [throws] ----
 * Each works on the object's data source: -50 for a null object or one without a source,
 * 1200 from a typed read whose bytes are not available, a host's error code as it came.
 * Block reads never throw because the data end: fLastError and the count say what came.
 * GetReadOffset answers 0 when it cannot answer. */
QEL_EXPORT void ReadBytes(QelPluginRef object, SInt32 count, void* buffer, unsigned char advance);
QEL_EXPORT void ReadAvailableBytes(QelPluginRef object, SInt32* ioCount, void* buffer, unsigned char advance);
QEL_EXPORT void ReadByteStream(QelPluginRef object, SInt32* ioCount, void* buffer);
/* ReadByteStream for a decoder that takes the data as they arrive (its object's
 * fTakesDataInPieces set): answers 0 when every byte came, and also when fewer came that are
 * what the host has now (more may follow: read on from there); 1207 when the data end; -50
 * for a negative count; else the failure the source recorded. A host's failure is thrown.
 * Called from host code it answers -50 when it cannot read. */
QEL_EXPORT OSErr ReadArrivedBytes(QelPluginRef object, SInt32* ioCount, void* buffer);
QEL_EXPORT void ReadUChar(QelPluginRef object, unsigned char* value, unsigned char advance);
QEL_EXPORT void ReadChar(QelPluginRef object, char* value, unsigned char advance);
QEL_EXPORT void ReadShort(QelPluginRef object, SInt16* value, unsigned char advance);
QEL_EXPORT void ReadUShort(QelPluginRef object, UInt16* value, unsigned char advance);
QEL_EXPORT void ReadLong(QelPluginRef object, SInt32* value, unsigned char advance);
QEL_EXPORT void ReadULong(QelPluginRef object, UInt32* value, unsigned char advance);
QEL_EXPORT void ReadULongNative(QelPluginRef object, UInt32* value, unsigned char advance);
QEL_EXPORT SInt32 GetReadOffset(QelPluginRef object);
QEL_EXPORT void SkipToOffset(QelPluginRef object, SInt32 offset);
QEL_EXPORT void SkipBytes(QelPluginRef object, SInt32 count);
QEL_EXPORT void SkipToOffsetFromBufferEnd(QelPluginRef object, SInt32 distance);
QEL_EXPORT void SkipTo(QelPluginRef object, unsigned char value, SInt32* distance, unsigned char stopOnIt);

/* ---- Frames and image state (the object must be an image plug-in) ----
 * An object that is null or not an image plug-in is left alone: getters answer 0 or null.
 * Disposal methods: kDisposeNone, kDisposeToBackground, kDisposeToPrevious (QelPluginHost.h). */

/* [returns] 0 and the new frame's index in *outIndex; -50 for a missing object or argument,
 * the platform's code when a world cannot be made (-108 also when the list cannot grow). A
 * frame is added whole (world, and mask world when maskDepth is not 0) or not at all. */
QEL_EXPORT OSErr AddNewFrame(QelPluginRef object, const Rect* bounds, UInt16 depth, CTabHandle colorTable,
                             UInt16 maskDepth, SInt16* outIndex);
/* [throws] -50 for an index outside 0..count-1 (null when a host calls). The frame keeps the
 * world; the caller only borrows it. */
QEL_EXPORT GWorldPtr GetFrameGWorld(QelPluginRef object, SInt16 index);
QEL_EXPORT GWorldPtr GetFrameMaskGWorld(QelPluginRef object, SInt16 index);
/* [throws] -50 for an index outside 0..count-1, doing nothing; otherwise the frame takes the
 * world, disposing of the one it held (unless it is the same). A world refused stays the
 * caller's. */
QEL_EXPORT void SetFrameGWorld(QelPluginRef object, SInt16 index, GWorldPtr world);
QEL_EXPORT void SetFrameMaskGWorld(QelPluginRef object, SInt16 index, GWorldPtr mask);
/* [throws] -50 for an index outside 0..count-1, doing nothing. The delay arrives in
 * hundredths of a second and is kept in ticks, rounded down. */
QEL_EXPORT void SetFrameDelay(QelPluginRef object, SInt16 index, UInt16 hundredths);
/* [throws] -50 for an index outside 0..count-1, doing nothing. The delay in ticks (sixtieths
 * of a second), kept as it is (below 0: 0); DelayTicks and BrowserDelayTicks
 * (image/FrameDelays.h) make it from a file's fraction of a second. */
QEL_EXPORT void SetFrameDelayTicks(QelPluginRef object, SInt16 index, SInt32 ticks);
QEL_EXPORT void SetFrameDisplayPos(QelPluginRef object, SInt16 index, Point position);
QEL_EXPORT void SetFrameTransparency(QelPluginRef object, SInt16 index, unsigned char transparent,
                                     SInt16 transparentIndex);
QEL_EXPORT void SetFrameUserInput(QelPluginRef object, SInt16 index, unsigned char userInput);
QEL_EXPORT void SetFrameDisposalMethod(QelPluginRef object, SInt16 index, signed char method);
/* [returns] each of the rest: image-level state, no index checked. */
QEL_EXPORT SInt16 GetImageCurFrame(QelPluginRef object);
QEL_EXPORT void SetImageCurFrame(QelPluginRef object, SInt16 frame);
QEL_EXPORT void SetImageLooping(QelPluginRef object, unsigned char looping, SInt16 loopCount);
QEL_EXPORT void SetImageBackgroundColor(QelPluginRef object, const RGBColor* color);
QEL_EXPORT void SetImageColorTable(QelPluginRef object, CTabHandle table);
QEL_EXPORT Ptr GetImageTempBuffer(QelPluginRef object);
QEL_EXPORT void SetImageTempBuffer(QelPluginRef object, Ptr buffer);
QEL_EXPORT Boolean GetImageUsesTempMem(QelPluginRef object);
QEL_EXPORT void InvalImageRow(QelPluginRef object, SInt16 row);

/* ---- Offscreen buffers and pixel writers [returns] ----
 * None throws; a writer given a run, row or depth it does not handle does nothing. */
/* The set-up record through which writers address a buffer's pixels; the caller keeps the
 * pixels locked from PrepareSetPixel until the last write. */
typedef struct SetPixelRec {
  UInt8 pixelSize;
  UInt8 fromPixMap;
  UInt16 rowBytes;
  UInt32 pixelFormat;
  UInt8* baseAddr;
  SInt16 vOffset;
  SInt16 hOffset;
  Rect bounds;
} SetPixelRec;

QEL_EXPORT OSErr MakeGWorld(const Rect* bounds, SInt16 depth, CTabHandle colorTable, Boolean useTempMem,
                            GWorldPtr* outWorld);
QEL_EXPORT OSErr BlankGWorld(GWorldPtr world);
QEL_EXPORT void PrepareSetPixel(PixMapHandle pixMap, SetPixelRec* record);
QEL_EXPORT void PrepareSetBit(const BitMap* bitMap, SetPixelRec* record);

QEL_EXPORT void RGBSampleTo16bitGWorld(const SetPixelRec* image, const UInt8* samples, SInt32 count, SInt32 row,
                                       Boolean fourBytePixels);
/* The alpha writers take R, G, B, T per pixel, T the transparency (255 minus the alpha), which
 * the mask stores as its grey: 0 opaque, 255 transparent. */
QEL_EXPORT void RGBAlphaTo16bitGWorld(const SetPixelRec* image, const SetPixelRec* mask, const UInt8* samples,
                                      SInt32 count, SInt32 row);
QEL_EXPORT void InterlacedRGBTo16bitGWorld(const SetPixelRec* image, const UInt8* samples, SInt32 count, SInt32 row,
                                           UInt8 columnBits, Boolean fourBytePixels);
QEL_EXPORT void InterlacedRGBAlphaTo16bitGWorld(const SetPixelRec* image, const SetPixelRec* mask, const UInt8* samples,
                                                SInt32 count, SInt32 row, UInt8 columnBits);

QEL_EXPORT void SetPixMapRowPixels(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                   const UInt8* pixels);
QEL_EXPORT void SetMaskPixMapRowPixels(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                       SInt16 transparentIndex, const UInt8* pixels);
QEL_EXPORT void SetPixMapRowValues(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                   const UInt32* values);
QEL_EXPORT void SetPixMapRowIndices(const SetPixelRec* record, const Rect* limit, Point start, SInt16 count,
                                    const UInt8* packed);
QEL_EXPORT void SetPixMapByteIndex(const SetPixelRec* record, const Rect* limit, Point point, UInt8 value);
QEL_EXPORT void SetPixMapPixel(const SetPixelRec* record, const Rect* limit, Point point, UInt32 pixel);
/* The pixel in numeric form; at depths 1, 2, 4 and 8 the real index (also at 2 and 4). */
QEL_EXPORT UInt32 GetPixMapPixel(const SetPixelRec* record, Point point);
QEL_EXPORT void RGBSampleTo32bitGWorld(const SetPixelRec* record, const UInt8* samples, SInt32 count, SInt32 row,
                                       Boolean fourBytePixels);
QEL_EXPORT void GrayscaleSampleTo16bitGWorld(const SetPixelRec* record, const UInt8* samples, SInt32 count, SInt32 row);
QEL_EXPORT void GrayscaleSampleTo32bitGWorld(const SetPixelRec* record, const UInt8* samples, SInt32 count, SInt32 row);
/* At depths 2, 4 and 8 an index of the current indexed world's table (else the screen's),
 * through Color2Index: make the world written current first. */
QEL_EXPORT UInt32 RGBToDirectPixel(const RGBColor* color, UInt8 depth);

/* ---- Colour for the display [returns] ----
 * Decoders of formats whose colours are sRGB content (all but PNG, whose decoder has libpng
 * correct for the display gamma) correct them with these, so that one image looks alike in
 * every format. GetSRGBToDisplayTable: the 256 levels that take an 8-bit sRGB sample to the
 * platform's display gamma (QelGetDisplayGamma), exactly as libpng corrects an 8-bit sample of
 * a PNG of file gamma 0.45455 for that screen gamma; null when no correction is needed (a
 * display gamma of 2.2, the identity). The table stays valid for the life of the process; only
 * after eight other display gammas in one process is it the calling thread's own, valid until
 * that thread asks again: use it at once rather than keep it.
 * CorrectSRGBPixels: corrects bytes 0, 1 and 2 (R, G, B) of `count` pixels that are `step`
 * bytes apart, step 3 or 4 (a fourth byte, alpha or filler, is left alone); nothing for
 * another step, a null pointer, a count below 1 or a null table. Cheapest on a colour table's
 * entries, before any pixel is written. */
QEL_EXPORT const UInt8* GetSRGBToDisplayTable(void);
QEL_EXPORT void CorrectSRGBPixels(UInt8* pixels, SInt32 count, SInt32 step);

/* ---- The frame writer [returns] ----
 * How a decoder adds a frame and writes its pixels (the contract is the framework's
 * image/QelFrameWriter.h). Each function answers 0 or the code the C++ writer throws: -50 for
 * a missing object, writer or argument, -108 past the frames' budget or without memory, 1202
 * for worlds the pixel writers cannot address. A writer keeps the frame's pixels locked until
 * DisposeFrameWriter, which puts their state back; dispose of every writer before the decode
 * returns. */
typedef struct QelFrameSpec {
  SInt16 fWidth;
  SInt16 fHeight;
  Point fPosition;        /* top-left within the image */
  UInt16 fDepth;          /* 1, 2, 4, 8, 16 or 32 */
  UInt16 fMaskDepth;      /* 0: no mask; 1, 8, 16 or 32 (grey: the transparency) */
  CTabHandle fColorTable; /* indexed depths; borrowed (the world keeps a copy) */
  UInt32 fDelayTicks;     /* sixtieths of a second */
  signed char fDisposal;  /* kDisposeNone, kDisposeToBackground, kDisposeToPrevious */
  Boolean fUserInput;
  SInt16 fTransparentIndex;        /* indexed frames with a mask; -1: none */
  Boolean fSamplesAreDisplayReady; /* 1: 8-bit samples are not display-corrected */
  Boolean fAside;                  /* 1: the frame joins the list only through FrameWriterAttach */
  Boolean fAlwaysInBudget;         /* 1: refused past the frames' budget even as the first frame */
} QelFrameSpec;
typedef struct QelFrameWriter* QelFrameWriterRef;

/* The defaults: 16-bit, no mask, at (0, 0), no delay, kDisposeNone, no transparent index. */
QEL_EXPORT void InitFrameSpec(QelFrameSpec* frameSpec);
/* A writer of a new frame (*outWriter null on failure), or of frame `index` of the list. */
QEL_EXPORT OSErr NewFrameWriter(QelPluginRef object, const QelFrameSpec* frameSpec, QelFrameWriterRef* outWriter);
QEL_EXPORT OSErr NewFrameWriterForFrame(QelPluginRef object, SInt16 index, QelFrameWriterRef* outWriter);
/* Null is ignored. An aside frame never handed over is disposed of with its writer. */
QEL_EXPORT void DisposeFrameWriter(QelFrameWriterRef writer);
/* The frame's index (-1 while aside, or for a null writer). */
QEL_EXPORT SInt16 FrameWriterIndex(QelFrameWriterRef writer);
/* The set-up records of the locked world and mask, for the pixel writers above; null for a
 * null writer, and the mask's without a mask. */
QEL_EXPORT const SetPixelRec* FrameWriterImage(QelFrameWriterRef writer);
QEL_EXPORT const SetPixelRec* FrameWriterMask(QelFrameWriterRef writer);
QEL_EXPORT GWorldPtr FrameWriterWorld(QelFrameWriterRef writer);
QEL_EXPORT GWorldPtr FrameWriterMaskWorld(QelFrameWriterRef writer);
/* Rows from column 0 of frame row `row`: 8-bit R G B (step 3) or R G B x (step 4) samples;
 * R G B A samples (A the alpha, 255 opaque); grey samples; palette indices. */
QEL_EXPORT OSErr FrameWriterWriteRGBRow(QelFrameWriterRef writer, SInt16 row, const UInt8* samples, SInt32 count,
                                        SInt32 step);
QEL_EXPORT OSErr FrameWriterWriteRGBARow(QelFrameWriterRef writer, SInt16 row, const UInt8* samples, SInt32 count);
QEL_EXPORT OSErr FrameWriterWriteGreyRow(QelFrameWriterRef writer, SInt16 row, const UInt8* samples, SInt32 count);
QEL_EXPORT OSErr FrameWriterWriteIndexRow(QelFrameWriterRef writer, SInt16 row, const UInt8* indices, SInt32 count);
/* Frame rows top..bottom-1 were written: the image's band of changed rows grows by them. */
QEL_EXPORT OSErr FrameWriterReportRows(QelFrameWriterRef writer, SInt16 top, SInt16 bottom);
/* An aside frame joins the end of the list (*outIndex its index), or replaces frame `index`. */
QEL_EXPORT OSErr FrameWriterAttach(QelFrameWriterRef writer, SInt16* outIndex);
QEL_EXPORT OSErr FrameWriterReplaceFrame(QelFrameWriterRef writer, SInt16 index);
/* The frame becomes one world of width x height without mask, white, the frame drawn at `at`
 * through its mask. */
QEL_EXPORT OSErr FrameWriterFlatten(QelFrameWriterRef writer, SInt16 width, SInt16 height, Point at);

/* ---- PNG [returns]: exported by the PNG bundle only ---- */
QEL_EXPORT Boolean IsPngImage(QelPluginRef object);
QEL_EXPORT OSErr MakeImageFromPngData(QelPluginRef object);

/* ---- Strings [returns] ---- */
QEL_EXPORT void StrCopySafe(char* destination, const char* source, UInt32 limit);
QEL_EXPORT int StrCaseCmp(const char* a, const char* b);
QEL_EXPORT Boolean MyStrEqual(const char* a, const char* b);
QEL_EXPORT void CopyCToPascalString(const char* source, unsigned char* destination, SInt32 limit);
QEL_EXPORT void CopyPascalString(unsigned char* destination, const unsigned char* source);
QEL_EXPORT void CopyPascalToCString(const unsigned char* source, char* destination, SInt32 limit);

/* ---- File names [returns] ---- */
QEL_EXPORT void CopyLegalFilenameChars(const char* source, char* destination, SInt16 limit);
QEL_EXPORT void MakeLegalFileName(const unsigned char* source, unsigned char* destination);
QEL_EXPORT void MakeLegalFileNameWithExtension(const char* name, const char** extension, unsigned char* destination);
QEL_EXPORT OSErr MakeFileNameUnique(FSSpec* fileSpec, const char* extension);
QEL_EXPORT OSErr MakeUniqueFileNameWithExtension(const char* name, FSSpec* fileSpec);
QEL_EXPORT OSErr GetTempFileSpec(const char* name, FSSpec* fileSpec);
QEL_EXPORT OSErr FileOrFolderExists(const FSSpec* fileSpec, Boolean* isFolder);

QEL_C_END

#endif
